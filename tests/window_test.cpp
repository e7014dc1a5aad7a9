// The window back-end on a display (under xvfb-run in the test command):
// real time follows the virtual clock, and the window starts as it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {
bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

TEST(Window, RunTakesTheTimeTheHeadlessClockSays) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  const std::string dump = MakeTempDir("timing-dump");
  const ProgramRun headless = RunProgram({"--headless", "--data", CW_DATA_DIR, "--keys",
                                          "down,enter,enter,enter,enter", "--dump", dump});
  ASSERT_EQ(headless.exit_code, 0) << headless.err;
  const std::vector<DumpLine> lines = ReadDumpIndex(dump);
  ASSERT_FALSE(lines.empty());
  const double expected_seconds = lines.back().ms / 1000.0;

  const auto start = std::chrono::steady_clock::now();
  const ProgramRun windowed =
      RunProgramWithEnv({"--data", CW_DATA_DIR, "--keys", "down,enter,enter,enter,enter", "--exit"},
                        "", {"SDL_AUDIODRIVER=dummy"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(windowed.exit_code, 0) << windowed.err;
  EXPECT_EQ(windowed.out, headless.out);
  // Within 2 %, and never shorter: the window's start-up comes on top.
  EXPECT_GT(seconds, expected_seconds);
  EXPECT_LT(seconds, expected_seconds * 1.02 + 0.5);
}

// With SDL choosing its driver, as a user's run does: its offscreen driver
// would "open" a window nobody sees.
TEST(Window, NoDisplayEndsAtOnceNamingTheHeadlessOption) {
  const std::vector<std::vector<std::string>> kEnvironments = {
      {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
      {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER"},
      {"DISPLAY=", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER="},
  };
  for (const auto& environment : kEnvironments) {
    SCOPED_TRACE(environment[0] + " " + environment[1] + " " + environment[2]);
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
  } kCases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(strsignal(c.signal_number));
    const std::string dir = MakeTempDir("window-signal");
    const RunningProgram program = StartProgram(
        {"--data", CW_DATA_DIR, "--keys", "enter,enter,enter,enter", "--dump", dir + "/dump"},
        {"", {"SDL_AUDIODRIVER=dummy"}});
    // The second prompt is up: the window runs.
    ASSERT_TRUE(WaitForFile(dir + "/dump/000002.png"));
    kill(program.pid, c.signal_number);
    const ProgramRun run = WaitForProgram(program);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_FALSE(run.signalled);
    EXPECT_FALSE(std::filesystem::exists(dir + "/dump"));
  }
}
}  // namespace
