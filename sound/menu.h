// The text-mode choice menu: centred title lines and items, a coloured bar
// on the marked item, cursor up and down with wrap-around, Enter to choose.
#pragma once
#include <cstdint>

#include "platform/pstring.h"

constexpr int kMenuTitleSlots = 4;
constexpr int kMenuItemSlots = 10;
constexpr int kMenuTitleLength = 70;
constexpr int kMenuItemLength = 25;
// The bar's colours: light green on magenta, and white on black again.
constexpr uint8_t kBarAttribute = 90;
constexpr uint8_t kPlainAttribute = 15;

// Slots numbered from 1; slot 0 is never used. Fill them with SetMenuTitle
// and SetMenuItem, which cut a text to the slot's length.
extern PString MenuTitles[kMenuTitleSlots + 1];
extern PString MenuItems[kMenuItemSlots + 1];
void SetMenuTitle(int slot, const PString& text);
void SetMenuItem(int slot, const PString& text);

// The column the last WriteCentered computed; the bar is drawn from it.
extern uint8_t BarColumn;
extern uint8_t MenuSelection;
extern uint8_t MenuLastKey;
extern uint8_t MenuTitleCount;

// Writes the titles and items (the caller has cleared the screen) and
// returns the item chosen with Enter, 1 to item_count.
uint8_t ChooseFromMenu(uint8_t item_count, uint8_t title_count);
// Writes the text centred on row row_offset + 7, with no line break.
void WriteCentered(const PString& text, int8_t row_offset);
// Colours length + 4 cells of row row + 2, from column - 2 on.
void SetBarAttribute(uint8_t column, uint8_t row, uint8_t length, uint8_t attribute);

void ResetMenu();
