// The 8x16 character generator of the emulated text mode (code page 437).
#pragma once
#include <cstdint>

// Glyph of code c at c * 16: 16 rows, top first, bit 7 the leftmost pixel.
extern const uint8_t kTextModeFont[256 * 16];
