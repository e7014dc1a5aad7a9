// The 11x11 strip font: whole cells copied onto the screen, and the typewriter.
#include "text/strip_font.h"

#include <cstring>

#include "images/raw_images.h"
#include "platform/clock.h"
#include "platform/vga.h"

namespace {
constexpr int kCellSize = 11;
constexpr int kSpaceCell = 28;
}  // namespace

void LoadStripFont(StripFont& strip) {
  // The strip is the top 11 rows of the 320x200 picture at the file's end.
  ReadFileTail("11x11.sci", kPageBytes, strip, kStripFontBytes);
}

void DrawStripText(const StripFont& strip, uint16_t x, uint16_t y, const PString& text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const uint8_t code = static_cast<uint8_t>(text[k]);
    const int cell = code == 32 ? kSpaceCell : code - 65;
    for (int row = 0; row < kCellSize; ++row) {
      const int offset = (y - 1 + row) * kScreenWidth + (x - 1) + kCellSize * static_cast<int>(k);
      std::memcpy(VisibleScreen + offset, strip + row * kScreenWidth + kCellSize * cell, kCellSize);
    }
  }
}

// The typewriter's own strip block, filled again by every title.
StripFont TitleStripFont;

void TypeStripText(const PString& text, uint16_t x, uint16_t y, uint16_t letter_delay_ms) {
  StripFont& strip = TitleStripFont;
  LoadStripFont(strip);
  SetDacColor(18, 52, 52, 52);
  for (std::size_t k = 0; k < text.size(); ++k) {
    DrawStripText(strip, static_cast<uint16_t>(x + kCellSize * k), y, text.substr(k, 1));
    DelayMs(letter_delay_ms);
  }
}
