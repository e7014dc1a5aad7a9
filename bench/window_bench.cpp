// The window's cost per retrace: a still text screen (its cursor and blinking
// characters still change), a still graphics picture, and one that changes
// at every retrace, presenting by the clock. SDL's dummy video driver stands
// in when there is no display. Then the times of its presents against the
// retraces, in a real window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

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
  if (!OpenWindow({.vsync = false}, error)) {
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

namespace {
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Three seconds of frames that change at every retrace, in a real window
// (under xvfb-run without a display of its own): how long after each
// retrace's start the window presented the picture it shows (RenderPresent
// called, and returned), in milliseconds. By the clock (vsync off) each
// retrace is presented at its own start; on vsync at the refresh that
// shows it.
void BM_WindowPresentTimes(benchmark::State& state, bool vsync) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  StartBenchMachine();
  std::string error;
  if (!OpenWindow({.vsync = vsync}, error)) {
    state.SkipWithError(("no window: " + error).c_str());
    ResetMachine();
    return;
  }
  state.SetLabel(std::string(Sdl().GetCurrentVideoDriver()) +
                 (WindowPresentsOnVsync() ? ", on vsync" : ", by the clock"));
  SetGraphicsMode();
  std::vector<WindowPresentTime> log;
  for (auto _ : state) {
    log.clear();
    SetWindowPresentLog(&log);
    const int64_t start = ClockNowNs();
    for (int frame = 0; frame < 3 * 70; ++frame) {
      VisibleScreen[frame % kPageBytes] = static_cast<uint8_t>(frame + 1);
      WaitVerticalRetrace();
    }
    SetWindowPresentLog(nullptr);
    state.SetIterationTime(static_cast<double>(ClockNowNs() - start) / 1e9);
  }
  std::vector<double> called, returned;
  for (const WindowPresentTime& present : log) {
    called.push_back(static_cast<double>(present.called_ns - RetraceStartNs(present.retrace)) /
                     1e6);
    returned.push_back(static_cast<double>(present.returned_ns - RetraceStartNs(present.retrace)) /
                       1e6);
  }
  state.counters["presents"] = static_cast<double>(log.size());
  state.counters["called_p50_ms"] = Percentile(called, 0.5);
  state.counters["called_p99_ms"] = Percentile(called, 0.99);
  state.counters["returned_p50_ms"] = Percentile(returned, 0.5);
  state.counters["returned_p99_ms"] = Percentile(returned, 0.99);
  CloseWindow();
  ResetMachine();
}
BENCHMARK_CAPTURE(BM_WindowPresentTimes, vsync_off, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_WindowPresentTimes, vsync_on, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
}  // namespace
