// The choice menu: texts through the console, the bar straight into the
// attribute bytes of the text screen.
#include "sound/menu.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/vga.h"

// Holds a menu in shared slots and runs it on the text screen. The caller fills the slots first;
// ChooseFromMenu then centres the texts through WriteCentered, which leaves its column in
// BarColumn, and moves the bar by recolouring cells from that column. One BarColumn serves all the
// items, so they need equal lengths for the bar to fit each of them.
PString MenuTitles[kMenuTitleSlots + 1];
PString MenuItems[kMenuItemSlots + 1];
uint8_t BarColumn = 0;
uint8_t MenuSelection = 0;
uint8_t MenuLastKey = 0;
uint8_t MenuTitleCount = 0;

namespace {
constexpr uint8_t kEnter = 13;
constexpr uint8_t kCursorUp = 72;
constexpr uint8_t kCursorDown = 80;
}  // namespace

// The slot is used as an index without a check, so it must lie in 1 to kMenuTitleSlots.
void SetMenuTitle(int slot, const PString& text) {
  MenuTitles[slot] = CutToLength(text, kMenuTitleLength);
}

void SetMenuItem(int slot, const PString& text) {
  MenuItems[slot] = CutToLength(text, kMenuItemLength);
}

void WriteCentered(const PString& text, int8_t row_offset) {
  const auto width = static_cast<uint16_t>(TextScreenWidth());
  const auto length = static_cast<uint16_t>(text.size());
  // On an 80-column screen a text of 23 characters gets (80 - 23) >> 1 = 28.
  BarColumn = static_cast<uint8_t>(static_cast<uint16_t>(width - length) >> 1);
  MoveTextCursor(BarColumn, static_cast<uint8_t>(row_offset + 7));
  WriteText(text);
}

void SetBarAttribute(uint8_t column, uint8_t row, uint8_t length, uint8_t attribute) {
  // The character byte of the item's first cell, two rows below the row given.
  const int base = 160 * row + 2 * column + 158;
  // The limit must fit an int8_t, which holds for lengths up to 61; menu items have at most 25.
  // For length 23 it is 50, so the odd steps run from -3 to 49 and colour 27 cells: the text and
  // two cells on either side.
  const auto limit = static_cast<int8_t>(static_cast<uint8_t>(2 * length + 4));
  for (int i = -3; i <= limit; ++i) {
    const int at = base + i;
    // Odd steps land on attribute bytes; nothing is written off the screen.
    if ((i & 1) != 0 && at >= 0 && at < kTextScreenBytes) TextScreen[at] = attribute;
  }
}

uint8_t ChooseFromMenu(uint8_t item_count, uint8_t title_count) {
  SetTextAttribute(kPlainAttribute);
  MenuTitleCount = title_count;
  // The last title always lands on row 7 and earlier ones stack upward from it.
  for (int j = MenuTitleCount; j >= 1; --j) {
    WriteCentered(MenuTitles[j], static_cast<int8_t>(j - MenuTitleCount));
  }
  // Items come after the titles because BarColumn must end up holding an item's column. Item 1
  // goes to row 9, which matches SetBarAttribute's row of 1 + 6 plus two.
  for (int i = 1; i <= item_count; ++i) WriteCentered(MenuItems[i], static_cast<int8_t>(i + 1));
  MenuSelection = 1;
  for (;;) {
    SetBarAttribute(BarColumn, MenuSelection + 6,
                    static_cast<uint8_t>(MenuItems[MenuSelection].size()), kBarAttribute);
    while (!KeyAvailable()) {
    }
    MenuLastKey = ReadKeyCode();
    // A first code of 0 announces an extended key whose real code follows. It must be read here
    // even when it is not a cursor key, or the next turn would take it for an ordinary key.
    if (MenuLastKey == 0) {
      MenuLastKey = ReadKeyCode();
      if (MenuLastKey == kCursorUp || MenuLastKey == kCursorDown) {
        // The old item gets its plain colours back before MenuSelection changes; the top of the
        // loop then draws the bar on the new one.
        SetBarAttribute(BarColumn, MenuSelection + 6,
                        static_cast<uint8_t>(MenuItems[MenuSelection].size()), kPlainAttribute);
        if (MenuLastKey == kCursorUp) {
          --MenuSelection;
          if (MenuSelection == 0) MenuSelection = item_count;
        } else {
          ++MenuSelection;
          if (MenuSelection == item_count + 1) MenuSelection = 1;
        }
      }
    } else if (MenuLastKey == kEnter) {
      return MenuSelection;
    }
  }
}

void ResetMenu() {
  for (PString& title : MenuTitles) title.clear();
  for (PString& item : MenuItems) item.clear();
  BarColumn = 0;
  MenuSelection = 0;
  MenuLastKey = 0;
  MenuTitleCount = 0;
}
