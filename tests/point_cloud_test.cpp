// The point cloud: its points and ramp, the point-by-point erase and draw,
// the drifting offset, the darkening, and the scene run on the virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/transform.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "scenes/point_cloud_title.h"
#include "screen/pages.h"
#include "tests/test_support.h"
#include "text/fonts.h"

namespace {

// Builds the point cloud, steps its animation frame by frame and compares positions, pixels and
// palette with values worked out beforehand. The tests work on the program's global cloud,
// animation, work page and palette; the fixture resets these and lends its own array as the point
// store. A frame is a draw followed by an advance, after the work page is allocated and the
// animation started. The last tests run the whole scene and the animation on the virtual clock,
// and compare the scene's retraces with frames made by hand.
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Returns a copy, so a colour taken before the darkening can be compared with the register
// afterwards.
Rgb Dac(int index) {
  const uint8_t* dac = DacRegisters();
  return {dac[3 * index], dac[3 * index + 1], dac[3 * index + 2]};
}

// The page as it looks with no points on it: the title in colour 55 on zeros, its corner at x 60,
// y 90.
std::vector<uint8_t> TitleOnly() {
  std::vector<uint8_t> page(64000, 0);
  DrawText8x16(HeavyFont8x16, 60, 90, PString("COPPER WALRUSES!"), 55, page.data());
  return page;
}

class PointCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCleanMachine();
    ResetGeometry();
    ResetPointCloud();
    InitTrigTables();
    SetGraphicsMode();
    CloudPoints = store_.data();
  }
  // Runs while store_ still exists, since the fixture's members are destroyed only after TearDown.
  void TearDown() override { ResetPointCloud(); }

  std::array<Point3D, kCloudCapacity> store_{};
};

TEST_F(PointCloudTest, CloudHas242PointsInRings) {
  GeneratePointCloud();
  ASSERT_EQ(CloudPointCount, 242);
  // The second ring is the first one turned about the y axis: y stays the same while x shrinks and
  // z grows, as from (30, 3, 0) to (29, 3, 9).
  const std::vector<std::array<int16_t, 3>> first_ring = {
      {0, 0, 0},   {3, 8, 0},    {9, 13, 0},   {18, 14, 0}, {26, 10, 0}, {30, 3, 0},
      {28, -6, 0}, {23, -12, 0}, {15, -14, 0}, {6, -12, 0}, {1, -5, 0}};
  const std::vector<std::array<int16_t, 3>> second_ring = {
      {0, 0, 0},   {3, 8, 1},    {9, 13, 3},   {17, 14, 5}, {25, 10, 8}, {29, 3, 9},
      {27, -6, 8}, {22, -12, 7}, {14, -14, 4}, {6, -12, 2}, {1, -5, 0}};
  for (int i = 0; i < 11; ++i) {
    const Point3D& a = CloudPoints[i];
    EXPECT_EQ((std::array<int16_t, 3>{a.x, a.y, a.z}), first_ring[i]) << "point " << i + 1;
    const Point3D& b = CloudPoints[11 + i];
    EXPECT_EQ((std::array<int16_t, 3>{b.x, b.y, b.z}), second_ring[i]) << "point " << i + 12;
  }
  int at_origin = 0;
  for (int i = 0; i < CloudPointCount; ++i) {
    const Point3D& p = CloudPoints[i];
    // Each ring of 11 begins at the origin. 242 / 11 = 22 rings, so the count of 22 below also
    // proves that no other point lies there.
    if (i % 11 == 0) {
      EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0) << "ring start " << i;
    }
    if (p.x == 0 && p.y == 0 && p.z == 0) ++at_origin;
    EXPECT_LE(std::abs(p.x), 30);
    EXPECT_LE(std::abs(p.z), 30);
    EXPECT_LE(std::abs(p.y), 14);
  }
  EXPECT_EQ(at_origin, 22);
}

TEST_F(PointCloudTest, RampWrapsBlueToSixBitsAndLeavesTheRestDefault) {
  GeneratePointCloud();
  EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kGraphics);
  // These values fit red and green = 10 + index / 4 and blue = 15 + index / 2, halves dropped.
  // Blue reaches 63 at entry 97; entry 98 would be 64, which six bits store as 0, and entry 128
  // would be 79, stored as 15.
  EXPECT_EQ(Dac(1), (Rgb{10, 10, 15}));
  EXPECT_EQ(Dac(30), (Rgb{17, 17, 30}));
  EXPECT_EQ(Dac(55), (Rgb{23, 23, 42}));
  EXPECT_EQ(Dac(97), (Rgb{34, 34, 63}));
  EXPECT_EQ(Dac(98), (Rgb{34, 34, 0}));
  EXPECT_EQ(Dac(128), (Rgb{42, 42, 15}));
  for (int index : {0, 129, 200, 255}) {
    EXPECT_EQ(Dac(index), (Rgb{kVgaDefaultPalette[3 * index], kVgaDefaultPalette[3 * index + 1],
                               kVgaDefaultPalette[3 * index + 2]}))
        << index;
  }
}

