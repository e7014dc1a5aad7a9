// The smoke filter pass and the smoke picture scene's still and 99 frames.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "images/pcx.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "scenes/smoke_picture.h"
#include "tests/test_support.h"

namespace {

std::vector<uint8_t> Area(uint8_t fill) { return std::vector<uint8_t>(kSmokeAreaBytes, fill); }
int Offset(int x, int y) { return y * kScreenWidth + x; }

// Both forms of the pass answer to every rule: the vectorised one the scene
// runs and the visit-by-visit one that other targets build.
struct PassForm {
  const char* name;
  void (*pass)(uint8_t* area);
};
void PrintTo(const PassForm& form, std::ostream* out) { *out << form.name; }
class SmokePassRules : public testing::TestWithParam<PassForm> {
 protected:
  void Pass(std::vector<uint8_t>& area) { GetParam().pass(area.data()); }
};
INSTANTIATE_TEST_SUITE_P(BothForms, SmokePassRules,
                         testing::Values(PassForm{"Vectorised", SmokePass},
                                         PassForm{"Portable", SmokePassPortable}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SmokePassRules, ZerosStayZero) {
  auto area = Area(0);
  Pass(area);
  EXPECT_EQ(area, Area(0));
}

// Four bytes summed, divided by 4, lowered by one unless zero; the visit
// reads neighbours one row down two left, one row down one right, and two
// rows down, all still unfiltered in the middle of the page.
TEST_P(SmokePassRules, SmallSumsAndTheFourNeighbours) {
  struct Case {
    uint8_t self, down_left, down_right, two_down, result;
  };
  const Case cases[] = {
      {0, 0, 0, 7, 0},           {1, 2, 2, 2, 0},    {2, 2, 2, 2, 1},  {8, 0, 0, 0, 1},
      {0, 8, 0, 0, 1},           {0, 0, 8, 0, 1},    {0, 0, 0, 8, 1},  {3, 0, 0, 0, 0},
      {255, 255, 255, 255, 254}, {0, 0, 0, 255, 62}, {11, 0, 0, 0, 1}, {12, 0, 0, 0, 2},
  };
  for (const Case& k : cases) {
    auto area = Area(0);
    const int o = Offset(100, 100);
    area[o] = k.self;
    area[o + 318] = k.down_left;
    area[o + 321] = k.down_right;
    area[o + 640] = k.two_down;
    Pass(area);
    EXPECT_EQ(area[o], k.result) << int(k.self) << " " << int(k.down_left) << " "
                                 << int(k.down_right) << " " << int(k.two_down);
  }
  for (int v = 1; v <= 255; ++v) {
    auto area = Area(static_cast<uint8_t>(v));
    Pass(area);
    ASSERT_EQ(area[Offset(100, 100)], v - 1) << v;
  }
}

// A page of 100s: one filtering leaves 99, the overlapping columns 230..269
// of every row are filtered twice (98), and the last two stretches wrap
// round onto offsets 0..333, filtering row 0 and the start of row 1 again
// with neighbours that this pass has already lowered.
TEST_P(SmokePassRules, AllHundredShowsDoubleColumnsAndTheWrap) {
  auto area = Area(100);
  Pass(area);
  for (int y = 2; y <= 199; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      ASSERT_EQ(area[Offset(x, y)], x >= 230 && x <= 269 ? 98 : 99) << x << "," << y;
  for (int x = 0; x < kScreenWidth; ++x) {
    const int row1 = x <= 13 ? 98 : (x >= 230 && x <= 269 ? 98 : 99);
    const int row0 = x <= 13 ? 97 : (x >= 229 && x <= 271 ? 97 : 98);
    EXPECT_EQ(area[Offset(x, 1)], row1) << "row 1, column " << x;
    EXPECT_EQ(area[Offset(x, 0)], row0) << "row 0, column " << x;
  }
}

TEST_P(SmokePassRules, WhatLeavesTheTopDoesNotComeBackFromBelow) {
  // A bright top and a black tail: the tail stays black, so nothing of the
  // top climbs into the bottom rows, pass after pass.
  auto area = Area(0);
  for (int x = 0; x < kScreenWidth * 3; ++x) area[x] = 200;
  for (int pass = 0; pass < 10; ++pass) Pass(area);
  for (int offset = kPageBytes; offset < kSmokeAreaBytes; ++offset) ASSERT_EQ(area[offset], 0);
  for (int y = 150; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(area[Offset(x, y)], 0) << x << "," << y;
}

TEST_P(SmokePassRules, OverlapColumnsAreFilteredTwiceWithUnchangedNeighbours) {
  // One bright pixel row: columns 229 and 270 are filtered once, 230..269 twice.
  auto area = Area(0);
  for (int x = 220; x < 280; ++x) {
    area[Offset(x, 50)] = 200;
    area[Offset(x, 51)] = 40;  // the neighbours one row down
    area[Offset(x, 52)] = 120;
  }
  Pass(area);
  // Once: (200 + 40 + 40 + 120) / 4 - 1 = 99; twice: (99 + 200) / 4 - 1 = 73.
  for (int x = 222; x <= 277; ++x)
    EXPECT_EQ(area[Offset(x, 50)], x >= 230 && x <= 269 ? 73 : 99) << x;
}

// The first offset where two areas differ, or -1.
int FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<int>(i);
  return -1;
}

// On any area, tail included, pass after pass, the two forms agree: the
// wrapped stretches, the visits past the page and the ends of the runs that
// are done one visit at a time come out the same.
TEST(SmokePass, BothFormsAgreeOnRandomAreas) {
  std::mt19937 random(20240601);
  for (int trial = 0; trial < 8; ++trial) {
    std::vector<uint8_t> area(kSmokeAreaBytes);
    // Small values keep half the areas from darkening to black at once.
    const unsigned top = trial % 2 ? 255 : 15;
    for (uint8_t& byte : area) byte = static_cast<uint8_t>(random() % (top + 1));
    std::vector<uint8_t> portable = area;
    for (int pass = 1; pass <= 3; ++pass) {
      SmokePass(area.data());
      SmokePassPortable(portable.data());
      ASSERT_EQ(FirstDifference(area, portable), -1) << "trial " << trial << ", pass " << pass;
    }
  }
}

TEST(SmokePass, BothFormsAgreeOnThe99PassesOfThePicture) {
  if (!std::filesystem::exists(std::string(CW_DATA_DIR) + "/cop_wl.pcx"))
    GTEST_SKIP() << "no data set in " << CW_DATA_DIR;
  StartCleanMachine();
  SetDataDirectory(CW_DATA_DIR);
  std::vector<uint8_t> area(kSmokeAreaBytes, 0);
  std::array<uint8_t, kPaletteBytes> palette{};
  ASSERT_EQ(LoadPcx("cop_wl.pcx", area.data(), palette.data()), 0);
  std::vector<uint8_t> portable = area;
  for (int pass = 1; pass <= 99; ++pass) {
    SmokePass(area.data());
    SmokePassPortable(portable.data());
    ASSERT_EQ(FirstDifference(area, portable), -1) << "pass " << pass;
  }
}

TEST(SmokePictureScene, StillForFiveSecondsThen99Frames) {
  if (!std::filesystem::exists(std::string(CW_DATA_DIR) + "/cop_wl.pcx"))
    GTEST_SKIP() << "no data set in " << CW_DATA_DIR;
  StartCleanMachine();
  SetDataDirectory(CW_DATA_DIR);
  std::vector<uint8_t> picture(kSmokeAreaBytes, 0);
  std::array<uint8_t, kPaletteBytes> palette{};
  ASSERT_EQ(LoadPcx("cop_wl.pcx", picture.data(), palette.data()), 0);

  std::vector<Shown>& shown = RecordShownPictures();
  SmokePictureScene();

  // 5000 ms hold 350 retraces at 70.086 Hz; the frames follow at 351..449.
  ASSERT_EQ(shown.size(), 449u);
  EXPECT_EQ(LastShownRetrace(), 449);
  for (size_t n = 0; n < shown.size(); ++n) {
    ASSERT_EQ(shown[n].mode, DisplayMode::kGraphics) << n;
    ASSERT_EQ(shown[n].dac, palette) << "palette changed at retrace " << n + 1;
  }
  for (size_t n = 0; n < 350; ++n)
    ASSERT_TRUE(std::equal(shown[n].pixels.begin(), shown[n].pixels.end(), picture.begin()))
        << "still picture missing at retrace " << n + 1;
  EXPECT_LT(RetraceStartNs(shown[349].retrace), 5'000'000'000);
  EXPECT_GE(RetraceStartNs(shown[350].retrace), 5'000'000'000);
  // Frame k is k passes over the picture, each shown at its own retrace.
  for (int k = 1; k <= 99; ++k) {
    SmokePass(picture.data());
    ASSERT_TRUE(
        std::equal(shown[349 + k].pixels.begin(), shown[349 + k].pixels.end(), picture.begin()))
        << "frame " << k;
  }
  // The page outlives the scene, holding the last frame.
  ASSERT_NE(SmokePage, nullptr);
  EXPECT_EQ(std::memcmp(SmokePage, picture.data(), kPageBytes), 0);
  ResetSmokePage();
}

}  // namespace
