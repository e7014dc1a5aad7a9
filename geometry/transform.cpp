// Fixed-point rotation and projection with truncating division, and the
// quicksort whose order for equal keys decides the wireframe's drawing order.
#include "geometry/transform.h"

#include <cmath>
#include <numbers>

uint16_t TrigScale = 128;
uint16_t ViewDistance = 200;
int16_t CosTable[256];
int16_t SinTable[256];
int16_t DepthKeys[kDepthEntries];
int16_t DepthOrder[kDepthEntries];

void InitTrigTables() {
  for (int k = 0; k < 256; ++k) {
    const double angle = (k * std::numbers::pi) / 128;
    // std::round takes halves away from zero.
    CosTable[k] = static_cast<int16_t>(std::round(-std::cos(angle) * TrigScale));
    SinTable[k] = static_cast<int16_t>(std::round(-std::sin(angle) * TrigScale));
  }
  for (int i = 0; i < kDepthEntries; ++i) {
    DepthKeys[i] = 0;
    DepthOrder[i] = 0;
  }
}

namespace {
// A product that wraps at 16 bits, as the 16-bit multiply leaves it.
int16_t Product16(int16_t a, int16_t b) { return static_cast<int16_t>(a * b); }
}  // namespace

void RotatePoint(int16_t& x, int16_t& y, int16_t& z, uint8_t angle_x, uint8_t angle_y,
                 uint8_t angle_z) {
  const int32_t k = TrigScale;
  const int16_t cx = CosTable[angle_x], sx = SinTable[angle_x];
  const int16_t cy = CosTable[angle_y], sy = SinTable[angle_y];
  const int16_t cz = CosTable[angle_z], sz = SinTable[angle_z];

  // About the y axis; the products and sums of this stage are 16-bit.
  const int32_t x1 = static_cast<int16_t>(Product16(cy, x) - Product16(sy, z)) / k;
  const int32_t z1 = static_cast<int16_t>(Product16(cy, z) + Product16(sy, x)) / k;
  // About the z axis, from the unchanged input y.
  const int32_t y2 = (Product16(cz, y) - sz * x1) / k;
  const int32_t x_out = (Product16(sz, y) + cz * x1) / k;
  // About the x axis.
  const int32_t y_out = (cx * y2 + sx * z1) / k;
  const int32_t z_out = (cx * z1 - sx * y2) / k;

  x = static_cast<int16_t>(x_out);
  y = static_cast<int16_t>(y_out);
  z = static_cast<int16_t>(z_out);
}

void ProjectPoint(int16_t& sx, int16_t& sy, int16_t x, int16_t y, int16_t z) {
  const int32_t d = ViewDistance;
  const int32_t divisor = z - d;
  if (divisor == 0) {
    sx = -1;
    sy = -1;
    return;
  }
  sx = static_cast<int16_t>((x * d) / divisor);
  sy = static_cast<int16_t>((y * d) / divisor);
}

bool IsBackFace(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3) {
  // Differences, products and their difference all wrap at 16 bits.
  const int16_t dx3 = static_cast<int16_t>(x3 - x1), dy2 = static_cast<int16_t>(y2 - y1);
  const int16_t dx2 = static_cast<int16_t>(x2 - x1), dy3 = static_cast<int16_t>(y3 - y1);
  const int16_t t = static_cast<int16_t>(Product16(dx3, dy2) - Product16(dx2, dy3));
  return t > 0;
}

void QuickSortRange(int16_t lo, int16_t hi) {
  int16_t i = lo;
  int16_t j = hi;
  const int16_t pivot = DepthKeys[(lo + hi) / 2];
  do {
    while (DepthKeys[i] < pivot) ++i;
    while (pivot < DepthKeys[j]) --j;
    if (i <= j) {
      const int16_t key = DepthKeys[i];
      DepthKeys[i] = DepthKeys[j];
      DepthKeys[j] = key;
      const int16_t item = DepthOrder[i];
      DepthOrder[i] = DepthOrder[j];
      DepthOrder[j] = item;
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) QuickSortRange(lo, j);
  if (i < hi) QuickSortRange(i, hi);
}

void SortByDepth(int16_t n) { QuickSortRange(1, n); }

void ResetGeometry() {
  TrigScale = 128;
  ViewDistance = 200;
  for (int k = 0; k < 256; ++k) {
    CosTable[k] = 0;
    SinTable[k] = 0;
  }
  for (int i = 0; i < kDepthEntries; ++i) {
    DepthKeys[i] = 0;
    DepthOrder[i] = 0;
  }
}
