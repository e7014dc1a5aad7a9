// The window back-end on a display (under xvfb-run in the test command):
// real time follows the virtual clock, and the window starts as it should.
#include "host/sdl/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture/frame_dump.h"
#include "capture/scratch.h"
#include "capture/wav_file.h"
#include "host/sdl/sdl_library.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/sound_stream.h"
#include "platform/vga.h"
#include "run/exit_codes.h"
#include "run/run.h"
#include "run/seek.h"
#include "tests/test_support.h"

namespace {
bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// Judged by the run's own account, the dump's ticks: each picture stamped
// with the retrace that first showed it on the window's real clock. Where
// presenting or the window's events held the waits up, the run would fall
// behind its retraces and the credits come later; the window's start and a
// loaded machine count for nothing here.
TEST(Window, RunTakesTheTimeTheHeadlessClockSays) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  const std::vector<std::string> keys = {"--keys", "down,enter,enter,enter,enter"};
  const std::string headless_dump = MakeTempDir("timing-headless");
  std::vector<std::string> args = {"--headless", "--data", CW_DATA_DIR, "--dump", headless_dump};
  args.insert(args.end(), keys.begin(), keys.end());
  const ProgramRun headless = RunProgram(args);
  ASSERT_EQ(headless.exit_code, 0) << headless.err;
  const std::string window_dump = MakeTempDir("timing-window");
  args = {"--data", CW_DATA_DIR, "--exit", "--dump", window_dump};
  args.insert(args.end(), keys.begin(), keys.end());
  const ProgramRun windowed = RunProgramWithEnv(args, "", {"SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(windowed.exit_code, 0) << windowed.err;
  EXPECT_EQ(windowed.out, headless.out);
  const std::vector<DumpLine> expected = ReadDumpIndex(headless_dump);
  const std::vector<DumpLine> shown = ReadDumpIndex(window_dump);
  ASSERT_FALSE(expected.empty());
  ASSERT_FALSE(shown.empty());
  // The credits come at the headless run's retrace or a little later (a
  // wait that returned late delays what follows it): within 2 % and half
  // a second.
  const long long late = shown.back().tick - expected.back().tick;
  std::printf("the credits came %lld retraces after the headless run's (of %lld)\n", late,
              expected.back().tick);
  EXPECT_GE(late, 0);
  EXPECT_LE(late, expected.back().tick / 50 + 35);
}

// SDL's dummy video driver for a test's windows, the variable as it was
// afterwards.
class DummyVideo {
 public:
  DummyVideo() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    had_ = driver != nullptr;
    if (had_) saved_ = driver;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
  ~DummyVideo() {
    if (had_) {
      setenv("SDL_VIDEODRIVER", saved_.c_str(), 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
  }

 private:
  bool had_ = false;
  std::string saved_;
};

void PushWindowEvent(SDL_WindowEventID id) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = id;
  Sdl().PushEvent(&event);
  InstalledHost().pump_keys();
}

// Presenting by the clock, the window draws a picture only when what it
// shows changes, and shows its texture again only when the window needs it.
// The window is SDL's dummy one, in this process, so no display is needed.
TEST(Window, DrawsOnlyWhenThePictureOrItsPhaseChanges) {
  const DummyVideo dummy;
  StartCleanMachine();
  std::string error;
  ASSERT_TRUE(OpenWindow({.vsync = false}, error)) << error;
  ASSERT_FALSE(WindowPresentsOnVsync());
  // Retraces well ahead of the real clock, so that none counts as late; a
  // multiple of 32 starts the blink cycle with everything shown.
  int64_t retrace = (RetraceIndexAt(ClockNowNs()) / 32 + 100) * 32;
  struct Step {
    const char* what;
    std::function<void()> change;
    int retraces;  // presented one after the other
    int drawn, shown;
  };
  const Step steps[] = {
      {"the same cells, cursor and phase as retrace 0", [] {}, 8, 0, 0},
      {"the cursor blinks off, then stays off", [] {}, 8, 1, 1},
      {"a cell changes", [] { TextScreen[162] = 'A'; }, 1, 1, 1},
      {"the cursor moves",
       [] {
         BiosCursor = {5, 3};
       },
       1, 1, 1},
      {"the window is exposed", [] { PushWindowEvent(SDL_WINDOWEVENT_EXPOSED); }, 1, 0, 1},
      {"the window is resized", [] { PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED); }, 1, 0, 1},
      {"the window gains the focus, the pointer enters and leaves",
       [] {
         PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
         PushWindowEvent(SDL_WINDOWEVENT_ENTER);
         PushWindowEvent(SDL_WINDOWEVENT_LEAVE);
       },
       1, 0, 0},
      {"graphics mode", [] { SetGraphicsMode(); }, 1, 1, 1},
      {"an unchanged graphics picture, whatever the blink phase", [] {}, 40, 0, 0},
      {"a pixel changes", [] { VisibleScreen[31999] = 9; }, 1, 1, 1},
      {"a colour changes", [] { SetDacColor(9, 63, 0, 0); }, 1, 1, 1},
      {"the same colour written again", [] { SetDacColor(9, 63, 0, 0); }, 1, 0, 0},
  };
  // OpenWindow drew retrace 0.
  WindowPresentCounts before = WindowPresents();
  EXPECT_EQ(before.drawn, 1);
  for (const Step& step : steps) {
    step.change();
    for (int n = 0; n < step.retraces; ++n) InstalledHost().present(retrace++);
    const WindowPresentCounts after = WindowPresents();
    EXPECT_EQ(after.drawn - before.drawn, step.drawn) << step.what;
    EXPECT_EQ(after.shown - before.shown, step.shown) << step.what;
    before = after;
  }
  CloseWindow();
  ResetMachine();
}

// Presenting on the refreshes (SDL paces the dummy driver's presents at its
// own rate), every present shows a retrace that had begun when it was
// drawn, never an older one than before, and one made inside a wait of the
// intro's is meant for a refresh before the wait's end, so that the
// blocking present does not make the wait late. Judged by the window's own
// account of each present, not by how late a loaded machine wakes it.
TEST(Window, OnVsyncEachPresentShowsARetraceThatHasBegun) {
  const DummyVideo dummy;
  StartCleanMachine();
  std::string error;
  ASSERT_TRUE(OpenWindow({}, error)) << error;
  if (!WindowPresentsOnVsync()) {
    CloseWindow();
    GTEST_SKIP() << "this renderer cannot present on vsync";
  }
  std::vector<WindowPresentTime> log;
  SetWindowPresentLog(&log);
  SetGraphicsMode();
  // Frames that each change the picture, one per retrace, until twenty
  // presents were made (a second here; a loaded machine, which wakes the
  // window too late for many refreshes, takes longer) or ten seconds passed.
  const int64_t first = RetraceIndexAt(ClockNowNs()) + 1;
  int64_t late_waits = 0;
  int frames = 0;
  for (; frames < 700 && (frames < 70 || log.size() < 20); ++frames) {
    VisibleScreen[frames % kPageBytes] = static_cast<uint8_t>(frames + 1);
    WaitVerticalRetrace();
    // How far past its retrace a wait returned.
    late_waits += ClockNowNs() - RetraceStartNs(RetraceIndexAt(ClockNowNs())) > 5'000'000;
  }
  SetWindowPresentLog(nullptr);
  std::printf("%zu presents in %d frames; %lld waits returned more than 5 ms late\n", log.size(),
              frames, static_cast<long long>(late_waits));
  EXPECT_GE(LastShownRetrace(), first + frames - 1);
  ASSERT_GE(log.size(), 10u);
  int64_t in_waits = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_LE(RetraceStartNs(log[i].retrace), log[i].called_ns) << i;
    EXPECT_LE(log[i].called_ns, log[i].returned_ns) << i;
    if (i > 0) {
      EXPECT_GE(log[i].retrace, log[i - 1].retrace) << i;
    }
    if (log[i].wait_end_ns < 0) continue;
    ++in_waits;
    EXPECT_GE(log[i].refresh_ns, 0) << i;
    EXPECT_LE(log[i].refresh_ns, log[i].wait_end_ns) << i;
  }
  EXPECT_GT(in_waits, 10);
  CloseWindow();
  ResetMachine();
}

// Closed before the end, the window asks for the end as a signal does, in
// its own words, and ends nothing itself. A window opened again starts
// afresh: the last one's close does not end the new run.
TEST(Window, ItsCloseAsksForTheEndAndIsForgottenWhenOpenedAgain) {
  const DummyVideo dummy;
  StartCleanMachine();
  std::string error;
  ASSERT_TRUE(OpenWindow({}, error)) << error;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Sdl().PushEvent(&quit);
  EXPECT_NO_THROW(InstalledHost().pump_keys());
  EndRequest request;
  ASSERT_TRUE(ProgramEndRequested(request));
  EXPECT_EQ(request.exit_code, 0);
  EXPECT_STREQ(request.by, "closing the window");
  CloseWindow();
  StartCleanMachine();
  ASSERT_TRUE(OpenWindow({}, error)) << error;
  InstalledHost().pump_keys();
  EXPECT_FALSE(ProgramEndRequested());
  CloseWindow();
  ResetMachine();
}

// After the end the window holds the last picture, drawn on at every
// retrace (the text screen's cursor blinks), until a key or its close; a
// key of the run itself does not end it. An end asked for from outside,
// here from a second thread, ends it too.
TEST(Window, HoldsTheLastPictureUntilTheViewerIsDone) {
  const DummyVideo dummy;
  const struct {
    const char* what;
    Uint32 event;  // pushed before the hold; 0 for none
    int end_asked_after_ms;
    bool ended_by_the_viewer;
    bool stream = false;  // the event comes every millisecond of the hold
  } kCases[] = {
      {"a key", SDL_KEYDOWN, 5000, true},
      {"the window closed", SDL_QUIT, 5000, true},
      {"nothing but an end asked for", 0, 400, false},
      // Events that only wake the window bring no held retrace early.
      {"a stream of other events", SDL_USEREVENT, 400, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StartCleanMachine();
    std::string error;
    ASSERT_TRUE(OpenWindow({}, error)) << error;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_SPACE;
    Sdl().PushEvent(&event);
    InstalledHost().pump_keys();
    WindowHost().ended(0);
    if (c.event) {
      event.type = c.event;
      Sdl().PushEvent(&event);
    }
    const WindowPresentCounts before = WindowPresents();
    const auto hold_start = std::chrono::steady_clock::now();
    {
      std::jthread asker([&](std::stop_token stop) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(c.end_asked_after_ms);
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(c.stream ? 1 : 5));
          if (c.stream) Sdl().PushEvent(&event);
        }
        if (!stop.stop_requested()) RequestProgramEnd(kExitSigterm, "SIGTERM");
      });
      HoldLastPicture();
    }
    const double held_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - hold_start).count();
    const int64_t drawn = WindowPresents().drawn - before.drawn;
    // The cursor blinks at every eighth retrace: no more pictures than that.
    EXPECT_LE(drawn, static_cast<int64_t>(held_s * 70.086 / 8) + 2);
    EXPECT_EQ(!ProgramEndRequested(), c.ended_by_the_viewer);
    if (c.ended_by_the_viewer) {
      EXPECT_LE(drawn, 1);
    } else {
      EXPECT_GE(drawn, 2);
    }
    CloseWindow();
  }
  ResetMachine();
}

