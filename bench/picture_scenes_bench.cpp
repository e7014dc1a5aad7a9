// Frame costs of the three picture scenes: a smoke pass, the largest zoom
// frame, a spot-light frame with its file read.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "images/raw_images.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "scenes/smoke_picture.h"
#include "scenes/spot_light.h"
#include "scenes/zoom_word.h"
#include "screen/pages.h"
#include "text/strip_font.h"

namespace {

void BM_SmokePass(benchmark::State& state) {
  StartBenchMachine();
  std::vector<uint8_t> area(kSmokeAreaBytes);
  for (size_t i = 0; i < kPageBytes; ++i) area[i] = static_cast<uint8_t>(i * 7 / 320);
  for (auto _ : state) {
    SmokePass(area.data());
    benchmark::DoNotOptimize(area.data());
  }
}
BENCHMARK(BM_SmokePass);

// z = 41: a 91x76 copy, the page copy and the caption.
void BM_ZoomFrameLargest(benchmark::State& state) {
  StartBenchMachine();
  SetGraphicsMode();
  LoadZoomPicture();
  LoadStripFont(ZoomStripFont);
  std::vector<uint8_t> page(kPageBytes);
  ZoomPage = page.data();
  for (auto _ : state) {
    ClearPage(0, ZoomPage);
    ScalePicture(100, 70, 91, 76);
    CopyPage(ZoomPage, VisibleScreen);
    DrawStripText(ZoomStripFont, 225, 170, "EN SLEV");
    benchmark::DoNotOptimize(VisibleScreen);
  }
  ZoomPage = nullptr;
}
BENCHMARK(BM_ZoomFrameLargest);

// The picture read again from "tezt.sci", the paste, the page copy.
void BM_SpotFrameWithFileRead(benchmark::State& state) {
  StartBenchMachine();
  SetGraphicsMode();
  LoadLightBitmap();
  std::vector<uint8_t> page(kPageBytes);
  SpotPage = page.data();
  for (auto _ : state) {
    LoadSpotPicture(SpotPage);
    PasteLight(121, 121);
    CopyPage(SpotPage, VisibleScreen);
    benchmark::DoNotOptimize(VisibleScreen);
  }
  SpotPage = nullptr;
}
BENCHMARK(BM_SpotFrameWithFileRead);

}  // namespace
