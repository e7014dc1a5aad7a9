// Line pixels, the fast paths, the tie-break and the quad outline.
#include "screen/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "screen/pages.h"

namespace {

using Pixel = std::pair<int, int>;

// Turns page offsets back into (x, y), with 320 bytes to a row: offset 63999 is 63999 % 320 = 319
// and 63999 / 320 = 199, the bottom right corner.
std::vector<Pixel> SetPixels(const std::vector<uint8_t>& page, uint8_t colour) {
  std::vector<Pixel> pixels;
  for (int offset = 0; offset < 64000; ++offset) {
    if (page[offset] == colour) pixels.emplace_back(offset % 320, offset / 320);
  }
  // The scan finds pixels row by row, but pairs order by x first. Sorting lets the result be
  // compared with lists written in x, then y order.
  std::sort(pixels.begin(), pixels.end());
  return pixels;
}

// The pixels must be listed in sorted order, x first, because the test compares them as they
// stand.
struct LineCase {
  int16_t x1, y1, x2, y2;
  std::vector<Pixel> pixels;
};

TEST(LinesTest, PixelsOfShortLinesInBothDirections) {
  const std::vector<LineCase> cases = {
      {7, 9, 7, 9, {{7, 9}}},
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {0, 3, 1, 0, {{0, 2}, {0, 3}, {1, 0}, {1, 1}}},
      {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
      {0, 2, 2, 0, {{0, 2}, {1, 1}, {2, 0}}},
      {5, 3, 5, 0, {{5, 0}, {5, 1}, {5, 2}, {5, 3}}},
      {4, 6, 1, 6, {{1, 6}, {2, 6}, {3, 6}, {4, 6}}},
      // An error of exactly 0 steps in the minor direction.
      {10, 10, 14, 12, {{10, 10}, {11, 11}, {12, 11}, {13, 12}, {14, 12}}},
  };
  for (const LineCase& c : cases) {
    // Swapping the endpoints must not move a pixel. Ties show this best: for (10, 10) to (14, 12),
    // applying the same tie rule from the far end would give (13, 11) and (11, 10) instead of (13,
    // 12) and (11, 11).
    for (bool reversed : {false, true}) {
      std::vector<uint8_t> page(64000, 0);
      if (reversed) {
        DrawLine(c.x2, c.y2, c.x1, c.y1, 9, page.data());
      } else {
        DrawLine(c.x1, c.y1, c.x2, c.y2, 9, page.data());
      }
      EXPECT_EQ(SetPixels(page, 9), c.pixels)
          << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2 << (reversed ? " reversed" : "");
      // Counting the zeros catches a stray write in some other colour, which the search for colour
      // 9 would miss.
      EXPECT_EQ(SetPixels(page, 0).size(), 64000 - c.pixels.size());
    }
  }
}

TEST(LinesTest, LongLinesAcrossThePage) {
  std::vector<uint8_t> page(64000, 0);
  DrawLine(319, 199, 0, 199, 4, page.data());
  for (int x = 0; x < 320; ++x) EXPECT_EQ(page[199 * 320 + x], 4) << x;
  // The total shows that nothing spilled outside the row just checked.
  EXPECT_EQ(SetPixels(page, 4).size(), 320u);

  std::vector<uint8_t> column(64000, 0);
  DrawLine(319, 0, 319, 199, 5, column.data());
  for (int y = 0; y < 200; ++y) EXPECT_EQ(column[y * 320 + 319], 5) << y;
  EXPECT_EQ(SetPixels(column, 5).size(), 200u);

  // A steep line across the whole height: one pixel per row, x never
  // moving back, from corner to corner.
  std::vector<uint8_t> steep(64000, 0);
  DrawLine(0, 199, 37, 0, 6, steep.data());
  const std::vector<Pixel> pixels = SetPixels(steep, 6);
  // 199 rows apart and 37 columns across, so the rows decide the count: 200 pixels with both ends
  // included.
  ASSERT_EQ(pixels.size(), 200u);
  EXPECT_EQ(steep[199 * 320 + 0], 6);
  EXPECT_EQ(steep[0 * 320 + 37], 6);
  int previous_x = 0;
  // Goes from the bottom row up, the way the line was given, so x can be checked as never
  // decreasing.
  for (int y = 199; y >= 0; --y) {
    // An empty row leaves x_at at -1, so it fails the check against previous_x as well as the
    // count.
    int count = 0, x_at = -1;
    for (int x = 0; x < 320; ++x) {
      if (steep[y * 320 + x] == 6) ++count, x_at = x;
    }
    EXPECT_EQ(count, 1) << y;
    EXPECT_GE(x_at, previous_x);
    EXPECT_LE(x_at - previous_x, 1);
    previous_x = x_at;
  }
}

TEST(LinesTest, QuadOutlineOnTheWorkPage) {
  // The outline goes to the global WorkPage, which has to be allocated before it is cleared or
  // drawn on. The checks up to FreeWorkPage do not abort the test, so the page is released even
  // when one fails.
  AllocateWorkPage();
  ClearPage(0, WorkPage);
  // Four equal corners shrink the outline to a single pixel.
  DrawQuadOutline(50, 60, 50, 60, 50, 60, 50, 60, 7);
  std::vector<uint8_t> page(WorkPage, WorkPage + 64000);
  EXPECT_EQ(SetPixels(page, 7), (std::vector<Pixel>{{50, 60}}));

  ClearPage(0, WorkPage);
  // The rectangle is 4 by 3 pixels. Of its 12 pixels the two inside, (11, 11) and (12, 11), must
  // stay clear, which leaves the 10 listed.
  DrawQuadOutline(10, 10, 13, 10, 13, 12, 10, 12, 200);
  page.assign(WorkPage, WorkPage + 64000);
  EXPECT_EQ(SetPixels(page, 200), (std::vector<Pixel>{{10, 10},
                                                      {10, 11},
                                                      {10, 12},
                                                      {11, 10},
                                                      {11, 12},
                                                      {12, 10},
                                                      {12, 12},
                                                      {13, 10},
                                                      {13, 11},
                                                      {13, 12}}));
  FreeWorkPage();
}

}  // namespace