TEST_F(PointCloudTest, TheStoreEndsTheProgramWhenFull) {
  // Finer steps would give 32 rings of 16 points: the 250th ends it.
  try {
    // 32 rings of 16 would be 512 points. The 250th falls in the sixteenth ring, as fifteen full
    // rings hold 240.
    BuildCloudRings(0.2);
    FAIL() << "no end of program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 1);
  }
}

TEST_F(PointCloudTest, FirstFrameIsUnrotated) {
  GeneratePointCloud();
  AllocateWorkPage();
  StartPointCloudAnimation();
  DrawPointCloudFrame();
  // Point 2 is (3, 8, 0) and the centre is (30, 100). Both axes are mirrored on the screen, so it
  // lands at 30 - 3 and 100 - 8.
  EXPECT_EQ(CloudAnimation.screen_x[1], 27);
  EXPECT_EQ(CloudAnimation.screen_y[1], 92);
  EXPECT_EQ(WorkPage[92 * 320 + 27], 30);
  for (int i = 0; i < CloudPointCount; i += 11) {
    EXPECT_EQ(CloudAnimation.screen_x[i], 30) << i;
    EXPECT_EQ(CloudAnimation.screen_y[i], 100) << i;
  }
  EXPECT_EQ(WorkPage[100 * 320 + 30], 30);
  // Point 6 of ring 2, (29, 3, 9), is nearer and brighter: 30 + 9/2.
  int16_t sx, sy;
  // ProjectPoint gives offsets from the centre, so the first frame's centre is added to find the
  // pixel.
  ProjectPoint(sx, sy, 29, 3, 9);
  EXPECT_EQ(WorkPage[(sy + 100) * 320 + sx + 30], 34);
  // A frame ends with the work page copied whole to the screen.
  EXPECT_EQ(std::memcmp(VisibleScreen, WorkPage, 64000), 0);
}

TEST_F(PointCloudTest, EachPointErasesItsOldPixelJustBeforeItIsDrawn) {
  AllocateWorkPage();
  // The origin stays at the centre, which drifts from x 30 to x 32; the
  // second point sat at x 32 in the first frame.
  const std::array<Point3D, 2> origin_first = {Point3D{0, 0, 0}, Point3D{-2, 0, 0}};
  const std::array<Point3D, 2> origin_last = {Point3D{-2, 0, 0}, Point3D{0, 0, 0}};
  for (const auto& points : {origin_first, origin_last}) {
    for (int i = 0; i < 2; ++i) CloudPoints[i] = points[i];
    CloudPointCount = 2;
    StartPointCloudAnimation();
    DrawPointCloudFrame();
    EXPECT_EQ(WorkPage[100 * 320 + 32], 30);
    AdvancePointCloud();
    DrawPointCloudFrame();
    // In the second frame the origin moves to x 32 while the other point erases its old pixel,
    // also x 32. Whichever of the two comes later in the store decides what is left there.
    const bool origin_drawn_first = points[0].x == 0;
    // Drawn first, the origin is wiped by the second point's erase.
    EXPECT_EQ(WorkPage[100 * 320 + 32], origin_drawn_first ? 0 : 30);
    EXPECT_EQ(WorkPage[100 * 320 + 30], 0);
  }
}

TEST_F(PointCloudTest, PointsOffThePageAreNeitherDrawnNorErased) {
  AllocateWorkPage();
  CloudPoints[0] = {-30, 0, 0};
  CloudPointCount = 1;
  StartPointCloudAnimation();
  CloudAnimation.x_offset = 300;  // the point lands at x 330
  // Where a position past the right edge would fall on the next row.
  PutPixel(10, 101, 77, WorkPage);
  DrawPointCloudFrame();
  std::vector<uint8_t> expected = TitleOnly();
  // Row 100 at x 330 and row 101 at x 10 are the same offset, 32330. The marker there must survive
  // a missing bounds check on the draw now, and on the erase in the next frame.
  expected[101 * 320 + 10] = 77;
  EXPECT_EQ(std::memcmp(WorkPage, expected.data(), 64000), 0);
  AdvancePointCloud();
  DrawPointCloudFrame();
  EXPECT_EQ(WorkPage[101 * 320 + 10], 77);
}

