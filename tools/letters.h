// Lettering of the data generator: round-pen vector capitals and the 11x11 strip bitmaps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/raster.h"

// One capital of the vector face: its width in grid units (cap height is 24 units) and its
// pen path: "M x y" moves, "L x y" draws a line, "A cx cy rx ry a0 a1" draws an arc (degrees,
// clockwise on screen), joined to the point before it.
struct StrokeGlyph {
  char character;
  int width;
  const char* path;
};
extern const StrokeGlyph kStrokeGlyphs[];
extern const int kStrokeGlyphCount;
constexpr int kCapHeightUnits = 24;
constexpr int kSpaceUnits = 10;

// The strip face: 26 glyphs of 10 rows, 9 columns, '#' for ink.
constexpr int kStripGlyphRows = 10;
constexpr int kStripGlyphColumns = 9;
extern const char* const kStripGlyphs[26][kStripGlyphRows];

struct TextStyle {
  int64_t cap_height = 24 * kUnit;  // sub-units
  int64_t pen = 3 * kUnit;          // pen radius, sub-units
  int64_t gap = kUnit;              // space between the inks of two letters, sub-units
};

// The pen paths of text whose first letter's ink starts at origin.x and whose capitals stand
// between origin.y and origin.y + cap_height (the pen reaches beyond both by its radius).
std::vector<std::vector<Vec>> TextPaths(const std::string& text, Vec origin,
                                        const TextStyle& style);
int64_t TextWidth(const std::string& text, const TextStyle& style);
// Draws text with the style's pen widened by extra_pen (for outlines).
void AddText(Mask& mask, const std::string& text, Vec origin, const TextStyle& style,
             int64_t extra_pen = 0);
// The origin that centres text on column centre_x (sub-units).
Vec CentredOrigin(const std::string& text, const TextStyle& style, int64_t centre_x, int64_t top);

bool StripInk(char letter, int row, int column);
