// The text console: attributes, colours, cursor, scrolling, reset.
#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/vga.h"
#include "tests/test_support.h"

namespace {
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCleanMachine();
    InitTextConsole();
  }
  static uint8_t CharAt(int column, int row) {
    return TextScreen[160 * (row - 1) + 2 * (column - 1)];
  }
  static uint8_t AttrAt(int column, int row) {
    return TextScreen[160 * (row - 1) + 2 * (column - 1) + 1];
  }
};

TEST_F(Console, StartsWithTheAttributeUnderTheCursor) {
  EXPECT_EQ(NormalAttribute, 7);
  EXPECT_EQ(CurrentTextAttribute(), 7);
  // A blinking start-up cell gives its attribute without the blink bit.
  StartCleanMachine();
  TextScreen[1] = 0x9E;
  InitTextConsole();
  EXPECT_EQ(NormalAttribute, 0x1E);
}

TEST_F(Console, SetTextColor) {
  const struct {
    uint8_t before, colour, after;
  } cases[] = {
      {0x07, 142, 0x8E},                      // yellow with blink, black background kept
      {0x17, 142, 0x9E},                      // blue background kept
      {0x9F, 4, 0x14},                        // 0..15 switches blink off
      {0x70, 15, 0x7F},  {0x07, 0x20, 0x80},  // bits 4..7 set: low four bits plus blink
  };
  for (const auto& c : cases) {
    SetTextAttribute(c.before);
    SetTextColor(c.colour);
    EXPECT_EQ(CurrentTextAttribute(), c.after) << int(c.before) << " " << int(c.colour);
  }
}

TEST_F(Console, WritesAtTheCursorInTheCurrentAttribute) {
  SetTextAttribute(15);
  MoveTextCursor(28, 7);
  WriteText("Hi");
  EXPECT_EQ(CharAt(28, 7), 'H');
  EXPECT_EQ(CharAt(29, 7), 'i');
  EXPECT_EQ(AttrAt(28, 7), 15);
  EXPECT_EQ(CursorColumn(), 30);
  WriteTextLine();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 8);
  SetTextAttribute(0x1F);
  ClearTextScreen();
  EXPECT_EQ(AttrAt(80, 25), 0x1F);
  EXPECT_EQ(CharAt(28, 7), ' ');
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(Console, ScrollsAtTheBottom) {
  for (int line = 1; line <= 26; ++line) WriteTextLine(PString(1, char('A' + line - 1)));
  // 26 lines on 25 rows: the first line scrolled off and the cursor waits on
  // the last row's fresh blank line.
  EXPECT_EQ(CharAt(1, 1), 'C');
  EXPECT_EQ(CharAt(1, 24), 'Z');
  EXPECT_EQ(CharAt(1, 25), ' ');
  EXPECT_EQ(CursorRow(), 25);
  // The row that scrolling brings in is blank in the attribute current at
  // that moment, not the start-up one.
  SetTextAttribute(0x4E);
  WriteTextLine("!");
  EXPECT_EQ(CharAt(1, 24), '!');
  EXPECT_EQ(AttrAt(1, 24), 0x4E);
  for (int column = 2; column <= 80; ++column) EXPECT_EQ(AttrAt(column, 24), 7) << column;
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(CharAt(column, 25), ' ') << column;
    EXPECT_EQ(AttrAt(column, 25), 0x4E) << column;
  }
  // Writing past column 80 wraps onto the next row.
  MoveTextCursor(80, 3);
  WriteText("xy");
  EXPECT_EQ(CharAt(80, 3), 'x');
  EXPECT_EQ(CharAt(1, 4), 'y');
}

TEST_F(Console, ResetTextConsoleRestoresTheStartUpAttribute) {
  SetTextAttribute(15);
  SetGraphicsMode();
  ResetTextConsole();
  EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kText);
  EXPECT_EQ(CurrentTextAttribute(), NormalAttribute);
  EXPECT_EQ(TextScreenWidth(), 80);
}
}  // namespace
