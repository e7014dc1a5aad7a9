// The window's cost per retrace: a still text screen (its cursor and blinking
// characters still change), a still graphics picture, and one that changes
// at every retrace. SDL's dummy video driver stands in when there is no display.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "host/sdl/sdl_library.h"
#include "host/sdl/window.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace {
enum class Screen { kStillText, kStillGraphics, kChangingGraphics };

void BM_WindowPresentPerRetrace(benchmark::State& state, Screen screen) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) setenv("SDL_VIDEODRIVER", "dummy", 0);
  StartBenchMachine();
  if (screen == Screen::kStillText) {
    for (int i = 0; i < kTextScreenBytes; ++i) TextScreen[i] = static_cast<uint8_t>(i * 7);
  } else {
    SetGraphicsMode();
    for (int i = 0; i < kPageBytes; ++i) VisibleScreen[i] = static_cast<uint8_t>(i * 31);
  }
  std::string error;
  if (!OpenWindow({}, error)) {
    state.SkipWithError(("no window: " + error).c_str());
    ResetMachine();
    return;
  }
  state.SetLabel(Sdl().GetCurrentVideoDriver());
  // Retraces ahead of the real clock, so that none is skipped as late.
  int64_t retrace = (RetraceIndexAt(ClockNowNs()) / 32 + 100) * 32;
  const WindowPresentCounts before = WindowPresents();
  for (auto _ : state) {
    if (screen == Screen::kChangingGraphics) ++VisibleScreen[retrace % kPageBytes];
    InstalledHost().present(retrace++);
  }
  const WindowPresentCounts after = WindowPresents();
  state.counters["drawn_per_retrace"] =
      static_cast<double>(after.drawn - before.drawn) / static_cast<double>(state.iterations());
  CloseWindow();
  ResetMachine();
}
BENCHMARK_CAPTURE(BM_WindowPresentPerRetrace, still_text, Screen::kStillText);
BENCHMARK_CAPTURE(BM_WindowPresentPerRetrace, still_graphics, Screen::kStillGraphics);
BENCHMARK_CAPTURE(BM_WindowPresentPerRetrace, changing_graphics, Screen::kChangingGraphics);
}  // namespace
