// A seek in a headless run, in this process: the machine's time from the
// seek asked (at the titles) to the run going on at the moment sought: the
// intro run unseen from its reset to there, and the music mixed for it.
// With the music on the tape already, as a watched run has it once its
// waits have had a few retraces of idle time after the first title (the
// window's within about 60 ms), and with nothing mixed yet: a seek asked in
// those first retraces, which mixes all the music up to the moment.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_support.h"
#include "platform/music_tape.h"
#include "run/run.h"
#include "run/seek.h"

namespace {
using Clock = std::chrono::steady_clock;

double seek_to_seconds = 0;
bool asked = false;
Clock::time_point asked_at, landed_at;

// Headless, asking for the seek at a retrace of the titles.
const HostModule& SeekingHost() {
  static const HostModule kHost{
      .name = "seeking headless",
      .hooks = {.present =
                    [](int64_t retrace) {
                      if (asked || retrace < 100) return;
                      asked = true;
                      asked_at = Clock::now();
                      SeekTo(seek_to_seconds);
                    }},
      .seeked = [](int64_t, int64_t) { landed_at = Clock::now(); },
  };
  return kHost;
}

// One run that seeks; the seek's time, in seconds.
double RunOneSeek() {
  RunSettings settings;
  settings.data_directory = CW_DATA_DIR;
  settings.have_key_script = true;
  settings.keys = {{13, 0}, {13, 0}, {13, 0}, {13, 0}};
  settings.host = &SeekingHost();
  settings.hold_last_picture = false;
  asked = false;
  Run(settings);
  return std::chrono::duration<double>(landed_at - asked_at).count();
}

void BM_Seek(benchmark::State& state) {
  // The middle (the greeting's fade), or the last retrace before the credits.
  seek_to_seconds = state.range(0) != 0 ? 17.2 : 34.33;
  const bool mixed = state.range(1) != 0;
  if (mixed) RunOneSeek();
  for (auto _ : state) {
    if (!mixed) ForgetMusicTape();
    state.SetIterationTime(RunOneSeek());
  }
  StartBenchMachine();
}
BENCHMARK(BM_Seek)
    ->ArgNames({"middle", "music_mixed"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
}  // namespace
