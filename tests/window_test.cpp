// The window back-end on a display (under xvfb-run in the test command):
// real time follows the virtual clock, and the window starts as it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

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

TEST(Window, NoDisplayNamesTheHeadlessOption) {
  const ProgramRun run = RunProgramWithEnv({"--data", CW_DATA_DIR, "--exit"}, "",
                                           {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}
}  // namespace
