// Display memory, colour registers and the two modes of the emulated VGA.
#include "platform/vga.h"

#include <cstring>

uint8_t VisibleScreen[kPageBytes];
uint8_t TextScreen[kTextScreenBytes];
TextCursor BiosCursor{1, 1};

namespace {
uint8_t dac[kPaletteBytes];
DisplayMode mode = DisplayMode::kText;

// Down a cell row; at the bottom the screen moves up 8 pixel rows and the
// new row is colour 0.
void GraphicsLineFeed(TextCursor& cursor) {
  if (cursor.row < kGraphicsTextRows) {
    ++cursor.row;
    return;
  }
  constexpr int kCellRowBytes = 8 * kScreenWidth;
  std::memmove(VisibleScreen, VisibleScreen + kCellRowBytes, kPageBytes - kCellRowBytes);
  std::memset(VisibleScreen + kPageBytes - kCellRowBytes, 0, kCellRowBytes);
}

void BlankTextScreen() {
  for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
    TextScreen[2 * cell] = ' ';
    TextScreen[2 * cell + 1] = 0x07;
  }
}
}  // namespace

DisplayMode CurrentDisplayMode() { return mode; }

void SetGraphicsMode() {
  mode = DisplayMode::kGraphics;
  std::memset(VisibleScreen, 0, sizeof VisibleScreen);
  BiosCursor = {1, 1};
  std::memcpy(dac, kVgaDefaultPalette, sizeof dac);
}

void SetTextMode() {
  mode = DisplayMode::kText;
  BlankTextScreen();
  BiosCursor = {1, 1};
  // The mode set reloads the DAC; text colours come through the attribute
  // controller, which maps the 16 colours onto these entries.
  std::memcpy(dac, kVgaDefaultPalette, sizeof dac);
}

void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  dac[3 * index] = red & 63;
  dac[3 * index + 1] = green & 63;
  dac[3 * index + 2] = blue & 63;
}

void GetDacColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  red = dac[3 * index];
  green = dac[3 * index + 1];
  blue = dac[3 * index + 2];
}

const uint8_t* DacRegisters() { return dac; }

void GraphicsTeletype(uint8_t code, uint8_t colour) {
  if (mode != DisplayMode::kGraphics) return;
  TextCursor& cursor = BiosCursor;
  switch (code) {
    case 7: return;  // the bell
    case 8:
      if (cursor.column > 1) --cursor.column;
      return;
    case '\n': GraphicsLineFeed(cursor); return;
    case '\r': cursor.column = 1; return;
    default: break;
  }
  // A cursor the text console left past the 40 graphics columns starts a
  // new line, so every cell drawn lies on the screen.
  if (cursor.column > kGraphicsTextColumns) {
    cursor.column = 1;
    GraphicsLineFeed(cursor);
  }
  const uint8_t* glyph = kBiosFont8x8 + 8 * code;
  uint8_t* cell = VisibleScreen + (cursor.row - 1) * 8 * kScreenWidth + (cursor.column - 1) * 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) cell[y * kScreenWidth + x] = (glyph[y] & (0x80 >> x)) ? colour : 0;
  }
  if (cursor.column < kGraphicsTextColumns) {
    ++cursor.column;
  } else {
    cursor.column = 1;
    GraphicsLineFeed(cursor);
  }
}

void ResetVga() {
  mode = DisplayMode::kText;
  BlankTextScreen();
  BiosCursor = {1, 1};
  std::memset(VisibleScreen, 0, sizeof VisibleScreen);
  std::memcpy(dac, kVgaDefaultPalette, sizeof dac);
}
