// The tree's cuts: the machine and the intro never reach SDL, libpng, the
// operating system's own calls or processes, nor the hosts and capture;
// capture and the run reach no host, the page none of the others. The
// linker is told the same, library by library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

std::vector<fs::path> SourcesOf(const std::string& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(fs::path(CW_SOURCE_DIR) / folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(CW_SOURCE_DIR) / folder)) {
    const fs::path& path = entry.path();
    if (path.extension() == ".cpp" || path.extension() == ".h") files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The header an include names, as a path from the top of the tree: a quoted
// include is looked for beside its file first.
std::string HeaderFromTop(const fs::path& file, const std::string& line) {
  const std::string header = IncludedHeader(line);
  if (header.empty() || line.find('"') == std::string::npos) return header;
  const fs::path beside = (file.parent_path() / header).lexically_normal();
  if (!fs::exists(beside)) return header;
  return beside.lexically_relative(fs::path(CW_SOURCE_DIR).lexically_normal()).generic_string();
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
        const std::string why = ForbiddenHeader(HeaderFromTop(path, line));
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

// The folders that include none of the others' headers.
TEST(Layout, CaptureTheRunAndThePageIncludeNoOtherHostsHeaders) {
  const struct {
    const char* folder;
    std::vector<std::string> forbidden;
  } kRules[] = {
      {"capture", {"host/"}},
      {"run", {"host/", "capture/"}},
      {"host/web", {"capture/", "host/sdl/", "host/cli/"}},
  };
  for (const auto& rule : kRules) {
    for (const fs::path& path : SourcesOf(rule.folder)) {
      std::ifstream in(path);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        const std::string header = HeaderFromTop(path, line);
        for (const std::string& forbidden : rule.forbidden) {
          EXPECT_FALSE(StartsWith(header, forbidden))
              << path.string() << ":" << number << ": " << line << " (" << rule.folder
              << "/ includes nothing of " << forbidden << ")";
        }
      }
    }
  }
  EXPECT_FALSE(SourcesOf("capture").empty());
  EXPECT_FALSE(SourcesOf("host/web").empty());
}

// What each library may link. The machine and the intro link the libraries
// below them and libopenmpt; capture the machine and libpng; the run the
// intro's libraries; the window capture, SDL's headers and the loader; the
// program all of them.
const std::set<std::string> kIntroLibraries = {"cw_platform", "cw_geometry", "cw_screen",
                                               "cw_images",   "cw_text",     "cw_sound",
                                               "cw_scenes",   "cw_intro"};

const std::map<std::string, std::set<std::string>>& AllowedLinks() {
  static const std::map<std::string, std::set<std::string>> kAllowed = [] {
    const std::string openmpt = "PkgConfig::OPENMPT";
    std::map<std::string, std::set<std::string>> allowed = {
        {"cw_platform", {openmpt}},
        {"cw_geometry", {"cw_platform", openmpt}},
        {"cw_screen", {"cw_platform", openmpt}},
        {"cw_sound", {"cw_platform", openmpt}},
        {"cw_images", {"cw_screen", "cw_platform", openmpt}},
        {"cw_text", {"cw_images", "cw_screen", "cw_platform", openmpt}},
        {"cw_scenes", {"cw_text", "cw_images", "cw_screen", "cw_geometry", "cw_platform", openmpt}},
        {"cw_intro", kIntroLibraries},
        {"cw_run", kIntroLibraries},
        {"cw_capture", {"cw_run", "cw_platform", "PNG::PNG"}},
        {"cw_host_sdl", {"cw_capture", "cw_run", "cw_platform", "cw_sdl_headers", "dl"}},
        {"cw_host_cli", kIntroLibraries},
    };
    allowed["cw_intro"].insert(openmpt);
    allowed["cw_host_cli"].insert({"cw_run", "cw_capture", "cw_host_sdl", "cw_version"});
    return allowed;
  }();
  return kAllowed;
}

// The items of a link line, "a;b c" as {a, b, c}; $<LINK_ONLY:x> is x.
std::vector<std::string> LinkItems(std::string list) {
  std::replace(list.begin(), list.end(), ' ', ';');
  std::vector<std::string> items;
  list += ';';
  for (std::size_t start = 0, end; (end = list.find(';', start)) != std::string::npos;
       start = end + 1) {
    std::string item = list.substr(start, end - start);
    if (StartsWith(item, "$<LINK_ONLY:") && item.back() == '>') {
      item = item.substr(12, item.size() - 13);
    }
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// The libraries' own link lines, written by the build (link-libraries.txt):
// "cw_name: what it links | what it hands on".
TEST(Layout, EachLibraryLinksOnlyWhatItMay) {
  std::ifstream in(std::string(CW_BINARY_DIR) + "/link-libraries.txt");
  ASSERT_TRUE(in) << "link-libraries.txt is missing from the build folder";
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const std::string library = line.substr(0, colon);
    seen.insert(library);
    const auto allowed = AllowedLinks().find(library);
    if (allowed == AllowedLinks().end()) {
      ADD_FAILURE() << library << " is a library the layout does not know: " << line;
      continue;
    }
    for (const std::string& item : LinkItems(line.substr(colon + 1))) {
      if (item == "|") continue;
      EXPECT_TRUE(allowed->second.count(item))
          << library << " links " << item << ", which it may not: " << line;
    }
  }
  // Every library but the run's is there.
  for (const auto& [library, allowed] : AllowedLinks()) {
    if (library == "cw_run") continue;
    EXPECT_TRUE(seen.count(library)) << library << " is not listed";
  }
}
}  // namespace
