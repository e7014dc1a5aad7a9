// The trig tables, fixed-point rotation, projection, back-face test and the
// depth sort, case by case.
#include <gtest/gtest.h>

#include <vector>

#include "geometry/transform.h"

namespace {

class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGeometry();
    InitTrigTables();
  }
};

TEST_F(GeometryTest, TablesHoldNegatedCosineAndSine) {
  struct Row {
    int k;
    int16_t value;
  };
  for (const Row& row : std::vector<Row>{
           {0, -128}, {32, -91}, {64, 0}, {96, 91}, {128, 128}, {192, 0}, {255, -128}}) {
    EXPECT_EQ(CosTable[row.k], row.value) << "cos " << row.k;
  }
  for (const Row& row :
       std::vector<Row>{{0, 0}, {1, -3}, {32, -91}, {64, -128}, {128, 0}, {192, 128}, {255, 3}}) {
    EXPECT_EQ(SinTable[row.k], row.value) << "sin " << row.k;
  }
  // A quarter turn on shifts cosine into sine: -cos(a - pi/2) = -sin(a).
  for (int k = 0; k < 256; ++k) EXPECT_EQ(SinTable[k], CosTable[(k + 192) % 256]) << k;
}

TEST_F(GeometryTest, InitClearsTheSortArrays) {
  DepthKeys[7] = 5;
  DepthOrder[100] = 3;
  InitTrigTables();
  for (int i = 0; i < kDepthEntries; ++i) {
    EXPECT_EQ(DepthKeys[i], 0);
    EXPECT_EQ(DepthOrder[i], 0);
  }
}

struct RotationCase {
  Point3D in;
  uint8_t angle_x, angle_y, angle_z;
  Point3D out;
};

void ExpectRotation(const RotationCase& c) {
  int16_t x = c.in.x, y = c.in.y, z = c.in.z;
  RotatePoint(x, y, z, c.angle_x, c.angle_y, c.angle_z);
  EXPECT_EQ(x, c.out.x) << c.in.x << "," << c.in.y << "," << c.in.z << " @ " << int{c.angle_x}
                        << "," << int{c.angle_y} << "," << int{c.angle_z};
  EXPECT_EQ(y, c.out.y) << c.in.x << "," << c.in.y << "," << c.in.z;
  EXPECT_EQ(z, c.out.z) << c.in.x << "," << c.in.y << "," << c.in.z;
}

TEST_F(GeometryTest, RotationsAndTruncation) {
  const std::vector<RotationCase> cases = {
      {{10, 20, 30}, 0, 0, 0, {10, 20, 30}},
      {{10, 20, 30}, 128, 0, 0, {10, -20, -30}},
      {{10, 20, 30}, 0, 128, 0, {-10, 20, -30}},
      {{10, 20, 30}, 0, 0, 128, {-10, -20, 30}},
      {{100, 0, 0}, 0, 0, 64, {0, 100, 0}},
      {{0, 100, 0}, 64, 0, 0, {0, 0, -100}},
      {{1, 0, 0}, 0, 64, 0, {0, 0, 1}},
      // Division truncates toward zero: a shift would give z = 1 here.
      {{3, 0, 0}, 0, 1, 0, {3, 0, 0}},
      {{100, 0, 0}, 0, 1, 0, {100, 0, 2}},
      {{0, 0, 100}, 32, 0, 0, {0, 71, 71}},
      {{-20, -30, 20}, 0, 128, 0, {20, -30, -20}},
  };
  for (const RotationCase& c : cases) ExpectRotation(c);
}

// Coordinates far outside the scenes' range, where each 16-bit step wraps:
// -128 * 300 = -38400 keeps 27136, and 27136 div 128 = 212.
TEST_F(GeometryTest, RotationWrapsEachProductAndFirstStageSumAtSixteenBits) {
  const std::vector<RotationCase> cases = {
      // cY*x: x1 = 212, then x = -128*212 div 128.
      {{300, 0, 0}, 0, 0, 0, {-212, 0, 0}},
      // cY*z: z1 = 212, then z = -128*212 div 128.
      {{0, 0, 300}, 0, 0, 0, {0, 0, -212}},
      // sY*x at angleY 64 (cY 0, sY -128): z1 = 212, z = -212.
      {{300, 0, 0}, 0, 64, 0, {0, 0, -212}},
      // sY*z at angleY 64: x1 = -27136 div 128 = -212, x = 212.
      {{0, 0, 300}, 0, 64, 0, {212, 0, 0}},
      // cZ*y: y2 = 212, then y = -128*212 div 128.
      {{0, 300, 0}, 0, 0, 0, {0, -212, 0}},
      // sZ*y at angleZ 64 (cZ 0, sZ -128): x = 27136 div 128.
      {{0, 300, 0}, 0, 0, 64, {212, 0, 0}},
      // The x1 sum at angleY 32 (cY = sY = -91): -18200 - 18200 = -36400
      // keeps 29136, x1 = 227 (not -284), x = -227.
      {{200, 0, -200}, 0, 32, 0, {-227, 0, 0}},
      // The z1 sum: -18200 + -18200 keeps 29136, z1 = 227, z = -227.
      {{200, 0, 200}, 0, 32, 0, {0, 0, -227}},
  };
  for (const RotationCase& c : cases) ExpectRotation(c);
}

