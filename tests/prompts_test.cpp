// The four set-up prompts: their texts, where they stand, what each item gives.
#include "sound/prompts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "sound/menu.h"
#include "tests/test_support.h"

namespace {
// Runs the four set-up prompts with keys posted beforehand and checks the returned choice, the
// menu's strings and the text screen left behind. The table of prompts drives one test through
// every item of every prompt; two shorter tests cover Enter alone and the upward wrap. Keys must
// be queued before a prompt is asked, because the call returns only with a choice. Screen rows and
// columns count from 1, as the menu's titles and items do, so offsets into the screen subtract 1.
std::string RowText(int row) {
  std::string text;
  for (int column = 0; column < 80; ++column)
    text += static_cast<char>(TextScreen[160 * (row - 1) + 2 * column]);
  return text;
}

struct Prompt {
  const char* name;
  // Turns results of different types into text, so one loop can compare them all.
  std::function<std::string()> ask;  // the result, as text
  std::string title;
  int title_column;
  std::vector<std::string> items;
  // Runs parallel to the items: the result at an index belongs to the item at that index, so the
  // two must stay equally long.
  std::vector<std::string> results;
};

// The ports are shown in hexadecimal but compared in decimal: $218 is 2 * 256 + 24 = 536.
std::vector<Prompt> Prompts() {
  return {
      {"device",
       [] { return ChooseSoundDevice(); },
       "Please choose a SoundDevice :",
       25,
       {"      SoundBlaster     ", "      NoSound :)       "},
       {"sb16.dat", ""}},
      {"port",
       [] { return std::to_string(ChoosePort()); },
       " Please choose a Port :",
       28,
       {"        $218           ", "        $220           ", "        $230           ",
        "        $240           ", "        $250           "},
       {"536", "544", "560", "576", "592"}},
      {"IRQ",
       [] { return std::to_string(ChooseIrq()); },
       " Please choose a IRQ :",
       29,
       {"         5             ", "         6             ", "         7             ",
        "         10            "},
       {"5", "6", "7", "10"}},
      {"DMA",
       [] { return std::to_string(ChooseDma()); },
       "  Please choose a DMA :",
       28,
       {"         1             ", "         2             ", "         3             ",
        "         4             ", "         5             "},
       {"1", "2", "3", "4", "5"}},
  };
}

class PromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCleanMachine();
    ResetMenu();
    ResetPrompts();
    InitTextConsole();
  }
};

TEST_F(PromptsTest, TextsPlacesAndResults) {
  for (const Prompt& prompt : Prompts()) {
    for (std::size_t chosen = 0; chosen < prompt.items.size(); ++chosen) {
      SCOPED_TRACE(std::string(prompt.name) + " item " + std::to_string(chosen + 1));
      // Drops keys that an earlier round may have left, which would otherwise answer this prompt.
      ResetKeyboard();
      // Left-overs of an earlier screen must be cleared away.
      for (int i = 0; i < kTextScreenBytes; i += 2) TextScreen[i] = '#';
      // The bar starts on the first item, so as many down arrows as the item's index reach it, and
      // Enter takes it.
      for (std::size_t i = 0; i < chosen; ++i) PostKeyPress({0, 80});
      PostKeyPress({13, 0});
      EXPECT_EQ(prompt.ask(), prompt.results[chosen]);

      EXPECT_EQ(MenuTitles[1], prompt.title);
      // The whole row is compared, so a title in the wrong column or a stray character beside it
      // fails too.
      std::string title_row(80, ' ');
      title_row.replace(prompt.title_column - 1, prompt.title.size(), prompt.title);
      EXPECT_EQ(RowText(7), title_row);
      for (std::size_t i = 0; i < prompt.items.size(); ++i) {
        // The replace below puts in exactly 23 characters, columns 28 to 50; another length would
        // shift the rest of the row.
        ASSERT_EQ(prompt.items[i].size(), 23u);
        EXPECT_EQ(MenuItems[i + 1], prompt.items[i]);
        std::string item_row(80, ' ');
        item_row.replace(27, 23, prompt.items[i]);
        EXPECT_EQ(RowText(static_cast<int>(i) + 9), item_row);
      }
      for (int row : {1, 8, 20, 25}) EXPECT_EQ(RowText(row), std::string(80, ' ')) << row;
      // The bar on the chosen item: columns 26 to 52.
      const int bar_row = static_cast<int>(chosen) + 9;
      // The odd byte of a cell is its attribute. The bar reaches two columns beyond the item's
      // text on either side.
      EXPECT_EQ(TextScreen[160 * (bar_row - 1) + 2 * 25 + 1], 90);
      EXPECT_EQ(TextScreen[160 * (bar_row - 1) + 2 * 51 + 1], 90);
      // Column 53 keeps the colour the screen was cleared in.
      EXPECT_EQ(TextScreen[160 * (bar_row - 1) + 2 * 52 + 1], TextScreen[2 * 52 + 1]);
    }
  }
}

TEST_F(PromptsTest, EnterOnEveryScreenGivesTheFirstChoices) {
  // All four keys are queued at once, so each prompt may take only its own.
  for (int i = 0; i < 4; ++i) PostKeyPress({13, 0});
  EXPECT_EQ(ChooseSoundDevice(), "sb16.dat");
  EXPECT_EQ(ChoosePort(), 0x218);
  EXPECT_EQ(ChooseIrq(), 5);
  EXPECT_EQ(ChooseDma(), 1);
}

TEST_F(PromptsTest, NoSoundIsAnEmptyName) {
  // An up arrow on the first item wraps round to the last, which is the second of two here.
  PostKeyPress({0, 72});
  PostKeyPress({13, 0});
  const PString name = ChooseSoundDevice();
  EXPECT_TRUE(name.empty());
}
}  // namespace
