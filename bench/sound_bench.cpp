// Mixing the music: one second of veck.gdm through the kit, as the headless
// clock drives it (one mix per retrace).
#include <benchmark/benchmark.h>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/sound_kit.h"
#include "platform/sound_stream.h"

namespace {
void BM_MixOneSecondOfTheModule(benchmark::State& state) {
  ResetMachine();
  SetDataDirectory(CW_DATA_DIR);
  uint16_t port = 0x218;
  uint8_t irq = 5;
  uint8_t dma = 1;
  DataFile module_file = DataFile::TryOpen("veck.gdm");
  uint16_t flags = 1;
  KitModuleHeader header{};
  if (KitLoadDriver("sb16.dat", 0, 45, 41096, port, irq, dma) != 0 || !module_file.IsOpen() ||
      KitLoadModule(module_file, 0, flags, header) != 0) {
    state.SkipWithError("sb16.dat or veck.gdm missing from the data folder");
    return;
  }
  uint8_t channels = 0;
  for (int i = 82; i <= 113; ++i) channels += header.bytes[i] != 255;
  KitOpenChannels(channels, 0);
  KitPlayMusic();
  for (auto _ : state) LetClockRunTo(ClockNowNs() + 1'000'000'000);
  state.SetItemsProcessed(state.iterations() * kOutputRateHz);
  ResetMachine();
}
BENCHMARK(BM_MixOneSecondOfTheModule)->Unit(benchmark::kMillisecond);
}  // namespace
