// 11x11.sci: the strip font's cells and, in the rows that are never read, its specimen sheet.
#include <string>
#include <utility>

#include "tools/letters.h"
#include "tools/pictures.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPanel = 16;      // dark panel behind the specimen
constexpr int kPanelEdge = 17;  // its frame
constexpr int kRuler = 19;      // cell boundary ticks
constexpr int kShadow = 20;     // drop shadow of the large letters
constexpr int kCopperTop = 63;  // copper ramp 32..63, brightest first at the letters' tops
constexpr int kCopperBottom = 32;

void Put(IndexedPicture& p, int x, int y, int index) {
  if (x >= 0 && x < p.width && y >= 0 && y < p.height) {
    p.pixels[static_cast<size_t>(y) * p.width + x] = static_cast<uint8_t>(index);
  }
}

// Strip letters, each cell scale x scale pixels a dot, ink coloured per glyph row.
template <typename RowColour>
void StripText(IndexedPicture& p, const std::string& text, int x, int y, int scale,
               RowColour row_colour) {
  for (size_t k = 0; k < text.size(); ++k) {
    for (int r = 0; r < kStripGlyphRows; ++r) {
      for (int c = 0; c < kStripGlyphColumns; ++c) {
        if (!StripInk(text[k], r, c)) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            const int gy = r * scale + dy;
            Put(p, x + (static_cast<int>(k) * 11 + 1 + c) * scale + dx, y + gy, row_colour(gy));
          }
        }
      }
    }
  }
}

void Specimen(IndexedPicture& p, const std::string& text, int y, int scale) {
  const int x = (kWidth - static_cast<int>(text.size()) * 11 * scale) / 2;
  const int height = kStripGlyphRows * scale;
  StripText(p, text, x + scale / 2 + 1, y + scale / 2 + 1, scale, [](int) { return kShadow; });
  StripText(p, text, x, y, scale,
            [&](int gy) { return kCopperTop - gy * (kCopperTop - kCopperBottom) / (height - 1); });
}

}  // namespace

IndexedPicture MakeStripPicture() {
  IndexedPicture p;
  p.width = kWidth;
  p.height = kHeight;
  p.pixels.assign(kWidth * kHeight, 0);
  p.palette[kStripInk] = Rgb{52, 52, 52};
  p.palette[kPanel] = Rgb{3, 3, 8};
  p.palette[kPanelEdge] = Rgb{14, 14, 22};
  p.palette[kRuler] = Rgb{30, 30, 36};
  p.palette[kShadow] = Rgb{0, 0, 2};
  FillRamp(p.palette, {{kCopperBottom, Rgb{22, 7, 2}},
                       {44, Rgb{44, 18, 6}},
                       {54, Rgb{60, 36, 14}},
                       {kCopperTop, Rgb{63, 60, 44}}});

  // The strip itself: cells 0..25 hold A..Z in index 18 on 0, the rest of rows 0..10 stays 0.
  for (int n = 0; n < 26; ++n) {
    for (int r = 0; r < kStripGlyphRows; ++r) {
      for (int c = 0; c < kStripGlyphColumns; ++c) {
        if (StripInk(static_cast<char>('A' + n), r, c)) Put(p, 11 * n + 1 + c, r, kStripInk);
      }
    }
  }

  // Ticks under the strip mark where each 11-pixel cell begins.
  for (int n = 0; n <= 29; ++n) {
    for (int y = 12; y <= 13 + (n % 5 == 0 ? 1 : 0); ++y) Put(p, 11 * n, y, kRuler);
  }

  for (int y = 18; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool edge = y == 18 || y == kHeight - 1 || x == 0 || x == kWidth - 1;
      Put(p, x, y, edge ? kPanelEdge : kPanel);
    }
  }
  Specimen(p, "ABCDEFGHIJKLM", 28, 2);
  Specimen(p, "NOPQRSTUVWXYZ", 56, 2);
  Specimen(p, "COPPER", 90, 3);
  Specimen(p, "WALRUSES", 128, 2);
  for (const auto& [line, y] : {std::pair<std::string, int>{"THE QUICK BROWN FOX", 160},
                                {"JUMPS OVER THE LAZY DOG", 176}}) {
    const int x = (kWidth - static_cast<int>(line.size()) * 11) / 2;
    StripText(p, line, x, y, 1, [](int) { return kStripInk; });
  }
  return p;
}
