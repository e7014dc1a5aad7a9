// The point cloud's depth shading: a point is drawn in colour 30 plus half
// its depth after the rotation, the half rounded down, so nearer points are
// brighter and the cloud spans colours 15 to 45.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "geometry/transform.h"
#include "platform/vga.h"
#include "scenes/point_cloud_title.h"
#include "screen/pages.h"
#include "tests/test_support.h"
#include "text/fonts.h"

namespace {

struct ShadingCase {
  const char* what;
  Point3D point;
  uint8_t angle_x, angle_y;
  uint8_t colour;
};

// Worked out by hand. A quarter turn about y (angle 64) brings x to the
// depth, a quarter turn about x brings -y there, a half turn about y turns
// z to -z. Every point lands on the depth axis, so it is drawn at the
// cloud's centre, (30, 100) in the first frame.
// clang-format off
const ShadingCase kCases[] = {
    {"unrotated, z 1",              {0, 0, 1},   0,  0,   30},
    {"unrotated, z -30",            {0, 0, -30}, 0,  0,   15},
    {"x 30 turned to depth 30",     {30, 0, 0},  0,  64,  45},
    {"x 29 turned to depth 29",     {29, 0, 0},  0,  64,  44},
    {"x -29 turned to depth -29",   {-29, 0, 0}, 0,  64,  15},
    {"y 1 turned to depth -1",      {0, 1, 0},   64, 0,   29},
    {"y 3 turned to depth -3",      {0, 3, 0},   64, 0,   28},
    {"y -2 turned to depth 2",      {0, -2, 0},  64, 0,   31},
    {"z 7 turned to depth -7",      {0, 0, 7},   0,  128, 26},
    {"z -30 turned to depth 30",    {0, 0, -30}, 0,  128, 45},
};
// clang-format on

TEST(PointCloudShading, ColourFollowsTheRotatedDepth) {
  StartCleanMachine();
  ResetGeometry();
  ResetPointCloud();
  InitTrigTables();
  SetGraphicsMode();
  std::array<Point3D, kCloudCapacity> store{};
  CloudPoints = store.data();
  AllocateWorkPage();
  std::array<uint8_t, 64000> title{};
  DrawText8x16(HeavyFont8x16, 60, 90, PString("COPPER WALRUSES!"), 55, title.data());
  for (const ShadingCase& c : kCases) {
    SCOPED_TRACE(c.what);
    CloudPoints[0] = c.point;
    CloudPointCount = 1;
    StartPointCloudAnimation();
    CloudAnimation.angle_x = c.angle_x;
    CloudAnimation.angle_y = c.angle_y;
    DrawPointCloudFrame();
    // On the screen: the title and the one point, in its colour.
    std::array<uint8_t, 64000> expected = title;
    expected[100 * 320 + 30] = c.colour;
    int differences = 0;
    for (int offset = 0; offset < 64000; ++offset)
      differences += VisibleScreen[offset] != expected[offset];
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(VisibleScreen[100 * 320 + 30], c.colour);
  }
  FreeWorkPage();
  ResetPointCloud();
}

}  // namespace
