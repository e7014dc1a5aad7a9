// The light paste and the spot-light scene's 242 frames and fade.
#include "scenes/spot_light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "images/raw_images.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "tests/test_support.h"

namespace {

// The page sits between two guard regions; a write past either shows there.
constexpr int kGuard = 4096;
struct PasteFixture : ::testing::Test {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kGuard + kPageBytes + kGuard, 8);
  uint8_t* page = buffer.data() + kGuard;
  void SetUp() override { SpotPage = page; }
  void TearDown() override { SpotPage = nullptr; }
  bool GuardsIntact() const {
    return std::all_of(buffer.begin(), buffer.begin() + kGuard, [](uint8_t b) { return b == 8; }) &&
           std::all_of(buffer.end() - kGuard, buffer.end(), [](uint8_t b) { return b == 8; });
  }
};

TEST_F(PasteFixture, LightShowsOnlyOnColourEightAndKeepsItsZerosAndEights) {
  for (int i = 0; i < kLightWidth * kLightHeight; ++i)
    LightBitmap[i] = i % 4 == 0 ? 0 : (i % 4 == 1 ? 8 : static_cast<uint8_t>(100 + i % 50));
  auto picture = [](int o) -> uint8_t { return o % 3 == 0 ? 8 : (o % 3 == 1 ? 0 : 9); };
  for (auto [x, y] : {std::pair{1, 1}, {121, 121}, {0, 0}, {191, 123}}) {
    SCOPED_TRACE(testing::Message() << "light at " << x << "," << y);
    for (int o = 0; o < kPageBytes; ++o) page[o] = picture(o);
    PasteLight(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    for (int row = 0; row < kScreenHeight; ++row) {
      for (int col = 0; col < kScreenWidth; ++col) {
        const int o = row * kScreenWidth + col;
        const bool under = col >= x && col < x + kLightWidth && row >= y && row < y + kLightHeight;
        const uint8_t expected =
            under && picture(o) == 8 ? LightBitmap[(row - y) * kLightWidth + col - x] : picture(o);
        ASSERT_EQ(page[o], expected) << col << "," << row;
      }
    }
  }
}

// The second movement, (120, 122) to (0, 242): light rows on page rows
// 200..204 are lost past the page's end; rows from 205 on come out at the
// top, 205 rows higher and 64 columns further right. Nothing else changes.
TEST_F(PasteFixture, SecondMovementNeverWritesOutsideThePage) {
  std::fill(LightBitmap, LightBitmap + kLightWidth * kLightHeight, 200);
  for (int x = 120, y = 122; x >= 0; --x, ++y) {
    SCOPED_TRACE(testing::Message() << "light at " << x << "," << y);
    std::fill(buffer.begin(), buffer.end(), 8);
    PasteLight(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    ASSERT_TRUE(GuardsIntact());
    std::set<int> lit;
    for (int r = 0; r < kLightHeight; ++r) {
      for (int c = 0; c < kLightWidth; ++c) {
        const int row = y + r;
        if (row < 200) lit.insert(row * kScreenWidth + x + c);
        if (row >= 205) lit.insert((row - 205) * kScreenWidth + x + c + 64);
      }
    }
    for (int o = 0; o < kPageBytes; ++o) ASSERT_EQ(page[o], lit.count(o) ? 200 : 8) << o;
  }
}

TEST(SpotLightScene, Shows242FramesThenFadesIn64Steps) {
  const std::string file = std::string(CW_DATA_DIR) + "/tezt.sci";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no data set in " << CW_DATA_DIR;
  StartCleanMachine();
  SetDataDirectory(CW_DATA_DIR);
  // The file's palette and picture, read here straight from its end.
  const std::string bytes = ReadWholeFile(file);
  ASSERT_GE(bytes.size(), 64768u);
  std::array<uint8_t, kPaletteBytes> palette;
  std::memcpy(palette.data(), bytes.data() + bytes.size() - 64768, kPaletteBytes);
  for (uint8_t& v : palette) v &= 63;  // a register keeps six bits
  palette[0] = palette[1] = palette[2] = 0;
  palette[24] = palette[25] = palette[26] = 38;
  std::vector<uint8_t> picture(bytes.end() - kPageBytes, bytes.end());

  std::vector<Shown>& shown = RecordShownPictures();
  SpotLightScene();
  EXPECT_EQ(SpotPage, nullptr);

  ASSERT_EQ(shown.size(), 242u + 64u);
  EXPECT_EQ(LastShownRetrace(), 306);
  std::vector<std::pair<int, int>> positions;
  for (int k = 1; k <= 121; ++k) positions.push_back({k, k});
  for (int k = 1; k <= 121; ++k) positions.push_back({121 - k, 121 + k});

  // Every frame starts from the unchanged picture, with the light at its place.
  std::vector<uint8_t> page(kPageBytes);
  for (size_t n = 0; n < positions.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n + 1);
    ASSERT_EQ(shown[n].mode, DisplayMode::kGraphics);
    ASSERT_EQ(shown[n].dac, palette);
    page = picture;
    SpotPage = page.data();
    PasteLight(static_cast<uint16_t>(positions[n].first),
               static_cast<uint16_t>(positions[n].second));
    SpotPage = nullptr;
    ASSERT_EQ(shown[n].pixels, page);
  }
  // The fade: the last frame stays up while every component steps down to 0.
  for (int step = 0; step < 64; ++step) {
    const Shown& s = shown[242 + step];
    ASSERT_EQ(s.pixels, shown[241].pixels) << step;
    for (int i = 0; i < kPaletteBytes; ++i)
      ASSERT_EQ(s.dac[i], std::max(0, palette[i] - step)) << "step " << step << ", value " << i;
  }
  for (int i = 0; i < kPaletteBytes; ++i) ASSERT_EQ(DacRegisters()[i], 0) << i;
}

}  // namespace
