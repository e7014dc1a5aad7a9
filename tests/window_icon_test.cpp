// The window's icon, as the window system holds it: the program's own icon
// picture. Runs under X (xvfb-run) with xprop and xwininfo; skipped
// elsewhere.
#include "host/sdl/window_icon.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace {
// The X window of the given process whose title is the intro's; "" until
// there is one.
std::string WindowOf(int pid) {
  std::istringstream tree(CommandOutput("xwininfo -root -tree 2>/dev/null"));
  for (std::string line; std::getline(tree, line);) {
    if (line.find("\"COPPER WALRUSES!\"") == std::string::npos) continue;
    std::istringstream words(line);
    std::string id;
    words >> id;
    const std::string owner = CommandOutput("xprop -id " + id + " _NET_WM_PID 2>/dev/null");
    if (owner.find("= " + std::to_string(pid) + "\n") != std::string::npos) return id;
  }
  return "";
}

// _NET_WM_ICON as numbers: width, height, then one ARGB value a pixel.
std::vector<unsigned long> IconOf(const std::string& window) {
  std::string text = CommandOutput("xprop -id " + window +
                                   " -notype -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null");
  std::vector<unsigned long> numbers;
  const size_t at = text.find('=');
  if (at == std::string::npos) return numbers;
  std::istringstream values(text.substr(at + 1));
  for (std::string value; std::getline(values, value, ',');) {
    numbers.push_back(std::strtoul(value.c_str(), nullptr, 10));
  }
  return numbers;
}

TEST(WindowIcon, IsTheProgramsOwnIconPicture) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  if (CommandOutput("command -v xprop && command -v xwininfo").find("xwininfo") ==
      std::string::npos) {
    GTEST_SKIP() << "xprop and xwininfo (x11-utils) are not installed";
  }
  // The pictures installed for the desktop and the one compiled in are the same pixels.
  const std::string side = std::to_string(kWindowIconSide);
  const std::string installed =
      CommandOutput("convert " + std::string(CW_BINARY_DIR) + "/icons/" + side + "x" + side +
                    "/apps/copper-walruses.png rgba:- 2>/dev/null");
  const std::string compiled(reinterpret_cast<const char*>(kWindowIconRgba),
                             4u * kWindowIconSide * kWindowIconSide);
  EXPECT_EQ(installed, compiled);

  const RunningProgram program =
      StartProgram({"--data", CW_DATA_DIR}, {"", {"SDL_AUDIODRIVER=dummy"}});
  std::string window;
  for (int tries = 0; tries < 600 && window.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    window = WindowOf(program.pid);
  }
  const std::vector<unsigned long> icon =
      window.empty() ? std::vector<unsigned long>{} : IconOf(window);
  kill(program.pid, SIGTERM);
  const ProgramRun run = WaitForProgram(program);
  ASSERT_FALSE(window.empty()) << run.err;
  EXPECT_EQ(run.exit_code, 143) << run.err;

  ASSERT_EQ(icon.size(), 2u + kWindowIconSide * kWindowIconSide);
  EXPECT_EQ(icon[0], static_cast<unsigned long>(kWindowIconSide));
  EXPECT_EQ(icon[1], static_cast<unsigned long>(kWindowIconSide));
  int differ = 0;
  for (int i = 0; i < kWindowIconSide * kWindowIconSide; ++i) {
    const uint8_t* p = kWindowIconRgba + 4 * i;
    const unsigned long argb =
        uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    if (icon[2 + i] != argb) ++differ;
  }
  EXPECT_EQ(differ, 0);
  // Rounded corners over the title picture's colours.
  EXPECT_EQ(kWindowIconRgba[3], 0);
  const int middle = 4 * (kWindowIconSide / 2 * kWindowIconSide + kWindowIconSide / 2);
  EXPECT_EQ(kWindowIconRgba[middle + 3], 255);
}
}  // namespace
