// The whole intro rendered headless, with and without a video, as a multiple
// of real time (the counter "x_real_time").
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {
// Runs the program headless and returns the run's own length in seconds
// (the last tick of its dump).
double RunIntroOnce(bool record) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = std::string(tmp ? tmp : "/tmp") + "/cw-bench-" + std::to_string(getpid());
  std::vector<std::string> args = {CW_PROGRAM,  "--headless", "--data",
                                   CW_DATA_DIR, "--keys",     "enter,enter,enter,enter",
                                   "--wav",     dir + ".wav"};
  if (record) {
    args.push_back("--record");
    args.push_back(dir + ".mp4");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  // A 16-bit stereo 48 kHz WAV: its length is the run's length.
  std::ifstream wav(dir + ".wav", std::ios::binary | std::ios::ate);
  const double seconds = (static_cast<double>(wav.tellg()) - 44) / (48000.0 * 4);
  std::remove((dir + ".wav").c_str());
  std::remove((dir + ".mp4").c_str());
  return seconds;
}

void BM_WholeIntroHeadless(benchmark::State& state) {
  const bool record = state.range(0) != 0;
  double intro_seconds = 0, wall_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double seconds = RunIntroOnce(record);
    if (seconds < 0) {
      state.SkipWithError("the program did not end normally");
      return;
    }
    intro_seconds += seconds;
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["x_real_time"] = intro_seconds / wall_seconds;
}
BENCHMARK(BM_WholeIntroHeadless)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);
}  // namespace
