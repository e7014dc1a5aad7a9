// The transparent 8x16 glyph routine and the one-line captions drawn with it.
#include "text/fonts.h"

void DrawGlyph8x16(const BitmapFont8x16& font, uint16_t x, uint8_t y, uint8_t code, uint8_t colour,
                   uint8_t* page) {
  const uint8_t* glyph = font.glyphs + (code - 32) * 16;
  for (int row = 0; row < 16; ++row) {
    const uint8_t bits = glyph[row];
    uint8_t* line = page + (y + row) * 320 + x;
    for (int bit = 7; bit >= 0; --bit) {
      if (bits & (1 << bit)) line[7 - bit] = colour;
    }
  }
}

void DrawText8x16(const BitmapFont8x16& font, uint16_t x, uint8_t y, const PString& text,
                  uint8_t colour, uint8_t* page) {
  // Character k, counted from 1, starts at x + k * advance.
  for (std::size_t k = 1; k <= text.size(); ++k) {
    DrawGlyph8x16(font, static_cast<uint16_t>(x + k * font.advance), y,
                  static_cast<uint8_t>(text[k - 1]), colour, page);
  }
}
