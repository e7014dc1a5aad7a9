// What the display shows at a retrace, and its conversion to colours.
#pragma once
#include <cstdint>

#include "platform/vga.h"

struct DisplayedPicture {
  DisplayMode mode = DisplayMode::kText;
  uint8_t pixels[kPageBytes] = {};
  uint8_t palette[kPaletteBytes] = {};
  uint8_t cells[kTextScreenBytes] = {};
};

// Takes what the viewer sees now: in graphics the screen and the colour
// registers, in text mode the text cells.
void TakePicture(DisplayedPicture& picture);
// Pictures compare by what they show; cursor and blink phase do not count.
bool SamePicture(const DisplayedPicture& a, const DisplayedPicture& b);

// A text screen as a VGA draws it: 80x25 cells of 9x16 pixels.
constexpr int kTextPixelWidth = 720;
constexpr int kTextPixelHeight = 400;

// Blinking characters show for 16 retraces and hide for 16; the cursor
// blinks twice as fast.
constexpr bool BlinkOnAt(int64_t retrace) { return (retrace / 16) % 2 == 0; }
constexpr bool CursorOnAt(int64_t retrace) { return (retrace / 8) % 2 == 0; }

// Draws the text cells as 0xAARRGGBB pixels, 720x400. Blinking characters
// show only when blink_on; the cursor (1-based) is drawn when cursor_on.
void RenderTextCells(const uint8_t* cells, bool blink_on, int cursor_column, int cursor_row,
                     bool cursor_on, uint32_t* argb);
// The 320x200 indices through the six-bit palette as 0xAARRGGBB pixels.
void RenderGraphicsPixels(const uint8_t* pixels, const uint8_t* palette, uint32_t* argb);
// The picture as the viewer sees it: 4:3, crisp, 1600x1200 packed RGB.
// Graphics pixels become 5x6 blocks; text keeps its 9x16 cells, scaled.
constexpr int kViewWidth = 1600;
constexpr int kViewHeight = 1200;
void RenderViewRgb(const DisplayedPicture& picture, bool blink_on, int cursor_column,
                   int cursor_row, bool cursor_on, uint8_t* rgb);
