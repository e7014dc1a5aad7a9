// Mixing the music: one second of veck.gdm through the kit, as the headless
// clock drives it (one mix per retrace), into a tap as a WAV takes it: with
// nobody taking the stream it would only be counted.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/sound_kit.h"
#include "platform/sound_stream.h"

namespace {
int64_t tapped_frames = 0;
int64_t audible_frames = 0;
void TakeFrames(const int16_t* frames, int count) {
  tapped_frames += count;
  for (int i = 0; i < count; ++i) audible_frames += frames[2 * i] != 0 || frames[2 * i + 1] != 0;
}

void BM_MixOneSecondOfTheModule(benchmark::State& state) {
  StartBenchMachine();
  tapped_frames = audible_frames = 0;
  AddSoundTap(TakeFrames);
  uint16_t port = 0x218;
  uint8_t irq = 5;
  uint8_t dma = 1;
  DataFile module_file = DataFile::TryOpen("veck.gdm");
  uint16_t flags = 1;
  KitModuleHeader header{};
  if (KitLoadDriver("sb16.dat", 0, 45, 41096, port, irq, dma) != 0 || !module_file.IsOpen() ||
      KitLoadModule(module_file, 0, flags, header) != 0) {
    state.SkipWithError("sb16.dat or veck.gdm missing from the data folder");
    ResetMachine();
    return;
  }
  uint8_t channels = 0;
  for (int i = 82; i <= 113; ++i) channels += header.bytes[i] != 255;
  KitOpenChannels(channels, 0);
  KitPlayMusic();
  for (auto _ : state) LetClockRunTo(ClockNowNs() + 1'000'000'000);
  state.SetItemsProcessed(tapped_frames);
  // The share of frames with sound in them: the music, not silence.
  state.counters["audible"] =
      static_cast<double>(audible_frames) / static_cast<double>(tapped_frames);
  ResetMachine();
}
BENCHMARK(BM_MixOneSecondOfTheModule)->Unit(benchmark::kMillisecond);
}  // namespace
