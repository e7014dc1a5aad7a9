// The BIOS teletype on the graphics screen: its 8x8 font, the cursor's
// moves and the scrolling, and the run-time error stop drawn through it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "tests/test_support.h"

namespace {
const uint8_t* Glyph(int code) { return kBiosFont8x8 + 8 * code; }

// The 64 pixels of cell (column, row), counted from 1.
std::vector<uint8_t> Cell(int column, int row) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 8; ++y) {
    const uint8_t* line = VisibleScreen + ((row - 1) * 8 + y) * 320 + (column - 1) * 8;
    pixels.insert(pixels.end(), line, line + 8);
  }
  return pixels;
}

// What the BIOS draws for a code: the colour on its ink, 0 around it.
std::vector<uint8_t> Drawn(int code, uint8_t colour) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) pixels.push_back(Glyph(code)[y] & (0x80 >> x) ? colour : 0);
  }
  return pixels;
}

void Type(const std::string& text, uint8_t colour) {
  for (char c : text) GraphicsTeletype(static_cast<uint8_t>(c), colour);
}

class Teletype : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCleanMachine();
    InitTextConsole();
    SetGraphicsMode();
  }
};

TEST(BiosFont, PrintableAsciiIsDrawnDistinctAndSpaceIsBlank) {
  std::set<std::string> shapes;
  for (int row = 0; row < 8; ++row) EXPECT_EQ(Glyph(' ')[row], 0);
  for (int code = 33; code <= 126; ++code) {
    const std::string shape(reinterpret_cast<const char*>(Glyph(code)), 8);
    EXPECT_NE(shape, std::string(8, '\0')) << "code " << code;
    EXPECT_TRUE(shapes.insert(shape).second) << "code " << code << " looks like another";
  }
}

TEST_F(Teletype, DrawsCellsFromTheCursorAndMovesOn) {
  // A mode set puts the cursor top left; each cell is drawn whole, over
  // whatever was there.
  std::memset(VisibleScreen, 0x55, 64000);
  BiosCursor = {9, 9};
  SetGraphicsMode();
  EXPECT_EQ(BiosCursor.column, 1);
  EXPECT_EQ(BiosCursor.row, 1);
  std::memset(VisibleScreen, 0x55, 64000);
  Type("Ok", 7);
  EXPECT_EQ(Cell(1, 1), Drawn('O', 7));
  EXPECT_EQ(Cell(2, 1), Drawn('k', 7));
  EXPECT_EQ(Cell(3, 1), std::vector<uint8_t>(64, 0x55));
  EXPECT_EQ(BiosCursor.column, 3);
  EXPECT_EQ(BiosCursor.row, 1);

  // The last move starts past the 40 columns, where the text console may
  // leave the cursor.
  struct Move {
    std::string text;
    int column, row;  // the cursor before
    int after_column, after_row;
  } moves[] = {
      {"\r", 17, 4, 1, 4},  {"\n", 17, 4, 17, 5}, {"\b", 17, 4, 16, 4},  {"\b", 1, 4, 1, 4},
      {"\a", 17, 4, 17, 4}, {"x", 40, 4, 1, 5},   {"\r\n", 40, 4, 1, 5}, {"y", 80, 3, 2, 4},
  };
  for (const Move& m : moves) {
    BiosCursor = {static_cast<uint8_t>(m.column), static_cast<uint8_t>(m.row)};
    Type(m.text, 7);
    EXPECT_EQ(BiosCursor.column, m.after_column) << m.column << "," << m.row;
    EXPECT_EQ(BiosCursor.row, m.after_row) << m.column << "," << m.row;
  }
  EXPECT_EQ(Cell(40, 4), Drawn('x', 7));
  EXPECT_EQ(Cell(1, 4), Drawn('y', 7));
}

TEST_F(Teletype, ScrollsTheScreenUpACellRowAtTheBottom) {
  BiosCursor = {1, 24};
  Type("A\r\nB", 15);
  EXPECT_EQ(BiosCursor.row, 25);
  // A line feed on the last row moves everything up 8 pixel rows and
  // leaves a row of colour 0; so does writing past its last cell.
  Type("\n", 15);
  EXPECT_EQ(BiosCursor.row, 25);
  EXPECT_EQ(Cell(1, 23), Drawn('A', 15));
  EXPECT_EQ(Cell(1, 24), Drawn('B', 15));
  for (int offset = 192 * 320; offset < 64000; ++offset) ASSERT_EQ(VisibleScreen[offset], 0);
  BiosCursor = {40, 25};
  Type("C", 15);
  EXPECT_EQ(Cell(40, 24), Drawn('C', 15));
  EXPECT_EQ(Cell(1, 22), Drawn('A', 15));
  EXPECT_EQ(BiosCursor.column, 1);
  EXPECT_EQ(BiosCursor.row, 25);
}

TEST_F(Teletype, TextModeIsLeftAlone) {
  SetTextMode();
  const std::vector<uint8_t> text(TextScreen, TextScreen + 4000);
  Type("Hello\r\n", 7);
  EXPECT_EQ(std::vector<uint8_t>(TextScreen, TextScreen + 4000), text);
  EXPECT_EQ(BiosCursor.column, 1);
  EXPECT_EQ(BiosCursor.row, 1);
}

TEST_F(Teletype, RunTimeErrorIsDrawnOnTheGraphicsScreenInColourSeven) {
  // Colour 7 of the palette of the moment: the register's value does not
  // matter, the index drawn is 7.
  SetDacColor(7, 63, 0, 0);
  const std::vector<uint8_t> text(TextScreen, TextScreen + 4000);
  try {
    RuntimeError(2, "cannot open 11x11.sci");
    FAIL() << "no stop";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 2);
  }
  const std::string line = "Runtime error 2 (cannot open 11x11.sci)";
  for (std::size_t k = 0; k < line.size(); ++k) {
    EXPECT_EQ(Cell(static_cast<int>(k) + 1, 1), Drawn(line[k], 7)) << "cell " << k + 1;
  }
  for (int offset = 8 * 320; offset < 64000; ++offset) ASSERT_EQ(VisibleScreen[offset], 0);
  EXPECT_EQ(BiosCursor.column, 1);
  EXPECT_EQ(BiosCursor.row, 2);
  // The hidden text memory is as it was; the host still gets the line.
  EXPECT_EQ(std::vector<uint8_t>(TextScreen, TextScreen + 4000), text);
  EXPECT_EQ(GraphicsModeTranscript(), line + "\n");
}

TEST_F(Teletype, RunTimeErrorInTextModeIsConsoleOutput) {
  SetTextMode();
  SetTextAttribute(0x1F);
  MoveTextCursor(1, 3);
  try {
    RuntimeError(100, "");
  } catch (const ProgramEnd&) {
  }
  const std::string line = "Runtime error 100";
  for (std::size_t k = 0; k < line.size(); ++k) {
    EXPECT_EQ(TextScreen[2 * 80 * 2 + 2 * k], static_cast<uint8_t>(line[k]));
    EXPECT_EQ(TextScreen[2 * 80 * 2 + 2 * k + 1], 0x1F);
  }
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(GraphicsModeTranscript(), "");
}
}  // namespace
