// The 11x11 strip font of "11x11.sci" and the typewriter titles.
#pragma once
#include <cstdint>

#include "platform/pstring.h"

constexpr int kStripFontBytes = 3520;  // 11 rows of 320
using StripFont = uint8_t[kStripFontBytes];

// The typewriter's strip block, static for the whole run.
extern StripFont TitleStripFont;

void LoadStripFont(StripFont& strip);
// Positions count from 1: the first cell's top-left pixel is (x - 1, y - 1).
void DrawStripText(const StripFont& strip, uint16_t x, uint16_t y, const PString& text);
void TypeStripText(const PString& text, uint16_t x, uint16_t y, uint16_t letter_delay_ms);
