// The two built-in 8x16 bitmap fonts and the transparent glyph routine.
#pragma once
#include <cstdint>

#include "platform/pstring.h"

// 91 glyphs for codes 32..122, 16 row bytes each, bit 7 the leftmost pixel.
struct BitmapFont8x16 {
  const uint8_t* glyphs;  // 1456 bytes
  uint8_t advance;
};

extern const BitmapFont8x16 PlainFont8x16;  // advance 8, captions
extern const BitmapFont8x16 HeavyFont8x16;  // advance 9, the title

void DrawGlyph8x16(const BitmapFont8x16& font, uint16_t x, uint8_t y, uint8_t code, uint8_t colour,
                   uint8_t* page);
// Character k (from 1) goes to x + k * advance.
void DrawText8x16(const BitmapFont8x16& font, uint16_t x, uint8_t y, const PString& text,
                  uint8_t colour, uint8_t* page);
