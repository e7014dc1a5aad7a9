// The heaviest frame of the intro, the smoke scene's, as a host shows it:
// the pass, the copy to the screen, the picture taken and turned into
// 32-bit pixels. The web page times the same loop (CwTimeSmokeFrames) with
// its canvas put, for the ratio of the two.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "platform/picture.h"
#include "platform/vga.h"
#include "scenes/smoke_picture.h"
#include "screen/pages.h"

namespace {
void BM_SmokeFramePresented(benchmark::State& state) {
  StartBenchMachine();
  std::vector<uint8_t> area(kSmokeAreaBytes);
  for (int i = 0; i < kPageBytes; ++i) area[i] = static_cast<uint8_t>(i * 7 + i / 320);
  SetGraphicsMode();
  DisplayedPicture picture;
  std::vector<uint32_t> argb(kTextPixelWidth * kTextPixelHeight);
  for (auto _ : state) {
    SmokePass(area.data());
    CopyBlock(area.data(), VisibleScreen, kPageBytes);
    TakePicture(picture);
    RenderPictureArgb(picture, kStillPhase, argb.data());
    benchmark::DoNotOptimize(argb.data());
  }
}
BENCHMARK(BM_SmokeFramePresented);
}  // namespace