// The viewer at the window, as the run's retraces pass: Ctrl+F5 at one,
// the window closed at a later one.
class ViewerAtTheWindow : public Output {
 public:
  static constexpr int64_t kScreenshotAt = 70, kCloseAt = 210;
  bool Start(std::string&, StopAsked) override { return true; }
  void Retrace(int64_t retrace, const DisplayedPicture&) override {
    last_retrace = retrace;
    SDL_Event event{};
    if (retrace == kScreenshotAt) {
      event.type = SDL_KEYDOWN;
      event.key.keysym.scancode = SDL_SCANCODE_F5;
      event.key.keysym.sym = SDLK_F5;
      event.key.keysym.mod = KMOD_LCTRL;
      Sdl().PushEvent(&event);
    }
    if (retrace == kScreenshotAt + 35) failed_by_then = ScreenshotFailed();
    if (retrace == kCloseAt) {
      event.type = SDL_QUIT;
      Sdl().PushEvent(&event);
    }
  }
  bool Finish(bool) override { return true; }

  int64_t last_retrace = -1;
  bool failed_by_then = false;
};

// A screenshot that cannot be written is told at once, the show goes on,
// and the run ends with 70. In this process, in SDL's dummy window, from a
// current folder that is gone (which stops root too) or, for anyone else,
// one without write permission.
TEST(Window, AScreenshotThatCannotBeWrittenIsToldAndTheRunEndsWith70) {
  const DummyVideo dummy;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::filesystem::path was = std::filesystem::current_path();
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "the current folder removed" : "the current folder read-only");
    if (!removed && geteuid() == 0) continue;
    const std::string folder = MakeTempDir("screenshot-folder");
    std::filesystem::current_path(folder);
    if (removed) {
      std::filesystem::remove(folder);
    } else {
      std::filesystem::permissions(
          folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    StartCleanMachine();
    RunSettings settings;
    settings.data_directory = CW_DATA_DIR;
    settings.host = &WindowHost();
    settings.hold_last_picture = false;
    auto viewer = std::make_unique<ViewerAtTheWindow>();
    ViewerAtTheWindow& seen = *viewer;
    settings.outputs.push_back(std::move(viewer));
    testing::internal::CaptureStderr();
    const int exit_code = ::Run(settings);
    const std::string err = testing::internal::GetCapturedStderr();
    std::filesystem::current_path(was);
    EXPECT_EQ(exit_code, kExitOutputFailed) << err;
    EXPECT_TRUE(seen.failed_by_then);
    EXPECT_EQ(seen.last_retrace, ViewerAtTheWindow::kCloseAt);
    // The screenshot's line, then the close's.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_EQ(err.rfind("copper-walruses: ", 0), 0u) << err;
    EXPECT_NE(err.find("copper-walruses-0001"), std::string::npos) << err;
    EXPECT_NE(err.find("\ncopper-walruses: stopped by closing the window"), std::string::npos)
        << err;
    if (!removed) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
      EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
  }
  unsetenv("SDL_AUDIODRIVER");
  ResetMachine();
}

