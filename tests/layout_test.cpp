// Only the platform layer touches SDL, libopenmpt, libpng, the operating
// system's own calls or processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {
TEST(Layout, OnlyThePlatformReachesTheOutsideWorld) {
  const std::regex outside(
      R"(#\s*include\s*[<"](SDL|libopenmpt|png\.h|pngconf|unistd\.h|fcntl\.h|signal\.h|sys/)|\b(popen|fork|execv|execl|posix_spawn|system|isatty)\s*\()");
  int files = 0;
  for (const char* folder : {"intro", "sound", "screen", "text", "images", "geometry", "scenes"}) {
    const std::filesystem::path dir = std::filesystem::path(CW_SOURCE_DIR) / folder;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().string();
      if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
      ++files;
      std::ifstream in(name);
      std::string line;
      int number = 0;
      while (std::getline(in, line)) {
        ++number;
        EXPECT_FALSE(std::regex_search(line, outside)) << name << ":" << number << ": " << line;
      }
    }
  }
  EXPECT_GT(files, 0);
}
}  // namespace
