// The zoom scaler's sampling and the zooming word scene's 328 frames.
#include "scenes/zoom_word.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "images/raw_images.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "scenes/spot_light.h"
#include "tests/test_support.h"

namespace {

constexpr uint8_t kUntouched = 255;

// A page to scale into, preset to a colour the test pictures never use.
struct ScaleFixture : ::testing::Test {
  std::vector<uint8_t> page = std::vector<uint8_t>(kPageBytes, kUntouched);
  void SetUp() override { ZoomPage = page.data(); }
  void TearDown() override { ZoomPage = nullptr; }
  uint8_t At(int x, int y) const { return page[y * kScreenWidth + x]; }
};

// Each pixel names its source column (1..158) or its source row (1..88).
void FillByColumn() {
  for (int r = 0; r < kZoomHeight; ++r)
    for (int c = 0; c < kZoomWidth; ++c)
      ZoomPicture[r * kZoomWidth + c] = static_cast<uint8_t>(c + 1);
}
void FillByRow() {
  for (int r = 0; r < kZoomHeight; ++r)
    for (int c = 0; c < kZoomWidth; ++c)
      ZoomPicture[r * kZoomWidth + c] = static_cast<uint8_t>(r + 1);
}

TEST_F(ScaleFixture, FullSizeIsAnExactCopy) {
  for (int i = 0; i < kZoomWidth * kZoomHeight; ++i)
    ZoomPicture[i] = static_cast<uint8_t>(1 + i % 251);
  ScalePicture(3, 5, 158, 88);
  for (int r = 0; r < kZoomHeight; ++r)
    for (int c = 0; c < kZoomWidth; ++c)
      ASSERT_EQ(At(3 + c, 5 + r), ZoomPicture[r * kZoomWidth + c]) << c << "," << r;
}

TEST_F(ScaleFixture, HalfWidthTakesTheOddColumns) {
  FillByColumn();
  ScalePicture(0, 0, 79, 44);
  for (int j = 0; j < 79; ++j) EXPECT_EQ(At(j, 0), 2 * j + 2) << j;  // columns 1, 3, ..., 157
  FillByRow();
  ScalePicture(0, 0, 79, 44);
  for (int i = 0; i < 44; ++i) EXPECT_EQ(At(0, i), 2 * i + 2) << i;  // rows 1, 3, ..., 87
}

// Every size the scaler may be given: the copy fills exactly its rectangle,
// each sample is the source pixel under the right/lower end of its span
// (within half a pixel; exact ties may go either way), and the last column
// and row always come from source column 157 and row 87.
TEST_F(ScaleFixture, EverySizeSamplesTheEndOfEachSpan) {
  struct Case {
    uint16_t x, y, w, h;
  };
  std::vector<Case> cases = {{120, 90, 50, 35}, {120, 90, 51, 36},  {100, 70, 91, 76},
                             {100, 29, 91, 76}, {100, 110, 91, 76}, {0, 0, 315, 175},
                             {0, 0, 1, 1},      {200, 150, 52, 40}, {5, 0, 315, 1}};
  for (uint16_t w = 1; w <= 315; w += 7)
    cases.push_back({0, 0, w, static_cast<uint16_t>(1 + w % 175)});
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " at " << k.x << "," << k.y);
    for (int pass = 0; pass < 2; ++pass) {
      pass == 0 ? FillByColumn() : FillByRow();
      std::fill(page.begin(), page.end(), kUntouched);
      ScalePicture(k.x, k.y, k.w, k.h);
      const int span = pass == 0 ? kZoomWidth : kZoomHeight;
      const int size = pass == 0 ? k.w : k.h;
      for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
          const bool inside = x >= k.x && x < k.x + k.w && y >= k.y && y < k.y + k.h;
          const uint8_t got = At(x, y);
          if (!inside) {
            ASSERT_EQ(got, kUntouched) << "written outside at " << x << "," << y;
            continue;
          }
          const int n = pass == 0 ? x - k.x + 1 : y - k.y + 1;  // 1-based step
          const double exact_end = double(n) * span / size;
          ASSERT_LE(std::fabs(got - exact_end), 0.5 + 1e-9) << x << "," << y;
          if (n == size) {
            ASSERT_EQ(got, span) << "last sample";
          }
        }
      }
    }
  }
}

TEST_F(ScaleFixture, ColourZeroIsTransparent) {
  for (int r = 0; r < kZoomHeight; ++r)
    for (int c = 0; c < kZoomWidth; ++c) ZoomPicture[r * kZoomWidth + c] = (r + c) % 2 ? 0 : 9;
  std::fill(page.begin(), page.end(), 77);
  ScalePicture(10, 10, 158, 88);
  for (int r = 0; r < kZoomHeight; ++r)
    for (int c = 0; c < kZoomWidth; ++c) ASSERT_EQ(At(10 + c, 10 + r), (r + c) % 2 ? 77 : 9);
}