TEST_F(PointCloudTest, OffsetBouncesAndThePaletteDarkensFromFrame229) {
  GeneratePointCloud();
  AllocateWorkPage();
  StartPointCloudAnimation();
  // Indexed by frame number from 1, so 291 frames need 292 places.
  std::vector<int> offsets(292, 0);
  const Rgb entry_97 = Dac(97);
  int frame = 1;
  for (;; ++frame) {
    // Stops a run that never reports its end before it writes past the offsets.
    ASSERT_LE(frame, 291);
    // Taken before the advance, which already moves the offset for the next frame.
    offsets[frame] = CloudAnimation.x_offset;
    DrawPointCloudFrame();
    const bool done = AdvancePointCloud();
    // Darkening starts after frame 229.
    if (frame == 228) {
      EXPECT_EQ(Dac(97), entry_97);
    }
    if (frame == 229) {
      EXPECT_EQ(Dac(97), (Rgb{33, 33, 62}));
    }
    if (done) break;
  }
  EXPECT_EQ(frame, 291);
  // The offset moves 2 a frame: 30 + 2 * 131 = 292 at frame 132, then back down to 28 at frame
  // 264, then up again to 28 + 2 * 27 = 82 at frame 291.
  const std::vector<std::pair<int, int>> expected = {{1, 30},    {2, 32},    {3, 34},   {131, 290},
                                                     {132, 292}, {133, 290}, {263, 30}, {264, 28},
                                                     {265, 30},  {291, 82}};
  for (const auto& [f, x] : expected) EXPECT_EQ(offsets[f], x) << "frame " << f;
  // Frames 229 to 291 make 63 darkening steps, just enough to bring the highest six-bit value to
  // 0.
  for (int index = 0; index < 256; ++index) EXPECT_EQ(Dac(index), (Rgb{0, 0, 0})) << index;
}

// What each retrace shows: the screen bytes and the 768 palette values.
std::vector<std::string> shown;
void RecordShown(int64_t) {
  std::string picture(reinterpret_cast<const char*>(VisibleScreen), 64000);
  picture.append(reinterpret_cast<const char*>(DacRegisters()), 768);
  // The mode letter makes a picture shown after an early switch to text differ from the expected
  // frame.
  picture.push_back(CurrentDisplayMode() == DisplayMode::kGraphics ? 'g' : 't');
  shown.push_back(std::move(picture));
}

TEST_F(PointCloudTest, SceneShowsEveryFrameOncePerRetraceThenTextMode) {
  // The frames as the frame functions make them, without any waiting.
  GeneratePointCloud();
  AllocateWorkPage();
  StartPointCloudAnimation();
  std::vector<std::string> frames;
  bool done = false;
  while (!done) {
    DrawPointCloudFrame();
    done = AdvancePointCloud();
    // A frame is shown with its darkening step applied.
    std::string picture(reinterpret_cast<const char*>(VisibleScreen), 64000);
    picture.append(reinterpret_cast<const char*>(DacRegisters()), 768);
    picture.push_back('g');
    frames.push_back(std::move(picture));
  }
  ASSERT_EQ(frames.size(), 291u);

  // The expected frames are kept as copies, so the machine can be wiped and the real scene run
  // from the start.
  StartCleanMachine();
  ResetPointCloud();
  InitTrigTables();
  SetGraphicsMode();
  shown.clear();
  AddRetraceHook(RecordShown);
  const int64_t first_retrace = LastShownRetrace();
  PointCloudTitleScene();
  // Counted from the value before the scene: one retrace for each frame, with none left over.
  EXPECT_EQ(LastShownRetrace() - first_retrace, 291);
  ASSERT_EQ(shown.size(), 291u);
  const std::vector<uint8_t> title = TitleOnly();
  for (std::size_t k = 0; k < shown.size(); ++k) {
    EXPECT_TRUE(shown[k] == frames[k]) << "retrace " << k + 1;
    for (int offset = 0; offset < 64000; ++offset) {
      // Points cross the title, yet neither their pixels nor their erases may damage it in any
      // shown frame. One failure per retrace is reported.
      if (title[offset] == 55 && static_cast<uint8_t>(shown[k][offset]) != 55) {
        ADD_FAILURE() << "title pixel " << offset << " missing at retrace " << k + 1;
        break;
      }
    }
  }
  // Frames up to 228 are shown undarkened, frame f from 229 on after f - 228
  // steps (entry 97's blue 63 runs down to 0), so the 291st is all black.
  for (int f = 1; f <= 291; ++f) {
    const int blue = f <= 228 ? 63 : 63 - (f - 228);
    EXPECT_EQ(static_cast<uint8_t>(shown[f - 1][64000 + 3 * 97 + 2]), blue) << "frame " << f;
  }
  for (int i = 0; i < 768; ++i) ASSERT_EQ(shown.back()[64000 + i], 0) << i;
  EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kText);
  // The scene must leave both global pointers null when it returns.
  EXPECT_EQ(WorkPage, nullptr);
  EXPECT_EQ(CloudPoints, nullptr);
}

TEST_F(PointCloudTest, AnimationLeavesThePaletteBlack) {
  GeneratePointCloud();
  AllocateWorkPage();
  const int64_t first_retrace = LastShownRetrace();
  // Called without StartPointCloudAnimation, so it has to set up the animation itself.
  AnimatePointCloud();
  EXPECT_EQ(LastShownRetrace() - first_retrace, 291);
  for (int index = 0; index < 256; ++index) EXPECT_EQ(Dac(index), (Rgb{0, 0, 0})) << index;
}

}  // namespace
