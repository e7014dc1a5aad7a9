// The strip font: its load from "11x11.sci", whole-cell copies, and the
// typewriter's letters, palette entry and pauses.
#include "text/strip_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "tests/test_support.h"

namespace {

// Strip pixel (column, row) of the fixture: every cell differs, cell 28 is
// blank, and so is everything below row 10.
uint8_t StripPixel(int column, int row) {
  const int cell = column / 11;
  if (cell == 28 || column == 319) return 0;
  return static_cast<uint8_t>(1 + cell * 3 + (column % 11 + row) % 3);
}

std::string StripFile(std::size_t leading) {
  std::string bytes(leading + 768, '\x11');
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < 320; ++column) {
      bytes += static_cast<char>(row < 11 ? StripPixel(column, row) : 0x77);
    }
  }
  return bytes;
}

class StripFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCleanMachine();
    dir_ = MakeTempDir("strip");
    SetDataDirectory(dir_);
    WriteWholeFile(dir_ + "/11x11.sci", StripFile(40));
    SetGraphicsMode();
  }
  // The cells of text as they should stand at 1-based (x, y), over a screen
  // filled with the given colour.
  std::vector<uint8_t> Expected(const std::string& text, int x, int y, uint8_t fill) {
    std::vector<uint8_t> screen(64000, fill);
    for (std::size_t k = 0; k < text.size(); ++k) {
      const int cell = text[k] == ' ' ? 28 : text[k] - 'A';
      for (int r = 0; r < 11; ++r) {
        for (int c = 0; c < 11; ++c) {
          screen[(y - 1 + r) * 320 + x - 1 + 11 * static_cast<int>(k) + c] =
              StripPixel(11 * cell + c, r);
        }
      }
    }
    return screen;
  }
  static std::vector<uint8_t> Screen() {
    return std::vector<uint8_t>(VisibleScreen, VisibleScreen + 64000);
  }
  std::string dir_;
};

TEST_F(StripFontTest, LoadTakesTheTopRowsOfThePictureAtTheEnd) {
  for (std::size_t leading : {0u, 40u, 3000u}) {
    WriteWholeFile(dir_ + "/11x11.sci", StripFile(leading));
    StripFont strip;
    std::memset(strip, 0xEE, sizeof strip);
    LoadStripFont(strip);
    for (int row = 0; row < 11; ++row) {
      for (int column = 0; column < 320; ++column) {
        ASSERT_EQ(strip[row * 320 + column], StripPixel(column, row)) << leading;
      }
    }
  }
}

TEST_F(StripFontTest, CellsLandAtTheirPositionsAndReplaceWhatWasThere) {
  StripFont strip;
  LoadStripFont(strip);
  std::memset(VisibleScreen, 0x55, 64000);
  DrawStripText(strip, 15, 20, "AB");
  // Cell 0 at columns 14..24 and cell 1 at 25..35, rows 19..29.
  EXPECT_EQ(Screen(), Expected("AB", 15, 20, 0x55));
  EXPECT_EQ(VisibleScreen[19 * 320 + 14], StripPixel(0, 0));
  EXPECT_EQ(VisibleScreen[29 * 320 + 35], StripPixel(21, 10));
  EXPECT_EQ(VisibleScreen[19 * 320 + 13], 0x55);
  EXPECT_EQ(VisibleScreen[30 * 320 + 14], 0x55);
  // A space clears its 11x11 square with the blank cell 28.
  DrawStripText(strip, 15, 20, " Z");
  EXPECT_EQ(Screen(), Expected(" Z", 15, 20, 0x55));
  for (int r = 0; r < 11; ++r) {
    for (int c = 0; c < 11; ++c) EXPECT_EQ(VisibleScreen[(19 + r) * 320 + 14 + c], 0);
  }
}

std::vector<int64_t> letter_times_ns;
std::vector<std::vector<uint8_t>> letter_screens;

void NoteScreenChange(int64_t) {
  if (letter_screens.empty() ||
      std::memcmp(letter_screens.back().data(), VisibleScreen, 64000) != 0) {
    letter_screens.emplace_back(VisibleScreen, VisibleScreen + 64000);
    letter_times_ns.push_back(ClockNowNs());
  }
}

TEST_F(StripFontTest, TypewriterDrawsALetterThenWaitsItsDelay) {
  letter_times_ns.clear();
  letter_screens.clear();
  // Over a grey screen, so that the blank cell of the space shows too.
  std::memset(VisibleScreen, 0x55, 64000);
  AddRetraceHook(NoteScreenChange);
  const int64_t start = ClockNowNs();
  TypeStripText("AB C", 15, 20, 95);
  const int64_t end = ClockNowNs();
  EXPECT_EQ(end - start, 4 * 95'000'000LL);
  // The screen changes once per letter, one delay apart, the space included;
  // each retrace shows the title up to that letter.
  ASSERT_EQ(letter_screens.size(), 4u);
  const std::string text = "AB C";
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(letter_screens[k], Expected(text.substr(0, k + 1), 15, 20, 0x55)) << k;
    EXPECT_LE(letter_times_ns[k] - start, static_cast<int64_t>(k) * 95'000'000LL + 15'000'000LL)
        << k;
    EXPECT_GE(letter_times_ns[k] - start, static_cast<int64_t>(k) * 95'000'000LL) << k;
  }
  EXPECT_EQ(Screen(), Expected(text, 15, 20, 0x55));
  uint8_t r, g, b;
  GetDacColor(18, r, g, b);
  EXPECT_EQ(r, 52);
  EXPECT_EQ(g, 52);
  EXPECT_EQ(b, 52);
  // The other registers keep the mode's default palette.
  EXPECT_EQ(std::memcmp(DacRegisters(), kVgaDefaultPalette, 3 * 18), 0);
  EXPECT_EQ(std::memcmp(DacRegisters() + 57, kVgaDefaultPalette + 57, kPaletteBytes - 57), 0);
}

TEST_F(StripFontTest, TitleOfThirteenLettersTakesThirteenDelays) {
  const int64_t start = ClockNowNs();
  TypeStripText("       CALLED", 30, 90, 125);
  EXPECT_EQ(ClockNowNs() - start, 13 * 125'000'000LL);
  EXPECT_EQ(Screen(), Expected("       CALLED", 30, 90, 0));
}

TEST_F(StripFontTest, TypewriterReadsTheFileAtEveryCall) {
  TypeStripText("A", 1, 1, 1);
  // The file changes between two titles: the second one shows the new cell.
  std::string file = StripFile(0);
  file[768 + 0] = static_cast<char>(0x42);
  WriteWholeFile(dir_ + "/11x11.sci", file);
  TypeStripText("A", 1, 1, 1);
  EXPECT_EQ(VisibleScreen[0], 0x42);
}

TEST_F(StripFontTest, MissingOrShortFileStopsTheProgram) {
  StripFont strip;
  for (std::size_t size : {0u, 63999u}) {
    std::remove((dir_ + "/11x11.sci").c_str());
    if (size != 0) WriteWholeFile(dir_ + "/11x11.sci", std::string(size, '\0'));
    try {
      LoadStripFont(strip);
      FAIL() << size;
    } catch (const ProgramEnd& end) {
      if (size == 0) {
        EXPECT_EQ(end.exit_code, 2);
      }
      EXPECT_NE(end.exit_code, 0);
    }
  }
}

}  // namespace
