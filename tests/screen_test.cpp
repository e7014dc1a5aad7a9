// Pages, block copies, palette loads and the two fades.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "screen/pages.h"
#include "screen/palette.h"
#include "tests/test_support.h"

namespace {
// Drives the page, copy, palette and fade routines of an emulated VGA and reads the results back
// from VisibleScreen, WorkPage and the DAC registers. All of these are global, as is the emulated
// clock, so each test begins with StartCleanMachine; later checks count on pixels of 0 and a clock
// at 0. The fades are judged by time as well as colour, since their retrace waits advance that
// clock.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override { StartCleanMachine(); }
};

void Rgb(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b) { GetDacColor(index, r, g, b); }

TEST_F(Screen, CopyBlockMovesAnEvenNumberOfBytes) {
  // An odd count loses its last byte because the copy moves whole words: 5 copies 4 bytes and 1
  // copies none. The 64000 case is one full 320 by 200 page.
  const struct {
    uint16_t count;
    int copied;
  } cases[] = {{5, 4}, {1, 0}, {0, 0}, {64000, 64000}};
  for (const auto& c : cases) {
    std::vector<uint8_t> source(64000, 0xAA), destination(64000, 0x11);
    CopyBlock(source.data(), destination.data(), c.count);
    for (int i = 0; i < 64000; ++i) {
      ASSERT_EQ(destination[i], i < c.copied ? 0xAA : 0x11) << c.count << " at " << i;
    }
  }
}

TEST_F(Screen, CopiesRunInAscendingWordsEvenWhenTheyOverlap) {
  // Two bytes up: every word read was written two bytes before.
  uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Bytes 0 and 1 land on 2 and 3, are read from there and land on 4 and 5, then on 6 and 7. An
  // overlap-safe memmove would give 0 1 0 1 2 3 4 5 instead.
  CopyBlock(bytes, bytes + 2, 6);
  const uint8_t expected[10] = {0, 1, 0, 1, 0, 1, 0, 1, 8, 9};
  EXPECT_EQ(std::memcmp(bytes, expected, 10), 0);
  // Downwards the words are read before they are overwritten.
  uint8_t down[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // A count of 7 moves 6 bytes, so down[6] keeps its old 6.
  CopyBlock(down + 2, down, 7);
  const uint8_t expected_down[10] = {2, 3, 4, 5, 6, 7, 6, 7, 8, 9};
  EXPECT_EQ(std::memcmp(down, expected_down, 10), 0);
}

TEST_F(Screen, BlitToScreenPlacesPackedRows) {
  const uint8_t source[6] = {1, 2, 3, 4, 5, 6};
  BlitToScreen(10, 20, source, 3, 2);
  EXPECT_EQ(VisibleScreen[20 * 320 + 10], 1);
  EXPECT_EQ(VisibleScreen[20 * 320 + 12], 3);
  // The row stops after its 3 pixels, and the next row goes on at source[3] with no padding
  // between.
  EXPECT_EQ(VisibleScreen[20 * 320 + 13], 0);
  EXPECT_EQ(VisibleScreen[21 * 320 + 10], 4);
  EXPECT_EQ(VisibleScreen[21 * 320 + 12], 6);
  std::vector<uint8_t> full(64000);
  for (int i = 0; i < 64000; ++i) full[i] = static_cast<uint8_t>(i * 7);
  BlitToScreen(0, 0, full.data(), 320, 200);
  EXPECT_EQ(std::memcmp(VisibleScreen, full.data(), 64000), 0);
}

TEST_F(Screen, PagesClearCopyAndPutPixel) {
  AllocateWorkPage();
  ASSERT_NE(WorkPage, nullptr);
  ClearPage(255, WorkPage);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(WorkPage[i], 255);
  // The last pixel of the page: 199 * 320 + 319 = 63999.
  PutPixel(319, 199, 7, WorkPage);
  PutPixel(0, 1, 8, WorkPage);
  EXPECT_EQ(WorkPage[63999], 7);
  EXPECT_EQ(WorkPage[320], 8);
  CopyPage(WorkPage, VisibleScreen);
  EXPECT_EQ(std::memcmp(WorkPage, VisibleScreen, 64000), 0);
  FreeWorkPage();
  EXPECT_EQ(WorkPage, nullptr);
  SetHeapFailsForTesting(true);
  EXPECT_THROW(AllocateWorkPage(), ProgramEnd);
}

TEST_F(Screen, SetPaletteLoadsAllEntriesInOrder) {
  uint8_t palette[768];
  // Values stay within a DAC component's 0 to 63. As 64 is not a multiple of 3, red, green and
  // blue differ in each entry, so swapped components would show.
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i % 64);
  SetPalette(palette);
  EXPECT_EQ(std::memcmp(DacRegisters(), palette, 768), 0);
}

