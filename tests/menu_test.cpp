// The choice menu: centring, the bar's cells and colours, and its keys.
#include "sound/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "tests/test_support.h"

namespace {
// Columns and rows count from 1, with 80 cells of two bytes to a row, the character first and its
// attribute after it. Column 28 of row 9 is 160 * 8 + 2 * 27 + 1 = 1335.
uint8_t AttributeAt(int column, int row) {
  return TextScreen[160 * (row - 1) + 2 * (column - 1) + 1];
}
uint8_t CharacterAt(int column, int row) { return TextScreen[160 * (row - 1) + 2 * (column - 1)]; }
std::string TextAt(int column, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(CharacterAt(column + i, row));
  return text;
}

// Arrows have 0 in the first field and their code in the second. 'H' is 72 and 'P' is 80 as
// characters, which is why the menu must look at both fields and why those letters are among the
// ignored keys below.
const KeyPress kUp{0, 72};
const KeyPress kDown{0, 80};
const KeyPress kEnter{13, 0};

// The screen, the menu's texts and the bar's column are globals, so every test starts by resetting
// them.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCleanMachine();
    ResetMenu();
    InitTextConsole();
    ClearTextScreen();
  }
  // The keys are queued before ChooseFromMenu is called, because the test gets no turn until it
  // returns. Each list therefore ends with kEnter.
  void Post(const std::vector<KeyPress>& keys) {
    for (const KeyPress& key : keys) PostKeyPress(key);
  }
  // Pads the item's digit with spaces to the wanted length: 23 gives 11 spaces, the digit and 11
  // more. One digit is written, so count must stay below 10.
  void FillItems(int count, int length = 23) {
    SetMenuTitle(1, "A title");
    for (int i = 1; i <= count; ++i) {
      SetMenuItem(i, std::string(length / 2, ' ') + static_cast<char>('0' + i) +
                         std::string(length - 1 - length / 2, ' '));
    }
  }
};

TEST_F(MenuTest, WriteCenteredColumnsAndRows) {
  struct Case {
    int length;
    int8_t row_offset;
    uint8_t column;
  };
  // The columns follow 40 - (length + 1) / 2 in whole numbers: 29 gives 25, 22 gives 29. A full
  // row of 80 gives 0, which is left of the first column.
  for (const Case& c :
       {Case{29, 0, 25}, Case{23, 2, 28}, Case{22, -1, 29}, Case{1, 3, 39}, Case{80, 0, 0}}) {
    SCOPED_TRACE(c.length);
    ClearTextScreen();
    const std::string text(c.length, 'x');
    WriteCentered(text, c.row_offset);
    EXPECT_EQ(BarColumn, c.column);
    // Column 0 has no cell of its own; reading there would start at the last cell of the row
    // above.
    if (c.column >= 1) {
      EXPECT_EQ(TextAt(c.column, c.row_offset + 7, c.length), text);
      EXPECT_EQ(CharacterAt(c.column - 1, c.row_offset + 7), ' ');
      // No line break follows the text.
      EXPECT_EQ(CursorRow(), c.row_offset + 7);
    }
  }
}

TEST_F(MenuTest, BarCoversTheItemAndTwoCellsEachSide) {
  struct Case {
    uint8_t column, row, length;
    // The bar runs from column - 2 to column + length + 1: 28 and 23 give 26 to 52. A length of 0
    // still colours four cells.
    int first, last;  // columns coloured, on row row + 2
  };
  for (const Case& c : {Case{28, 7, 23, 26, 52}, Case{28, 10, 1, 26, 30}, Case{3, 0, 0, 1, 4}}) {
    SCOPED_TRACE(c.length);
    ClearTextScreen();
    // Steps over the attribute bytes, so the loop below can tell that colouring the bar leaves the
    // characters alone.
    for (int i = 0; i < kTextScreenBytes; i += 2) TextScreen[i] = 'q';
    SetBarAttribute(c.column, c.row, c.length, 90);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool in_bar = row == c.row + 2 && column >= c.first && column <= c.last;
        ASSERT_EQ(AttributeAt(column, row), in_bar ? 90 : 7) << column << "," << row;
        ASSERT_EQ(CharacterAt(column, row), 'q');
      }
    }
    // Colouring the same cells again replaces the first attribute, as happens when the bar moves
    // off an item.
    SetBarAttribute(c.column, c.row, c.length, 15);
    EXPECT_EQ(AttributeAt(c.first, c.row + 2), 15);
    EXPECT_EQ(AttributeAt(c.last, c.row + 2), 15);
  }
}

TEST_F(MenuTest, BarNeverLeavesTheScreen) {
  // Row 23 + 2 is 25, and the bar would run from column 77 to 105, of which the screen has only 77
  // to 80.
  SetBarAttribute(79, 23, 25, 90);  // the last row, past its last cell
  EXPECT_EQ(AttributeAt(77, 25), 90);
  EXPECT_EQ(AttributeAt(80, 25), 90);
  SetBarAttribute(1, 255, 25, 90);
}

