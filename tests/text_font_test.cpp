// The text mode's character generator: visible letters, the two Swedish
// letters of the sound messages, and box lines that meet their neighbours.
#include "platform/text_font.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

const uint8_t* Glyph(int code) { return kTextModeFont + code * 16; }

bool Ink(int code, int x, int y) { return Glyph(code)[y] & (0x80 >> x); }

TEST(TextFontTest, PrintableCodesAreVisibleAndSpaceIsBlank) {
  for (int row = 0; row < 16; ++row) EXPECT_EQ(Glyph(32)[row], 0);
  for (int code = 33; code <= 126; ++code) {
    int ink = 0;
    for (int row = 0; row < 16; ++row) ink |= Glyph(code)[row];
    EXPECT_NE(ink, 0) << "code " << code;
    // Letters keep the eighth column free, as the gap to the next cell;
    // the underline runs on to the ninth.
    if (code != '_') {
      EXPECT_EQ(ink & 1, 0) << "code " << code;
    }
  }
}

TEST(TextFontTest, AccentedLettersAreTheirBaseLetterWithAMarkAbove) {
  // 0x86 is a with a ring, 0x94 o with two dots.
  for (auto [accented, base] : {std::pair{0x86, 'a'}, std::pair{0x94, 'o'}, std::pair{0x84, 'a'}}) {
    for (int row = 5; row < 16; ++row)
      EXPECT_EQ(Glyph(accented)[row], Glyph(base)[row]) << accented;
    int mark = 0;
    for (int row = 0; row < 5; ++row) mark |= Glyph(accented)[row];
    EXPECT_NE(mark, 0) << accented;
  }
}

TEST(TextFontTest, BoxLinesReachTheEdgesOfTheirArms) {
  // Arms up, down, left, right of each code: 0 none, 1 single, 2 double.
  struct Arms {
    int up, down, left, right;
  };
  const std::map<int, Arms> box = {
      {0xB3, {1, 1, 0, 0}}, {0xB4, {1, 1, 1, 0}}, {0xB5, {1, 1, 2, 0}}, {0xB6, {2, 2, 1, 0}},
      {0xB7, {0, 2, 1, 0}}, {0xB8, {0, 1, 2, 0}}, {0xB9, {2, 2, 2, 0}}, {0xBA, {2, 2, 0, 0}},
      {0xBB, {0, 2, 2, 0}}, {0xBC, {2, 0, 2, 0}}, {0xBD, {2, 0, 1, 0}}, {0xBE, {1, 0, 2, 0}},
      {0xBF, {0, 1, 1, 0}}, {0xC0, {1, 0, 0, 1}}, {0xC1, {1, 0, 1, 1}}, {0xC2, {0, 1, 1, 1}},
      {0xC3, {1, 1, 0, 1}}, {0xC4, {0, 0, 1, 1}}, {0xC5, {1, 1, 1, 1}}, {0xC6, {1, 1, 0, 2}},
      {0xC7, {2, 2, 0, 1}}, {0xC8, {2, 0, 0, 2}}, {0xC9, {0, 2, 0, 2}}, {0xCA, {2, 0, 2, 2}},
      {0xCB, {0, 2, 2, 2}}, {0xCC, {2, 2, 0, 2}}, {0xCD, {0, 0, 2, 2}}, {0xCE, {2, 2, 2, 2}},
      {0xCF, {1, 0, 2, 2}}, {0xD0, {2, 0, 1, 1}}, {0xD1, {0, 1, 2, 2}}, {0xD2, {0, 2, 1, 1}},
      {0xD3, {2, 0, 0, 1}}, {0xD4, {1, 0, 0, 2}}, {0xD5, {0, 1, 0, 2}}, {0xD6, {0, 2, 0, 1}},
      {0xD7, {2, 2, 1, 1}}, {0xD8, {1, 1, 2, 2}}, {0xD9, {1, 0, 1, 0}}, {0xDA, {0, 1, 0, 1}},
  };
  // Where a line crosses the cell's edge: columns for up and down, rows for
  // left and right.
  const std::vector<int> vertical[3] = {{}, {3}, {2, 5}};
  const std::vector<int> horizontal[3] = {{}, {7}, {6, 9}};
  for (const auto& [code, arms] : box) {
    auto edge_ink = [&](bool columns, int fixed) {
      std::vector<int> at;
      for (int i = 0; i < (columns ? 8 : 16); ++i) {
        if (columns ? Ink(code, i, fixed) : Ink(code, fixed, i)) at.push_back(i);
      }
      return at;
    };
    EXPECT_EQ(edge_ink(true, 0), vertical[arms.up]) << std::hex << code << " top";
    EXPECT_EQ(edge_ink(true, 15), vertical[arms.down]) << std::hex << code << " bottom";
    EXPECT_EQ(edge_ink(false, 0), horizontal[arms.left]) << std::hex << code << " left";
    EXPECT_EQ(edge_ink(false, 7), horizontal[arms.right]) << std::hex << code << " right";
  }
}

TEST(TextFontTest, BlocksAndHalves) {
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(Glyph(0xDB)[row], 0xFF);
    EXPECT_EQ(Glyph(0xDC)[row], row >= 8 ? 0xFF : 0);
    EXPECT_EQ(Glyph(0xDD)[row], 0xF0);
    EXPECT_EQ(Glyph(0xDE)[row], 0x0F);
    EXPECT_EQ(Glyph(0xDF)[row], row < 8 ? 0xFF : 0);
  }
}

}  // namespace
