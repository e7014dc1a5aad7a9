// Display memory, colour registers and the two modes of the emulated VGA.
#include "platform/vga.h"

#include <cstring>

uint8_t VisibleScreen[kPageBytes];
uint8_t TextScreen[kTextScreenBytes];
TextCursor BiosCursor{1, 1};

namespace {
uint8_t dac[kPaletteBytes];
DisplayMode mode = DisplayMode::kText;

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

void ResetVga() {
  mode = DisplayMode::kText;
  BlankTextScreen();
  BiosCursor = {1, 1};
  std::memset(VisibleScreen, 0, sizeof VisibleScreen);
  std::memcpy(dac, kVgaDefaultPalette, sizeof dac);
}