TEST_F(Screen, DarkenRangeStep) {
  SetDacColor(16, 0, 5, 63);
  SetDacColor(15, 9, 9, 9);
  SetDacColor(32, 9, 9, 9);
  // Both ends of the range are included, and a component already at 0 stays there. Entries 15 and
  // 32 lie just outside and must not change.
  DarkenRangeStep(16, 31);
  uint8_t r, g, b;
  Rgb(16, r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 4);
  EXPECT_EQ(b, 62);
  Rgb(15, r, g, b);
  EXPECT_EQ(r, 9);
  Rgb(32, r, g, b);
  EXPECT_EQ(r, 9);
  std::vector<uint8_t> before(DacRegisters(), DacRegisters() + 768);
  // A range whose start is above its end changes nothing.
  DarkenRangeStep(200, 100);
  EXPECT_EQ(std::memcmp(before.data(), DacRegisters(), 768), 0);
  for (int step = 0; step < 63; ++step) DarkenRangeStep(0, 255);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(DacRegisters()[i], 0);
}

TEST_F(Screen, FadeTakesSixtyFourRetracesOneStepEach) {
  SetDacColor(3, 63, 0, 30);
  std::vector<std::vector<uint8_t>> seen;
  // The hook captures nothing, so it reaches the local vector through this static pointer.
  static std::vector<std::vector<uint8_t>>* sink;
  sink = &seen;
  AddRetraceHook([](int64_t) {
    uint8_t r, g, b;
    GetDacColor(3, r, g, b);
    sink->push_back({r, g, b});
  });
  // Each step moves a component by one towards its target. Red and green have the longest way, 63
  // steps, so the 64th retrace already shows the final colour; blue starts at its target and never
  // moves.
  FadeRangeToColor(3, 3, 0, 63, 30);
  EXPECT_EQ(ClockNowNs(), RetraceStartNs(64));
  ASSERT_EQ(seen.size(), 64u);
  // Each retrace shows the registers as the previous step left them.
  EXPECT_EQ(seen[0], (std::vector<uint8_t>{63, 0, 30}));
  EXPECT_EQ(seen[1], (std::vector<uint8_t>{62, 1, 30}));
  EXPECT_EQ(seen[62], (std::vector<uint8_t>{1, 62, 30}));
  EXPECT_EQ(seen[63], (std::vector<uint8_t>{0, 63, 30}));
  uint8_t r, g, b;
  Rgb(3, r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 63);
  EXPECT_EQ(b, 30);
}

TEST_F(Screen, FadeReturnsAtOnceOnBadArguments) {
  // A reversed range, or a target component above 63, returns before the first retrace wait, so
  // the clock stays at 0.
  FadeRangeToColor(10, 9, 0, 0, 0);
  FadeRangeToColor(0, 255, 64, 0, 0);
  EXPECT_EQ(ClockNowNs(), 0);
  // An entry already at the target still takes the whole 64 frames.
  SetDacColor(5, 1, 2, 3);
  FadeRangeToColor(5, 5, 1, 2, 3);
  EXPECT_EQ(ClockNowNs(), RetraceStartNs(64));
  uint8_t r, g, b;
  Rgb(5, r, g, b);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(b, 3);
}
}  // namespace
