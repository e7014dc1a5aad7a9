// The whole program from outside: a headless run with no output, with
// --dump and with --record as a multiple of its own length ("x_real_time"),
// the time from exec until the first prompt's picture is in the dump, and
// the processor time of a window held on the credits.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kKeys = "enter,enter,enter,enter";

// A scratch folder of this process, made empty.
std::string ScratchPath(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path path =
      fs::path(tmp ? tmp : "/tmp") / ("cw-bench-" + std::to_string(getpid()) + "-" + name);
  std::error_code error;
  fs::remove_all(path, error);
  return path.string();
}

// Starts the program with the arguments, its output thrown away.
// CW_BENCH_PROGRAM names another build of it to measure (before and after).
pid_t StartProgram(std::vector<std::string> args) {
  const char* other = std::getenv("CW_BENCH_PROGRAM");
  args.insert(args.begin(), other && *other ? other : CW_PROGRAM);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The exit code, or -1 when the program did not exit by itself.
int WaitForProgram(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A 16-bit stereo 48 kHz WAV's length in seconds.
double WavSeconds(const std::string& path) {
  std::ifstream wav(path, std::ios::binary | std::ios::ate);
  return wav ? (static_cast<double>(wav.tellg()) - 44) / (48000.0 * 4) : -1;
}

// The length of a whole run on the virtual clock, from the WAV of a run
// made once for it (the outputs do not change the run's course).
double RunSeconds() {
  static const double seconds = [] {
    const std::string wav = ScratchPath("length.wav");
    const pid_t pid =
        StartProgram({"--headless", "--data", CW_DATA_DIR, "--keys", kKeys, "--wav", wav});
    const double length = WaitForProgram(pid) == 0 ? WavSeconds(wav) : -1;
    std::remove(wav.c_str());
    return length;
  }();
  return seconds;
}

enum class Output { kNone, kDump, kRecord };

// Whole headless runs; the counter is the run's virtual length over the
// wall time it took. A recording also writes a WAV, whose length is the
// video's (the run and the held last picture).
void BM_WholeRunHeadless(benchmark::State& state, Output output) {
  const double run_seconds = RunSeconds();
  if (run_seconds <= 0) {
    state.SkipWithError("the program did not end normally (is the data set built?)");
    return;
  }
  double virtual_seconds = 0, wall_seconds = 0;
  for (auto _ : state) {
    const std::string scratch = ScratchPath("run");
    std::vector<std::string> args = {"--headless", "--data", CW_DATA_DIR, "--keys", kKeys};
    if (output == Output::kDump) args.insert(args.end(), {"--dump", scratch});
    if (output == Output::kRecord) {
      fs::create_directories(scratch);
      args.insert(args.end(), {"--record", scratch + "/run.mp4", "--wav", scratch + "/run.wav"});
    }
    const auto start = Clock::now();
    const int exit_code = WaitForProgram(StartProgram(args));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double length =
        output == Output::kRecord ? WavSeconds(scratch + "/run.wav") : run_seconds;
    std::error_code error;
    fs::remove_all(scratch, error);
    if (exit_code != 0 || length <= 0) {
      state.SkipWithError("the program did not end normally");
      return;
    }
    state.SetIterationTime(wall);
    virtual_seconds += length;
    wall_seconds += wall;
  }
  state.counters["x_real_time"] = virtual_seconds / wall_seconds;
}
BENCHMARK_CAPTURE(BM_WholeRunHeadless, no_output, Output::kNone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_WholeRunHeadless, dump, Output::kDump)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_WholeRunHeadless, record, Output::kRecord)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Whether the dump's index already lists its second picture, the first prompt.
// The first prompt is the dump's second picture; its text screen's cells
// are written after its PNG, so their file closing means both are there.
constexpr char kFirstPromptFile[] = "000001.cells";

// Whether the inotify events read include the first prompt's file closing.
// The dump writes into a scratch folder beside its folder, in the folder
// watched: its creation adds a watch on it, and a file that was there
// before the watch counts as closed.
bool FirstPromptClosed(int watch, const std::string& folder, const char* events, ssize_t length) {
  for (ssize_t at = 0; at < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    if (event->len == 0) continue;
    const std::string name = event->name;
    if (name == kFirstPromptFile) return true;
    if ((event->mask & IN_CREATE) && (event->mask & IN_ISDIR)) {
      const std::string scratch = folder + "/" + name;
      inotify_add_watch(watch, scratch.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
      std::error_code error;
      if (fs::exists(scratch + "/" + kFirstPromptFile, error)) return true;
    }
  }
  return false;
}

// From just before the program starts until the first prompt's picture is
// written into the dump, watched through inotify.
void BM_FirstPromptDumped(benchmark::State& state) {
  for (auto _ : state) {
    const std::string folder = ScratchPath("prompt");
    const std::string dump = folder + "/dump";
    fs::create_directories(folder);
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 ||
        inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
      state.SkipWithError("inotify is not available");
      return;
    }
    const auto start = Clock::now();
    const pid_t pid =
        StartProgram({"--headless", "--data", CW_DATA_DIR, "--keys", kKeys, "--dump", dump});
    bool seen = false;
    while (!seen) {
      pollfd ready{watch, POLLIN, 0};
      if (poll(&ready, 1, 5000) <= 0) break;
      alignas(inotify_event) char events[4096];
      const ssize_t length = read(watch, events, sizeof events);
      if (length <= 0) break;
      seen = FirstPromptClosed(watch, folder, events, length);
    }
    const double latency = std::chrono::duration<double>(Clock::now() - start).count();
    // The rest of the run is not needed: the program ends on SIGTERM.
    kill(pid, SIGTERM);
    WaitForProgram(pid);
    close(watch);
    std::error_code error;
    fs::remove_all(folder, error);
    if (!seen) {
      state.SkipWithError("the first prompt never reached the dump");
      return;
    }
    state.SetIterationTime(latency);
  }
}
BENCHMARK(BM_FirstPromptDumped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The processor time a window held on the credits takes, in milliseconds a
// second, over five seconds once the run has ended (its end text is on
// standard output then), presenting on vsync or by the clock. Needs a
// display (xvfb-run); the sound goes to SDL's dummy device.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis; utime and stime
  // are the 14th and 15th of the line.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_WindowHeldOnTheCredits(benchmark::State& state, const char* vsync) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    const std::string out = ScratchPath("credits.txt");
    const char* other = std::getenv("CW_BENCH_PROGRAM");
    std::vector<std::string> args = {other && *other ? other : CW_PROGRAM, "--data", CW_DATA_DIR,
                                     "--keys", kKeys};
    if (!(other && *other)) args.insert(args.end(), {"--vsync", vsync});
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      if (!freopen(out.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // The run ends after about 35 seconds; then it holds the credits.
    bool ended = false;
    for (int tenth = 0; tenth < 1200 && !ended; ++tenth) {
      usleep(100'000);
      std::error_code error;
      ended = fs::exists(out, error) && fs::file_size(out, error) > 0;
    }
    usleep(500'000);
    const double before = ProcessCpuSeconds(pid);
    const auto start = Clock::now();
    usleep(5'000'000);
    const double after = ProcessCpuSeconds(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    kill(pid, SIGTERM);
    WaitForProgram(pid);
    std::remove(out.c_str());
    if (!ended || before < 0 || after < 0) {
      state.SkipWithError("the run did not reach the credits");
      return;
    }
    state.SetIterationTime(wall);
    state.counters["cpu_ms_per_s"] = (after - before) * 1000 / wall;
  }
}
BENCHMARK_CAPTURE(BM_WindowHeldOnTheCredits, vsync_on, "on")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_WindowHeldOnTheCredits, vsync_off, "off")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
}  // namespace
