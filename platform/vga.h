// The emulated VGA: graphics and text display memory, colour registers, mode.
#pragma once
#include <cstdint>

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kPageBytes = 64000;
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kTextScreenBytes = 4000;
constexpr int kPaletteBytes = 768;

// Mode 13h display memory: writes show at the next retrace, reads return
// what was written.
extern uint8_t VisibleScreen[kPageBytes];
// 80x25 text memory: character byte, then attribute byte, row by row.
extern uint8_t TextScreen[kTextScreenBytes];

enum class DisplayMode : uint8_t { kText, kGraphics };
DisplayMode CurrentDisplayMode();

// Mode 13h: screen all colour 0, the BIOS default palette loaded, the
// cursor top left.
void SetGraphicsMode();
// Mode 03h: text screen cleared to blanks in light grey on black.
void SetTextMode();

// A colour register keeps only the low six bits of each component.
void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetDacColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
// The 256 registers as 768 six-bit values, entry 0 first.
const uint8_t* DacRegisters();

// The one place six-bit DAC values become eight-bit colours.
constexpr uint8_t Rgb6To8(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The 16 text colours of the VGA's text mode, as six-bit RGB triples.
extern const uint8_t kTextModePalette[16][3];
// The BIOS default palette of mode 13h, six-bit values.
extern const uint8_t kVgaDefaultPalette[kPaletteBytes];

// The BIOS text cursor, 1-based; a text mode set puts it top left.
struct TextCursor {
  uint8_t column;
  uint8_t row;
};
extern TextCursor BiosCursor;

// The BIOS's 8x8 character generator: glyph of code c at c * 8, 8 rows,
// top first, bit 7 the leftmost pixel.
extern const uint8_t kBiosFont8x8[256 * 8];
constexpr int kGraphicsTextColumns = kScreenWidth / 8;
constexpr int kGraphicsTextRows = kScreenHeight / 8;

// The BIOS teletype in the graphics mode: draws the character's 8x8 cell at
// the cursor (40x25 cells) in the colour on colour 0 and moves the cursor
// on, wrapping at the right edge and scrolling the screen up a cell row at
// the bottom. Carriage return, line feed, backspace and bell move the
// cursor or do nothing, as the BIOS does. Nothing happens in text mode.
void GraphicsTeletype(uint8_t code, uint8_t colour);

// Back to the machine as it is at power-on: text mode, blank screen
// (attribute 7), default palette.
void ResetVga();
