// The two 8x16 bitmap fonts: their telling glyphs, the rows and codes they
// use, and the transparent drawing with its advance.
#include "text/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

// The table starts at code 32 with 16 bytes a glyph, one per row, so 'A' (65) begins at byte 528.
// A code below 32 would point before the table.
const uint8_t* Glyph(const BitmapFont8x16& font, int code) {
  return font.glyphs + (code - 32) * 16;
}

// Both row bounds are inclusive.
bool HasInk(const BitmapFont8x16& font, int code, int first_row, int last_row) {
  for (int row = first_row; row <= last_row; ++row) {
    if (Glyph(font, code)[row] != 0) return true;
  }
  return false;
}

// The expected figures are written out here, not read from the font, so a change in the font's own
// data shows up. first_visible is the lowest code with any ink; deepest_row is the lowest row that
// any glyph from 32 to 122 reaches.
struct FontCase {
  const char* name;
  const BitmapFont8x16& font;
  uint8_t advance;
  int first_visible;
  int deepest_row;
};

const FontCase kFonts[] = {
    {"plain", PlainFont8x16, 8, 44, 12},
    {"heavy", HeavyFont8x16, 9, 33, 13},
};

TEST(FontsTest, TellingGlyphsByteForByte) {
  struct Case {
    const BitmapFont8x16& font;
    char code;
    std::array<uint8_t, 16> rows;
  };
  // The high bit is the leftmost pixel: 0x3C is 00111100, ink in columns 2 to 5.
  const Case cases[] = {
      {PlainFont8x16,
       '0',
       {0, 0, 0x3C, 0x66, 0xC3, 0xC7, 0xCB, 0xD3, 0xE3, 0x66, 0x3C, 0, 0, 0, 0, 0}},
      {PlainFont8x16,
       'A',
       {0, 0, 0x18, 0x18, 0x2C, 0x2C, 0x46, 0x7E, 0x83, 0x83, 0xC7, 0, 0, 0, 0, 0}},
      {HeavyFont8x16,
       '0',
       {0, 0, 0x7E, 0xE7, 0xE7, 0xEF, 0xF7, 0xE7, 0xE7, 0xE7, 0x7E, 0, 0, 0, 0, 0}},
      {HeavyFont8x16,
       'B',
       {0, 0, 0xFE, 0xEF, 0xEF, 0xEE, 0xFC, 0xEE, 0xEF, 0xEF, 0xFE, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (int row = 0; row < 16; ++row) {
      EXPECT_EQ(Glyph(c.font, c.code)[row], c.rows[row]) << c.code << " row " << row;
    }
  }
}

TEST(FontsTest, AdvancesEmptyCodesAndTheRowsInUse) {
  // These are the characters allowed to reach rows 0 and 1. Being listed doesn't require it, and
  // in the plain font those below code 44 are blank anyway.
  const std::string high_punctuation = "\"$'()[]^`";
  for (const FontCase& f : kFonts) {
    EXPECT_EQ(f.font.advance, f.advance) << f.name;
    int deepest = 0;
    for (int code = 32; code <= 122; ++code) {
      const bool visible = HasInk(f.font, code, 0, 15);
      // The equality works both ways: codes below first_visible must be blank, and each one from
      // there to 122 must have ink.
      EXPECT_EQ(visible, code >= f.first_visible) << f.name << " code " << code;
      EXPECT_FALSE(HasInk(f.font, code, 14, 15)) << f.name << " code " << code;
      if (HasInk(f.font, code, 0, 1)) {
        EXPECT_NE(high_punctuation.find(static_cast<char>(code)), std::string::npos)
            << f.name << " code " << code << " reaches rows 0 and 1";
      }
      for (int row = 0; row < 16; ++row) {
        if (Glyph(f.font, code)[row]) deepest = std::max(deepest, row);
      }
    }
    EXPECT_EQ(deepest, f.deepest_row) << f.name;
    // Capitals and digits stand on rows 2 to 10; only the tail of Q hangs below.
    const std::string tall = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (char code : tall) {
      EXPECT_TRUE(Glyph(f.font, code)[2] != 0 && Glyph(f.font, code)[10] != 0)
          << f.name << " " << code;
      EXPECT_FALSE(HasInk(f.font, code, 0, 1)) << f.name << " " << code;
      if (code != 'Q') {
        EXPECT_FALSE(HasInk(f.font, code, 11, 15)) << f.name << " " << code;
      }
    }
  }
}

// A page of 320 by 200 with a pattern that shifts by 69 from one row to the next (320 % 251), so
// pixels copied to the wrong row or a cleared background stand out.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> page(64000);
  for (int i = 0; i < 64000; ++i) page[i] = static_cast<uint8_t>(i % 251);
  return page;
}

TEST(FontsTest, GlyphChangesOnlyItsInkPixels) {
  for (const FontCase& f : kFonts) {
    std::vector<uint8_t> page = Picture();
    // A single glyph goes exactly at the given position, with no advance added, unlike the text
    // drawing tested further down. Neither 101 nor 37 is a multiple of 8.
    DrawGlyph8x16(f.font, 101, 37, 'B', 200, page.data());
    const std::vector<uint8_t> before = Picture();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int r = y - 37;
        const int c = x - 101;
        // The range tests come first, so the glyph is read and the mask shifted only for pixels
        // inside its 8x16 box.
        const bool ink =
            r >= 0 && r < 16 && c >= 0 && c < 8 && (Glyph(f.font, 'B')[r] & (0x80 >> c));
        ASSERT_EQ(page[y * 320 + x], ink ? 200 : before[y * 320 + x])
            << f.name << " " << x << "," << y;
      }
    }
  }
}

