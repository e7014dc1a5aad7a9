// Bresenham lines drawn left to right, with straight runs for vertical and
// horizontal lines; an error of exactly 0 steps in the minor direction.
#include "screen/lines.h"

#include <utility>

#include "screen/pages.h"

namespace {
// One row down on a page, in bytes; the vertical run and the sloped loops add or subtract it
// instead of recomputing the offset.
constexpr int32_t kRow = 320;

// Gives 320 * y + x, since 256 + 64 = 320: row 2 starts at 512 + 128 = 640. The sum is made in
// int, because the last rows lie beyond the int16_t range.
int32_t PageOffset(int16_t x, int16_t y) { return (y << 8) + (y << 6) + x; }
}  // namespace

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint8_t* page) {
  int32_t dx = x2 - x1;
  if (dx == 0) {
    // Starting from the smaller y makes the run go downward whichever end came first. Two equal
    // endpoints also land here and give a count of 1, a single pixel.
    const int16_t top = y1 < y2 ? y1 : y2;
    const int32_t count = (y2 > y1 ? y2 - y1 : y1 - y2) + 1;
    int32_t position = PageOffset(x1, top);
    for (int32_t n = 0; n < count; ++n, position += kRow) page[position] = colour;
    return;
  }
  if (dx < 0) {
    // Both coordinates are swapped together, so from here on dx is positive and only the row
    // direction can still vary.
    std::swap(x1, x2);
    std::swap(y1, y2);
    dx = -dx;
  }
  int32_t dy = y2 - y1;
  int32_t position = PageOffset(x1, y1);
  if (dy == 0) {
    for (int32_t n = 0; n <= dx; ++n) page[position + n] = colour;
    return;
  }
  int32_t row_step = kRow;
  if (dy < 0) {
    row_step = -kRow;
    dy = -dy;
  }

  const bool x_major = dy <= dx;
  const int32_t major = x_major ? dx : dy;
  const int32_t minor = x_major ? dy : dx;
  // From (0, 0) to (4, 2) the error starts at 0, with straight 4 and diagonal -4, so the pixels
  // are (0,0), (1,1), (2,1), (3,2) and (4,2).
  int32_t error = 2 * minor - major;
  const int32_t straight = 2 * minor;
  const int32_t diagonal = 2 * minor - 2 * major;
  const int32_t count = major + 1;

  if (x_major) {
    for (int32_t n = 0; n < count; ++n) {
      page[position] = colour;
      position += 1;
      if (error >= 0) {
        position += row_step;
        error += diagonal;
      } else {
        error += straight;
      }
    }
  } else {
    for (int32_t n = 0; n < count; ++n) {
      page[position] = colour;
      // The diagonal move is made first; the straight case below takes the column back.
      position += row_step + 1;
      if (error >= 0) {
        error += diagonal;
      } else {
        position -= 1;
        error += straight;
      }
    }
  }
}

void DrawQuadOutline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                     int16_t x4, int16_t y4, uint8_t colour) {
  DrawLine(x1, y1, x2, y2, colour, WorkPage);
  DrawLine(x2, y2, x3, y3, colour, WorkPage);
  DrawLine(x3, y3, x4, y4, colour, WorkPage);
  DrawLine(x4, y4, x1, y1, colour, WorkPage);
}