TEST_F(MenuTest, KeysMoveTheBarAndEnterChooses) {
  struct Case {
    const char* what;
    int items;
    std::vector<KeyPress> keys;
    uint8_t chosen;
    // An item may be left and marked again: after two ups from item 1 of 2 the bar is back on 1,
    // so just 2 is listed.
    std::vector<int> left;  // items the bar was taken off
  };
  const std::vector<Case> cases = {
      {"enter at once", 5, {kEnter}, 1, {}},
      {"up from the first wraps to the last", 5, {kUp, kEnter}, 5, {1}},
      {"down from the last wraps to the first",
       4,
       {kDown, kDown, kDown, kDown, kEnter},
       1,
       {1, 2, 3, 4}},
      {"down and up", 5, {kDown, kDown, kDown, kUp, kEnter}, 3, {1, 2, 4}},
      {"up twice", 2, {kUp, kUp, kEnter}, 1, {2}},
      {"one item stays marked", 1, {kUp, kDown, kDown, kEnter}, 1, {}},
      {"letters, digits and other keys are ignored",
       3,
       {{'a', 0},
        {'7', 0},
        {'H', 0},
        {'P', 0},
        {27, 0},
        {32, 0},
        {0, 75},
        {0, 77},
        {0, 13},
        kDown,
        {'x', 0},
        kEnter},
       2,
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetKeyboard();
    // Must come before the clearing: ChooseFromMenu leaves 15 as the current attribute, while the
    // cells beside the bar are expected to be 7.
    SetTextAttribute(7);
    ClearTextScreen();
    FillItems(c.items);
    Post(c.keys);
    EXPECT_EQ(ChooseFromMenu(static_cast<uint8_t>(c.items), 1), c.chosen);
    EXPECT_EQ(CurrentTextAttribute(), 15);
    // The bar stays on the chosen item; where it was taken off, all its
    // cells are 15; elsewhere only the text written in 15.
    for (int item = 1; item <= c.items; ++item) {
      const bool left = std::find(c.left.begin(), c.left.end(), item) != c.left.end();
      for (int column = 26; column <= 52; ++column) {
        const bool text = column >= 28 && column <= 50;
        // The chosen item is tested first, since it can also be in the left list, as item 1 is
        // after going down through all four. An item never marked keeps 7 in the margins, columns
        // 26, 27, 51 and 52.
        const uint8_t expected = item == c.chosen ? 90 : (left || text) ? 15 : 7;
        ASSERT_EQ(AttributeAt(column, item + 8), expected) << item << "," << column;
      }
      EXPECT_EQ(AttributeAt(25, item + 8), 7);
      EXPECT_EQ(AttributeAt(53, item + 8), 7);
    }
  }
}

TEST_F(MenuTest, TitlesAndItemsAreCentredOnTheirRows) {
  SetMenuTitle(1, "first title line");
  SetMenuTitle(2, "second");
  SetMenuItem(1, "short");
  SetMenuItem(2, "a somewhat longer item");
  PostKeyPress(kEnter);
  EXPECT_EQ(ChooseFromMenu(2, 2), 1);
  // Title j of t goes to row 7 + j - t; item i to row i + 8.
  EXPECT_EQ(TextAt(32, 6, 16), "first title line");
  EXPECT_EQ(TextAt(37, 7, 6), "second");
  EXPECT_EQ(TextAt(37, 9, 5), "short");
  EXPECT_EQ(TextAt(29, 10, 22), "a somewhat longer item");
  EXPECT_EQ(AttributeAt(32, 6), 15);
  EXPECT_EQ(AttributeAt(29, 10), 15);
  // The bar's column is the last item's, whatever the marked item's length.
  EXPECT_EQ(BarColumn, 29);
  // Item 1 is 5 long but the bar starts from item 2's column 29, so it covers 29 - 2 = 27 to 29 +
  // 5 + 1 = 35.
  for (int column = 27; column <= 35; ++column) EXPECT_EQ(AttributeAt(column, 9), 90) << column;
  EXPECT_EQ(AttributeAt(36, 9), 7);
  EXPECT_EQ(AttributeAt(38, 9 + 1), 15);
}

TEST_F(MenuTest, SlotsCutTheirTexts) {
  // Texts longer than a slot are shortened, not refused: a title keeps 70 characters and an item
  // 25.
  SetMenuTitle(4, std::string(90, 't'));
  SetMenuItem(10, std::string(30, 'i'));
  EXPECT_EQ(MenuTitles[4].size(), 70u);
  EXPECT_EQ(MenuItems[10].size(), 25u);
}

TEST_F(MenuTest, ScriptedKeysReachTheMenu) {
  FillItems(5);
  SetKeyScript({kDown, kDown, kEnter}, nullptr);
  // Two downs from item 1 reach item 3, with no key posted by hand.
  EXPECT_EQ(ChooseFromMenu(5, 1), 3);
  // Each scripted press lands about 100 ms after the last was taken.
  EXPECT_GE(ClockNowNs(), 300'000'000);
}
}  // namespace
