// Decoding the full-screen picture, and drawing one caption.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_support.h"
#include "images/pcx.h"
#include "platform/runtime.h"
#include "text/fonts.h"

namespace {

// The page and palette buffers are made once outside the loop, so an iteration times only LoadPcx
// filling them again.
void BM_DecodeHejPcx(benchmark::State& state) {
  StartBenchMachine();
  std::unique_ptr<uint8_t[]> page(new uint8_t[64000]);
  uint8_t palette[768];
  for (auto _ : state) {
    if (LoadPcx("hej.pcx", page.get(), palette) != 0) {
      // Leaves by break, not return, so the data directory is still reset below.
      state.SkipWithError("hej.pcx did not load: build the data set first (target cw_data)");
      break;
    }
    benchmark::DoNotOptimize(page.get());
  }
  SetDataDirectory("");
}
BENCHMARK(BM_DecodeHejPcx);

void BM_DrawPlainCaption(benchmark::State& state) {
  StartBenchMachine();
  // The trailing () zeroes the page. Captions then land on the same spot without a clear between
  // iterations.
  std::unique_ptr<uint8_t[]> page(new uint8_t[64000]());
  for (auto _ : state) {
    DrawText8x16(PlainFont8x16, 35, 150, "Dide. Do not blame us for this", 100, page.get());
    benchmark::DoNotOptimize(page.get());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPlainCaption);

}  // namespace