// The zoom step and vertical position of every frame, in order.
std::vector<std::pair<int, int>> ZoomSchedule() {
  std::vector<std::pair<int, int>> frames;
  for (int pass = 0; pass < 2; ++pass) {
    for (int z = 1; z <= 41; ++z) frames.push_back({z, 90});
    for (int z = 40; z >= 0; --z) frames.push_back({z, 90});
  }
  for (int z = 1; z <= 41; ++z) frames.push_back({z, 90 + z});
  for (int z = 40; z >= 0; --z) frames.push_back({z, 90 + z});
  for (int z = 1; z <= 41; ++z) frames.push_back({z, 90 - z});
  for (int z = 40; z >= 0; --z) frames.push_back({z, 90 - z});
  return frames;
}

TEST(ZoomWordScene, ShowsEachOf328FramesForOneRetrace) {
  if (!std::filesystem::exists(std::string(CW_DATA_DIR) + "/slevor.sci"))
    GTEST_SKIP() << "no data set in " << CW_DATA_DIR;
  StartCleanMachine();
  SetDataDirectory(CW_DATA_DIR);
  std::vector<Shown>& shown = RecordShownPictures();
  ZoomWordScene();

  const auto schedule = ZoomSchedule();
  ASSERT_EQ(schedule.size(), 328u);
  ASSERT_EQ(shown.size(), 328u);
  EXPECT_EQ(LastShownRetrace(), 328);
  EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kText);
  EXPECT_EQ(CurrentTextAttribute(), NormalAttribute);
  EXPECT_EQ(ZoomPage, nullptr);

  // The caption: "EN SLEV" cells of the strip, at column 224, row 169.
  const char* caption = "EN SLEV";
  for (size_t n = 0; n < schedule.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    const auto [z, p] = schedule[n];
    const Shown& s = shown[n];
    ASSERT_EQ(s.mode, DisplayMode::kGraphics);
    const uint8_t* c0 = &s.dac[0];
    ASSERT_EQ(std::vector<uint8_t>(c0, c0 + 3), (std::vector<uint8_t>{35, 0, 29}));
    ASSERT_EQ(std::vector<uint8_t>(c0 + 45, c0 + 48), (std::vector<uint8_t>{63, 63, 63}));
    ASSERT_EQ(std::vector<uint8_t>(c0 + 54, c0 + 57), (std::vector<uint8_t>{52, 52, 52}));
    if (n > 0) {
      ASSERT_NE(s.pixels, shown[n - 1].pixels) << "frame shown twice";
    }
    for (int k = 0; k < 7; ++k) {
      const int cell = caption[k] == ' ' ? 28 : caption[k] - 'A';
      for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 11; ++c)
          ASSERT_EQ(s.pixels[(169 + r) * kScreenWidth + 224 + 11 * k + c],
                    ZoomStripFont[r * kScreenWidth + 11 * cell + c]);
    }
    // Away from the caption, only the scaled copy's rectangle holds colour.
    const int left = 120 - z / 2, top = p - z / 2, w = z + 50, h = z + 35;
    int inked = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (y >= 169 && y < 180 && x >= 224 && x < 224 + 77) continue;
        if (s.pixels[y * kScreenWidth + x] == 0) continue;
        ASSERT_TRUE(x >= left && x < left + w && y >= top && y < top + h) << x << "," << y;
        ++inked;
      }
    }
    ASSERT_GT(inked, w * h / 8);
  }

  // At z = 41, p = 90 the copy is 91x76 at (100, 70) on the purple page.
  std::vector<uint8_t> page(kPageBytes, 0);
  ZoomPage = page.data();
  ScalePicture(100, 70, 91, 76);
  ZoomPage = nullptr;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      ASSERT_EQ(shown[40].pixels[y * kScreenWidth + x], page[y * kScreenWidth + x])
          << x << "," << y;
}

// The scenes' own pages are null once their blocks are freed, when the
// scene comes to its end and when the program ends in the middle of it.
uint8_t* const* watched_page = nullptr;
bool page_seen = false;
int64_t end_at_retrace = -1;
void WatchPage(int64_t retrace) {
  if (*watched_page) page_seen = true;
  if (retrace == end_at_retrace) EndProgram(0);
}

TEST(ScenePages, AreNullOnceTheSceneIsOverHoweverItEnds) {
  if (!std::filesystem::exists(std::string(CW_DATA_DIR) + "/light.sci"))
    GTEST_SKIP() << "no data set in " << CW_DATA_DIR;
  const struct {
    const char* scene;
    void (*run)();
    uint8_t* const* page;
  } kScenes[] = {{"zoom", ZoomWordScene, &ZoomPage}, {"spot light", SpotLightScene, &SpotPage}};
  for (const auto& scene : kScenes) {
    for (const int64_t end_at : {int64_t{-1}, int64_t{50}}) {
      SCOPED_TRACE(std::string(scene.scene) + (end_at < 0 ? " to its end" : " ended at 50"));
      StartCleanMachine();
      SetDataDirectory(CW_DATA_DIR);
      watched_page = scene.page;
      page_seen = false;
      end_at_retrace = end_at;
      AddRetraceHook(WatchPage);
      bool ended = false;
      try {
        scene.run();
      } catch (const ProgramEnd&) {
        ended = true;
      }
      EXPECT_EQ(ended, end_at >= 0);
      EXPECT_TRUE(page_seen);
      EXPECT_EQ(*scene.page, nullptr);
    }
  }
}
}  // namespace