TEST_F(GeometryTest, Projections) {
  struct Case {
    Point3D in;
    int16_t sx, sy;
  };
  const std::vector<Case> cases = {
      {{20, -30, -20}, -18, 27}, {{10, 10, 100}, -20, -20}, {{10, -10, 250}, 40, -40},
      {{17, -5, 200}, -1, -1},   {{0, 0, 200}, -1, -1},     {{0, 0, -77}, 0, 0},
      {{0, 0, 199}, 0, 0},       {{0, 0, 201}, 0, 0},       {{-3, 7, 0}, 3, -7},
  };
  for (const Case& c : cases) {
    int16_t sx = 99, sy = 99;
    ProjectPoint(sx, sy, c.in.x, c.in.y, c.in.z);
    EXPECT_EQ(sx, c.sx) << c.in.x << "," << c.in.y << "," << c.in.z;
    EXPECT_EQ(sy, c.sy) << c.in.x << "," << c.in.y << "," << c.in.z;
  }
}

TEST_F(GeometryTest, BackFaces) {
  EXPECT_FALSE(IsBackFace(0, 0, 10, 0, 0, 10));  // clockwise on the screen
  EXPECT_TRUE(IsBackFace(0, 0, 0, 10, 10, 0));   // counter-clockwise
  EXPECT_FALSE(IsBackFace(0, 0, 5, 5, 10, 10));  // on one line
  EXPECT_FALSE(IsBackFace(3, 3, 3, 3, 3, 3));
  // Corners at the ends of the 16-bit range: each difference of 65534
  // keeps -2, so the orientation is that of the small cases above.
  EXPECT_FALSE(IsBackFace(-32767, -32767, 32767, -32767, -32767, 32767));
  EXPECT_TRUE(IsBackFace(-32767, -32767, -32767, 32767, 32767, -32767));
  // 200 * 200 = 40000 keeps -25536: a product past 16 bits turns T negative.
  EXPECT_FALSE(IsBackFace(0, 0, 0, 200, 200, 0));
}

struct SortCase {
  std::vector<int16_t> keys;
  std::vector<int16_t> sorted_keys;
  std::vector<int16_t> items;
};

TEST_F(GeometryTest, SortOrderForEqualKeysFollowsTheQuicksort) {
  const std::vector<SortCase> cases = {
      {{2, 2, 2}, {2, 2, 2}, {3, 2, 1}},
      {{5, 3, 5, 1, 3}, {1, 3, 3, 5, 5}, {4, 2, 5, 1, 3}},
      {{-30, -30, 0, 0, 30, 30, 0, 0, 0, 0},
       {-30, -30, 0, 0, 0, 0, 0, 0, 30, 30},
       {2, 1, 9, 7, 8, 3, 4, 10, 5, 6}},
      {{42}, {42}, {1}},
      {{-1, 32767, -32768, 0}, {-32768, -1, 0, 32767}, {3, 1, 4, 2}},
  };
  for (const SortCase& c : cases) {
    const int16_t n = static_cast<int16_t>(c.keys.size());
    DepthKeys[0] = 111;
    DepthOrder[0] = 222;
    for (int16_t i = 1; i <= n; ++i) {
      DepthKeys[i] = c.keys[i - 1];
      DepthOrder[i] = i;
    }
    DepthKeys[n + 1] = -999;  // past the range: must stay where it is
    SortByDepth(n);
    for (int16_t i = 1; i <= n; ++i) {
      EXPECT_EQ(DepthKeys[i], c.sorted_keys[i - 1]) << "n " << n << " entry " << i;
      EXPECT_EQ(DepthOrder[i], c.items[i - 1]) << "n " << n << " entry " << i;
    }
    EXPECT_EQ(DepthKeys[0], 111);
    EXPECT_EQ(DepthOrder[0], 222);
    EXPECT_EQ(DepthKeys[n + 1], -999);
  }
}

TEST_F(GeometryTest, SortOfAHundredKeysIsAscendingAndKeepsItemsWithKeys) {
  for (int16_t i = 1; i <= 100; ++i) {
    DepthKeys[i] = static_cast<int16_t>((i * 37) % 23 - 11);
    DepthOrder[i] = i;
  }
  SortByDepth(100);
  std::vector<bool> seen(101, false);
  for (int16_t i = 1; i <= 100; ++i) {
    if (i > 1) {
      EXPECT_LE(DepthKeys[i - 1], DepthKeys[i]);
    }
    const int16_t item = DepthOrder[i];
    ASSERT_GE(item, 1);
    ASSERT_LE(item, 100);
    EXPECT_FALSE(seen[item]);
    seen[item] = true;
    EXPECT_EQ(DepthKeys[i], (item * 37) % 23 - 11) << "item " << item;
  }
}

}  // namespace