// The viewer closes the window at a retrace of the run.
class CloserOfTheWindow : public Output {
 public:
  static constexpr int64_t kCloseAt = 140;
  bool Start(std::string&, StopAsked) override { return true; }
  void Retrace(int64_t retrace, const DisplayedPicture&) override {
    if (retrace != kCloseAt) return;
    SDL_Event event{};
    event.type = SDL_QUIT;
    Sdl().PushEvent(&event);
  }
  bool Finish(bool) override { return true; }
};

// A window closed before the end keeps the earlier WAV and dump of the
// same names whole, exits with 0 and says so in one line.
TEST(Window, ClosedBeforeTheEndKeepsTheEarlierOutputsWhole) {
  const DummyVideo dummy;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string dir = MakeTempDir("closed-window");
  WriteWholeFile(dir + "/run.wav", "earlier sound");
  std::filesystem::create_directory(dir + "/d");
  // The index of a dump with no picture.
  const std::string earlier_index = "frame\ttick\tms\tmode\tfile\n";
  WriteWholeFile(dir + "/d/frames.tsv", earlier_index);
  StartCleanMachine();
  RunSettings settings;
  settings.data_directory = CW_DATA_DIR;
  settings.host = &WindowHost();
  settings.outputs.push_back(MakeWavOutput(dir + "/run.wav"));
  settings.outputs.push_back(MakeFrameDumpOutput(dir + "/d"));
  settings.outputs.push_back(std::make_unique<CloserOfTheWindow>());
  testing::internal::CaptureStderr();
  const int exit_code = ::Run(settings);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(exit_code, 0) << err;
  EXPECT_EQ(err, "copper-walruses: stopped by closing the window; nothing unfinished was kept\n");
  EXPECT_EQ(ReadWholeFile(dir + "/run.wav"), "earlier sound");
  EXPECT_EQ(ReadWholeFile(dir + "/d/frames.tsv"), earlier_index);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/d"), {}), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
  ResetMachine();
}

