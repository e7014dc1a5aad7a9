// Steep lines (more rows than columns), pixel by pixel: one pixel a row,
// the column moving right only when the error term says so, and an error
// of exactly 0 taking the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "screen/lines.h"

namespace {

using Pixel = std::pair<int, int>;

struct SteepCase {
  const char* what;
  int16_t x1, y1, x2, y2;
  std::vector<Pixel> pixels;  // from (x1, y1) to (x2, y2)
};

// Each worked out by hand: error = 2*dx - dy at the start; at each row the
// pixel is written, then with error >= 0 the next row is one column right
// and error gains 2*dx - 2*dy, otherwise the column stays and error gains
// 2*dx.
// clang-format off
const SteepCase kCases[] = {
    // error 0 on the first row: the column steps at once.
    {"2 across, 4 down", 0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
    {"2 across, 4 up",   0, 4, 2, 0, {{0, 4}, {1, 3}, {1, 2}, {2, 1}, {2, 0}}},
    // error -4, -2, 0: the column steps on the third row, then holds.
    {"1 across, 6 down", 0, 0, 1, 6, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}},
    {"2 across, 5 down", 10, 20, 12, 25,
     {{10, 20}, {10, 21}, {11, 22}, {11, 23}, {12, 24}, {12, 25}}},
    {"2 across, 5 up",   10, 25, 12, 20,
     {{10, 25}, {10, 24}, {11, 23}, {11, 22}, {12, 21}, {12, 20}}},
    // Given right to left: drawn from (0, 5), error 1, -3, 3, -1, 5, 1.
    {"3 across, 5 up, given from the right", 3, 0, 0, 5,
     {{3, 0}, {2, 1}, {2, 2}, {1, 3}, {1, 4}, {0, 5}}},
    // At the last column, where a step right and back left passes the row end.
    {"1 across, 3 down at the last column", 318, 196, 319, 199,
     {{318, 196}, {318, 197}, {319, 198}, {319, 199}}},
};
// clang-format on

std::vector<Pixel> Sorted(std::vector<Pixel> pixels) {
  std::sort(pixels.begin(), pixels.end());
  return pixels;
}

TEST(SteepLines, PixelByPixelInBothDirections) {
  for (const SteepCase& c : kCases) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reversed ? ", endpoints swapped" : ""));
      std::vector<uint8_t> page(64000, 0);
      if (reversed) {
        DrawLine(c.x2, c.y2, c.x1, c.y1, 12, page.data());
      } else {
        DrawLine(c.x1, c.y1, c.x2, c.y2, 12, page.data());
      }
      std::vector<Pixel> set;
      for (int offset = 0; offset < 64000; ++offset) {
        if (page[offset] == 12) set.emplace_back(offset % 320, offset / 320);
      }
      EXPECT_EQ(Sorted(set), Sorted(c.pixels));
      // Nothing else is written.
      EXPECT_EQ(std::count(page.begin(), page.end(), 0), 64000 - static_cast<long>(set.size()));
    }
  }
}

}  // namespace
