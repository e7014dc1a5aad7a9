// The tree's one cut: the machine and the intro never reach SDL, libpng, the
// operating system's own calls or processes, nor the hosts and capture;
// the linker is told the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

const char* const kPortableFolders[] = {"platform", "screen", "images", "text", "geometry",
                                        "scenes",   "sound",  "intro",  "run"};

// The header an #include line names, or "" for any other line.
std::string IncludedHeader(const std::string& line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return "";
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
  const std::size_t open = line.find_first_of("<\"", at + 7);
  if (open == std::string::npos) return "";
  const std::size_t close = line.find_first_of(">\"", open + 1);
  return line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Why a header is out of bounds for the portable folders, or "".
std::string ForbiddenHeader(const std::string& header) {
  for (const char* outside : {"SDL", "png.h", "pngconf.h", "zlib.h"}) {
    if (StartsWith(header, outside)) return "a library of the hosts";
  }
  for (const char* posix : {"unistd.h", "fcntl.h", "signal.h", "csignal", "spawn.h", "dlfcn.h",
                            "poll.h", "pthread.h", "termios.h", "sys/"}) {
    if (StartsWith(header, posix)) return "an operating system header";
  }
  if (StartsWith(header, "host/") || StartsWith(header, "capture/"))
    return "a host or capture header";
  return "";
}

// A call of one of the process functions on the line.
bool CallsProcessFunction(const std::string& line) {
  for (const char* name :
       {"popen", "fork", "execv", "execl", "execvp", "posix_spawn", "system", "isatty"}) {
    const std::string call = std::string(name) + "(";
    for (std::size_t at = line.find(call); at != std::string::npos; at = line.find(call, at + 1)) {
      const bool word_start = at == 0 || !(std::isalnum(static_cast<unsigned char>(line[at - 1])) ||
                                           line[at - 1] == '_');
      if (word_start) return true;
    }
  }
  return false;
}

std::vector<fs::path> SourcesOf(const char* folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(CW_SOURCE_DIR) / folder)) {
    const fs::path& path = entry.path();
    if (path.extension() == ".cpp" || path.extension() == ".h") files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Layout, TheMachineAndTheIntroReachNothingOutside) {
  int files = 0;
  for (const char* folder : kPortableFolders) {
    for (const fs::path& path : SourcesOf(folder)) {
      ++files;
      std::ifstream in(path);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path.string() + ":" + std::to_string(number) + ": " + line;
        const std::string why = ForbiddenHeader(IncludedHeader(line));
        EXPECT_TRUE(why.empty()) << where << " (" << why << ")";
        EXPECT_FALSE(CallsProcessFunction(line)) << where;
      }
    }
  }
  EXPECT_GT(files, 0);
}

TEST(Layout, IntroHoldsTheSequenceAndTheEndScreenOnly) {
  std::vector<std::string> names;
  for (const fs::path& path : SourcesOf("intro")) names.push_back(path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"intro.cpp", "intro.h"}));
}

// The libraries' own link lines, written by the build (link-libraries.txt).
TEST(Layout, TheMachineAndTheIntroLinkNoHostLibrary) {
  std::ifstream in(std::string(CW_BINARY_DIR) + "/link-libraries.txt");
  ASSERT_TRUE(in) << "link-libraries.txt is missing from the build folder";
  std::string line;
  int libraries = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++libraries;
    // Each links the project's own libraries and libopenmpt, nothing else.
    std::string rest = line.substr(line.find(':') + 1) + ";";
    std::replace(rest.begin(), rest.end(), ' ', ';');
    for (std::size_t start = 0, end; (end = rest.find(';', start)) != std::string::npos;
         start = end + 1) {
      const std::string item = rest.substr(start, end - start);
      if (item.empty()) continue;
      EXPECT_TRUE(StartsWith(item, "cw_") || item == "PkgConfig::OPENMPT") << line;
    }
  }
  EXPECT_EQ(libraries, 9);
}
}  // namespace