// SDL and the libraries it needs are loaded for a window only: a headless
// run starts without them. The loader's own trace says what it loaded.
TEST(Window, HeadlessRunNeverLoadsSdl) {
  const ProgramRun run =
      RunProgramWithEnv({"--headless", "--data", CW_DATA_DIR, "--keys", "enter,enter,enter,enter"},
                        "", {"LD_DEBUG=libs"});
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_NE(run.err.find("libopenmpt"), std::string::npos) << "no trace from the loader";
  EXPECT_EQ(run.err.find("libSDL2"), std::string::npos);
}

// With SDL choosing its driver, as a user's run does: its offscreen driver
// would "open" a window nobody sees.
TEST(Window, NoDisplayEndsAtOnceNamingTheHeadlessOption) {
  const std::vector<std::vector<std::string>> kEnvironments = {
      {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
      {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER"},
      {"DISPLAY=", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER="},
      // A display library that writes its own failure to standard error,
      // with and without the folder it looks for its socket in.
      {"DISPLAY", "WAYLAND_DISPLAY=junk", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"},
      {"DISPLAY", "WAYLAND_DISPLAY=junk", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR=/tmp"},
  };
  for (const auto& environment : kEnvironments) {
    std::string trace;
    for (const std::string& variable : environment) trace += variable + " ";
    SCOPED_TRACE(trace);
    const std::string dir = MakeTempDir("no-display");
    const ProgramRun run = RunProgramWithEnv(
        {"--data", CW_DATA_DIR, "--keys", "enter,enter,enter,enter", "--dump", dir + "/dump"}, "",
        environment);
    EXPECT_EQ(run.exit_code, 69);
    EXPECT_FALSE(run.signalled);
    EXPECT_NE(run.err.find("use --headless"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir + "/dump"));
  }
}

// A signal ends a window run through the normal exit path, with its own
// exit code, and the dump of the cut run is gone.
TEST(Window, SignalsEndTheRunWithTheirExitCodes) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  const struct {
    int signal_number;
    int exit_code;
  } kCases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(strsignal(c.signal_number));
    const std::string dir = MakeTempDir("window-signal");
    const RunningProgram program = StartProgram(
        {"--data", CW_DATA_DIR, "--keys", "enter,enter,enter,enter", "--dump", dir + "/dump"},
        {"", {"SDL_AUDIODRIVER=dummy"}});
    // The second prompt is up: the window runs. The dump is written into
    // a scratch folder beside its target until it is whole.
    ASSERT_TRUE(WaitForFile(dir + "/" + ScratchName("dump") + "/000002.png"));
    kill(program.pid, c.signal_number);
    const ProgramRun run = WaitForProgram(program);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_FALSE(run.signalled);
    EXPECT_NE(run.err.find("copper-walruses: stopped by SIG"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/dump"));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
}
}  // namespace

namespace {
// A run in SDL's dummy window (the caller's DummyVideo) with its dummy audio
// device, answering every prompt with Enter, with the outputs (given back
// after the run); its exit code and standard error.
std::pair<int, std::string> RunInTheWindow(std::vector<std::unique_ptr<Output>>& outputs) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  StartCleanMachine();
  RunSettings settings;
  settings.data_directory = CW_DATA_DIR;
  settings.host = &WindowHost();
  settings.have_key_script = true;
  settings.keys = {{13, 0}, {13, 0}, {13, 0}, {13, 0}};
  settings.outputs = std::move(outputs);
  testing::internal::CaptureStderr();
  const int exit_code = ::Run(settings);
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("SDL_AUDIODRIVER");
  outputs = std::move(settings.outputs);
  return {exit_code, err};
}

// The viewer at the window seeks with its keys as the run's retraces pass:
// Left at retrace 800, Page Down 100 retraces after it landed, P 100 after
// that landed, then, paused, Home and P again; 100 retraces after that
// seek the window is closed.
class SeekingViewer : public StretchProbe {
 public:
  explicit SeekingViewer(std::vector<Stretch>& stretches)
      : StretchProbe(stretches), stretches_(stretches) {}
  ~SeekingViewer() override {
    if (pauser_.joinable()) pauser_.join();
  }
  void Retrace(int64_t retrace, const DisplayedPicture& picture) override {
    StretchProbe::Retrace(retrace, picture);
    retraces_seen.fetch_add(1);
    const size_t stretch = stretches_.size() - 1;
    const int64_t since = retrace - stretches_.back().first_retrace;
    if (stretch == 0 && retrace == 800) Press(SDL_SCANCODE_LEFT);
    if (stretch == 1 && since == 100) Press(SDL_SCANCODE_PAGEDOWN);
    if (stretch == 2 && since == 100) {
      Press(SDL_SCANCODE_P);
      pauser_ = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int before = retraces_seen.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        retraces_while_paused = retraces_seen.load() - before;
        drawn_before_home = WindowPresents().drawn;
        Press(SDL_SCANCODE_HOME);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        drawn_after_home = WindowPresents().drawn;
        still_paused = retraces_seen.load() - before - retraces_while_paused;
        Press(SDL_SCANCODE_P);
      });
    }
    if (stretch == 3 && since == 100) RequestProgramEnd(kExitNormal, "closing the window");
  }

  std::atomic<int> retraces_seen{0};
  int retraces_while_paused = -1, still_paused = -1;
  int64_t drawn_before_home = -1, drawn_after_home = -1;

 private:
  static void Press(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    Sdl().PushEvent(&event);
  }
  std::vector<Stretch>& stretches_;
  std::thread pauser_;
};

// A headless host that types the answers of another run as they landed.
std::vector<KeyTaken> replayed;
const HostModule& ReplayingHost() {
  static const HostModule kHost{.name = "replaying",
                                .has_keyboard = true,
                                .open =
                                    [](const DisplayOptions&, std::string&) {
                                      ReplayKeys(replayed);
                                      return true;
                                    },
                                .hooks = {}};
  return kHost;
}
}  // namespace

// The seeking keys on the window's real clock, SDL's dummy video and audio
// in this process: every seek lands on the picture the run has there (the
// course of its own answers, as a headless run typing them shows it), the
// music goes on from the stream frame exactly as the run played it before,
// and a seek while paused lands there and stays paused.
TEST(Window, SeeksWithItsKeysExactlyAndWhilePaused) {
  const DummyVideo dummy;
  std::vector<Stretch> stretches;
  auto viewer = std::make_unique<SeekingViewer>(stretches);
  SeekingViewer& seen = *viewer;
  std::vector<std::unique_ptr<Output>> outputs;
  outputs.push_back(std::move(viewer));
  const auto [exit_code, err] = RunInTheWindow(outputs);
  ASSERT_EQ(exit_code, 0) << err;
  replayed = KeysTaken();

  // The course of the run's own answers, on the virtual clock.
  std::vector<Stretch> course;
  RunSettings headless;
  headless.data_directory = CW_DATA_DIR;
  headless.host = &ReplayingHost();
  headless.outputs.push_back(std::make_unique<StretchProbe>(course));
  ASSERT_EQ(::Run(headless), 0);
  ASSERT_EQ(course.size(), 1u);

  ASSERT_EQ(stretches.size(), 4u);
  const TimelineView view = Timeline();
  const int64_t lands[] = {0, 800 - RetracesOfSeconds(5),
                           view.marks[static_cast<int>(Scene::kPointCloud)], view.zero};
  for (size_t i = 1; i < stretches.size(); ++i) {
    SCOPED_TRACE("seek " + std::to_string(i));
    const Stretch& stretch = stretches[i];
    EXPECT_EQ(stretch.first_retrace, lands[i]);
    ASSERT_FALSE(stretch.pictures.empty());
    EXPECT_EQ(stretch.pictures[0], course[0].pictures[stretch.first_retrace]);
    // The sound from where it landed, as the run played it before (up to
    // the device's last pulls: at the end, silence fills up to the clock).
    const Stretch& before = stretches[0];
    const size_t at = kOutputChannels * (stretch.first_frame - before.first_frame);
    const size_t tail = i + 1 == stretches.size() ? kOutputChannels * 4096 : 0;
    const size_t length = std::min(stretch.sound.size() - tail, before.sound.size() - at);
    EXPECT_GE(length, kOutputChannels * static_cast<size_t>(kOutputRateHz));
    size_t same = 0;
    while (same < length && stretch.sound[same] == before.sound[at + same]) ++same;
    EXPECT_EQ(same, length) << "the sound from frame " << stretch.first_frame;
  }
  EXPECT_EQ(seen.retraces_while_paused, 0) << "the clock stands still";
  EXPECT_EQ(seen.still_paused, 1) << "the seek's own retrace, and no other while paused";
  EXPECT_GT(seen.drawn_after_home, seen.drawn_before_home) << "the picture sought is shown";
  ResetMachine();
}

namespace {
// Page Down at retrace 100 of a run that writes a WAV; the window closed at
// retrace 200, the title as it was then kept.
class RefusedSeeker : public Output {
 public:
  bool Start(std::string&, StopAsked) override { return true; }
  void Retrace(int64_t retrace, const DisplayedPicture&) override {
    SDL_Event event{};
    if (retrace == 100 || retrace == 140) {
      event.type = SDL_KEYDOWN;
      event.key.keysym.scancode = SDL_SCANCODE_PAGEDOWN;
      Sdl().PushEvent(&event);
    }
    if (retrace == 200) {
      title = WindowTitle();
      event.type = SDL_QUIT;
      Sdl().PushEvent(&event);
    }
    last_retrace = retrace;
  }
  bool Finish(bool) override { return true; }
  std::string title;
  int64_t last_retrace = -1;
};
}  // namespace

// While the run writes an output a seek is refused: one line on standard
// error, however often it is asked, and the same in the window's title; the
// run goes on from where it was.
TEST(Window, ASeekWhileAnOutputIsWrittenIsRefused) {
  const DummyVideo dummy;
  const std::string dir = MakeTempDir("refused-seek");
  auto seeker = std::make_unique<RefusedSeeker>();
  RefusedSeeker& seen = *seeker;
  std::vector<std::unique_ptr<Output>> outputs;
  outputs.push_back(MakeWavOutput(dir + "/run.wav"));
  outputs.push_back(std::move(seeker));
  const auto [exit_code, err] = RunInTheWindow(outputs);
  EXPECT_EQ(exit_code, 0) << err;
  const std::string line =
      "no seeking while the run writes its outputs (" + dir + "/run.wav): each stays whole";
  EXPECT_EQ(err, "copper-walruses: " + line +
                     "\ncopper-walruses: stopped by closing the window; nothing unfinished was "
                     "kept\n");
  EXPECT_EQ(seen.title, "COPPER WALRUSES! (" + line + ")");
  EXPECT_EQ(seen.last_retrace, 200) << "no seek: every retrace in order to the close";
  ResetMachine();
}