// The columns of a page that hold the colour, as a string of '#' and '.'.
std::string InkColumns(const std::vector<uint8_t>& page, int y0, uint8_t colour) {
  // One matching pixel in the 16 rows marks the column. The page's background must therefore not
  // hold the colour, and y0 may be at most 184 on a 200-row page.
  std::string columns(320, '.');
  for (int y = y0; y < y0 + 16; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (page[y * 320 + x] == colour) columns[x] = '#';
    }
  }
  return columns;
}

TEST(FontsTest, TextStartsOneAdvanceRightOfItsPosition) {
  struct Case {
    const FontCase& font;
    uint16_t x;
    int first_column;
  };
  // The wireframe caption and the point-cloud title.
  for (const Case& c : {Case{kFonts[0], 35, 43}, Case{kFonts[1], 60, 69}}) {
    std::vector<uint8_t> page(64000, 0);
    DrawText8x16(c.font.font, c.x, 90, "0 0", 7, page.data());
    const std::string columns = InkColumns(page, 90, 7);
    const int advance = c.font.advance;
    // "0" has ink in all 8 of its columns; the space draws nothing but
    // moves the second "0" on by two advances.
    std::string expected(320, '.');
    // The characters sit at one, two and three advances from x. For the plain font at 35 the zeros
    // cover columns 43 to 50 and 59 to 66; for the heavy one at 60, 69 to 76 and 87 to 94.
    for (int k : {1, 3}) expected.replace(c.x + k * advance, 8, 8, '#');
    EXPECT_EQ(columns, expected) << c.font.name;
    EXPECT_EQ(columns.find('#'), static_cast<std::size_t>(c.first_column)) << c.font.name;
    // The glyph's rows land where the table says.
    for (int r = 0; r < 16; ++r) {
      for (int b = 0; b < 8; ++b) {
        const bool ink = Glyph(c.font.font, '0')[r] & (0x80 >> b);
        EXPECT_EQ(page[(90 + r) * 320 + c.first_column + b], ink ? 7 : 0) << c.font.name;
      }
    }
  }
}

TEST(FontsTest, EmptyTextAndEmptyGlyphsChangeNothing) {
  const std::vector<uint8_t> picture = Picture();
  // Starting from a pattern and not from zeros also catches a blank glyph that paints its
  // background.
  std::vector<uint8_t> page = picture;
  DrawText8x16(PlainFont8x16, 10, 10, "", 9, page.data());
  // '!', space and '+' are 33, 32 and 43, all below the plain font's first visible code. The heavy
  // font has ink for '!', so it gets only spaces.
  DrawText8x16(PlainFont8x16, 10, 10, "! !+", 9, page.data());
  DrawText8x16(HeavyFont8x16, 10, 40, "    ", 9, page.data());
  EXPECT_EQ(page, picture);
}

TEST(FontsTest, CaptionsCoverTheirColumns) {
  // A text of n characters at x covers columns x + advance to x + n*advance + 7.
  const std::vector<std::pair<const FontCase*, std::string>> captions = {
      {&kFonts[0], "Dide. Do not blame us for this"},
      {&kFonts[1], "COPPER WALRUSES!"},
  };
  for (const auto& [f, text] : captions) {
    std::vector<uint8_t> page(64000, 0);
    DrawText8x16(f->font, 20, 100, text, 55, page.data());
    const std::string columns = InkColumns(page, 100, 55);
    const std::size_t n = text.size();
    // These are bounds, not equalities, because the first and last glyphs may have blank edge
    // columns. The 16 characters of the heavy caption must stay within columns 29 to 171.
    EXPECT_GE(columns.find('#'), 20u + f->advance) << f->name;
    EXPECT_LE(columns.rfind('#'), 20u + n * f->advance + 7) << f->name;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (y < 100 || y >= 116) {
          ASSERT_EQ(page[y * 320 + x], 0) << f->name;
        }
      }
    }
  }
}

}  // namespace
