// Lettering of the data generator: lays out and draws the vector capitals.
#include "tools/letters.h"

#include <cctype>
#include <cstdlib>

namespace {

// Matches the character exactly; a null result means there is nothing to draw, and callers must
// handle it.
const StrokeGlyph* FindGlyph(char c) {
  for (int i = 0; i < kStrokeGlyphCount; ++i) {
    if (kStrokeGlyphs[i].character == c) return &kStrokeGlyphs[i];
  }
  return nullptr;
}

// Reads a decimal number such as "-6.5" as sixteenths.
int64_t ReadNumberX16(const char*& p) {
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  int64_t whole = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) whole = whole * 10 + (*p++ - '0');
  int64_t value = whole * 16;
  if (*p == '.') {
    ++p;
    int64_t fraction = 0, scale = 1;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      fraction = fraction * 10 + (*p++ - '0');
      scale *= 10;
    }
    // Rounds to the nearest sixteenth: "6.5" gives (5 * 16 + 5) / 10 = 8, added to 6 * 16 = 96 to
    // make 104. The sign goes on last, so "-6.5" is -104.
    value += (fraction * 16 + scale / 2) / scale;
  }
  return negative ? -value : value;
}

// Turns sixteenths of a grid unit into sub-units. Multiplying before dividing keeps the precision;
// the division drops any remainder towards zero.
int64_t Scale(int64_t units_x16, const TextStyle& style) {
  return units_x16 * style.cap_height / (kCapHeightUnits * 16);
}

// A glyph's width leaves out the pen, which adds its radius on both sides. A space has no ink, so
// it gets neither pen nor gap.
int64_t Advance(char c, const TextStyle& style) {
  if (c == ' ') return Scale(kSpaceUnits * 16, style);
  const StrokeGlyph* glyph = FindGlyph(c);
  const int width = glyph ? glyph->width : kSpaceUnits;
  return Scale(width * 16, style) + 2 * style.pen + style.gap;
}

void AppendGlyphPaths(const StrokeGlyph& glyph, Vec at, const TextStyle& style,
                      std::vector<std::vector<Vec>>& paths) {
  const char* p = glyph.path;
  paths.emplace_back();  // every glyph starts a path of its own
  auto point = [&](int64_t gx, int64_t gy) {
    return Vec{at.x + Scale(gx, style), at.y + Scale(gy, style)};
  };
  while (*p) {
    while (*p == ' ') ++p;
    const char command = *p;
    if (command == 0) break;
    ++p;
    if (command == 'M') {
      // Separate declarators read x before y; two calls as arguments of point() could run in
      // either order.
      const int64_t x = ReadNumberX16(p), y = ReadNumberX16(p);
      // The path opened above is still empty at a glyph's first M, so it is reused.
      if (!paths.back().empty()) paths.emplace_back();
      paths.back().push_back(point(x, y));
    } else if (command == 'L') {
      const int64_t x = ReadNumberX16(p), y = ReadNumberX16(p);
      paths.back().push_back(point(x, y));
    } else if (command == 'A') {
      const int64_t cx = ReadNumberX16(p), cy = ReadNumberX16(p);
      const int64_t rx = ReadNumberX16(p), ry = ReadNumberX16(p);
      const int64_t a0 = ReadNumberX16(p), a1 = ReadNumberX16(p);
      // The angles stay in sixteenths of a degree; only the centre and radii are scaled.
      for (const Vec& v : ArcPoints(point(cx, cy), Scale(rx, style), Scale(ry, style), a0, a1)) {
        paths.back().push_back(v);
      }
    } else {
      std::abort();  // a broken glyph table is a programming error
    }
  }
}

}  // namespace

std::vector<std::vector<Vec>> TextPaths(const std::string& text, Vec origin,
                                        const TextStyle& style) {
  std::vector<std::vector<Vec>> paths;
  int64_t x = origin.x;
  for (char c : text) {
    if (const StrokeGlyph* glyph = FindGlyph(c)) {
      // Moving right by the pen radius puts the ink's left edge, not the stroke's centre, at x.
      AppendGlyphPaths(*glyph, Vec{x + style.pen, origin.y}, style, paths);
    }
    x += Advance(c, style);
  }
  return paths;
}

int64_t TextWidth(const std::string& text, const TextStyle& style) {
  int64_t width = 0;
  for (char c : text) width += Advance(c, style);
  // Takes off the gap after the last letter.
  return text.empty() ? 0 : width - style.gap;
}

void AddText(Mask& mask, const std::string& text, Vec origin, const TextStyle& style,
             int64_t extra_pen) {
  for (const auto& path : TextPaths(text, origin, style)) {
    // extra_pen thickens the stroke but not the layout, so an outline stays aligned with its
    // letters.
    AddPolyline(mask, path, style.pen + extra_pen);
  }
}

Vec CentredOrigin(const std::string& text, const TextStyle& style, int64_t centre_x, int64_t top) {
  return Vec{centre_x - TextWidth(text, style) / 2, top};
}

bool StripInk(char letter, int row, int column) {
  // Keeps the table index within 0 to 25; the caller must keep row within 0 to 9 and column within
  // 0 to 8.
  if (letter < 'A' || letter > 'Z') return false;
  return kStripGlyphs[letter - 'A'][row][column] == '#';
}
