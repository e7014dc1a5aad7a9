// Presenting a frame and copying a page.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "platform/picture.h"
#include "platform/vga.h"
#include "screen/pages.h"

namespace {
// Palette lookup and conversion to the window's pixel format.
void BM_PresentGraphicsFrame(benchmark::State& state) {
  StartBenchMachine();
  SetGraphicsMode();
  // 31 is odd, so the bytes run through all 256 values before repeating (i = 9 gives 279 - 256 =
  // 23), and the lookup touches the whole palette.
  for (int i = 0; i < kPageBytes; ++i) VisibleScreen[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint32_t> argb(kPageBytes);
  for (auto _ : state) {
    RenderGraphicsPixels(VisibleScreen, DacRegisters(), argb.data());
    benchmark::DoNotOptimize(argb.data());
  }
}
BENCHMARK(BM_PresentGraphicsFrame);

void BM_PresentTextFrame(benchmark::State& state) {
  StartBenchMachine();
  SetTextMode();
  // Neighbouring cells differ: byte 36 is 252, byte 37 wraps to 259 - 256 = 3.
  for (int i = 0; i < kTextScreenBytes; ++i) TextScreen[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint32_t> argb(kTextPixelWidth * kTextPixelHeight);
  for (auto _ : state) {
    RenderTextCells(TextScreen, {1, 1}, {true, true}, argb.data());
    benchmark::DoNotOptimize(argb.data());
  }
}
BENCHMARK(BM_PresentTextFrame);

void BM_CopyPage(benchmark::State& state) {
  StartBenchMachine();
  SetGraphicsMode();
  std::vector<uint8_t> page(kPageBytes, 3);
  for (auto _ : state) {
    CopyPage(page.data(), VisibleScreen);
    // The copy's result is never read here. The clobber makes its stores count as seen, so the
    // compiler must keep them.
    benchmark::ClobberMemory();
  }
  // Lets the library report bytes per second beside the time per copy.
  state.SetBytesProcessed(state.iterations() * kPageBytes);
}
BENCHMARK(BM_CopyPage);
}  // namespace
