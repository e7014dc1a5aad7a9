// The program's own side of a run: the scripted keys' pace and what it says
// when the data files are not where it looks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {
// The first prompt shows for the key delay before its key lands.
TEST(Program, KeyDelayIsTheTimeEachPromptShows) {
  for (const int delay_ms : {100, 1000}) {
    SCOPED_TRACE(delay_ms);
    const std::string dump = MakeTempDir("key-delay-" + std::to_string(delay_ms));
    std::vector<std::string> args = {"--headless",
                                     "--data",
                                     CW_DATA_DIR,
                                     "--keys",
                                     "enter,enter,enter,enter",
                                     "--dump",
                                     dump,
                                     "--key-delay",
                                     std::to_string(delay_ms)};
    const ProgramRun run = RunProgram(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::vector<DumpLine> lines = ReadDumpIndex(dump);
    // The start-up screen, the first prompt, the second after one key.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NEAR(lines[2].ms - lines[1].ms, delay_ms, 15);
  }
}

std::string DataWithout(const std::string& file) {
  const std::string dir = MakeTempDir("without-" + file);
  std::filesystem::copy(CW_DATA_DIR, dir, std::filesystem::copy_options::recursive);
  std::filesystem::remove(dir + "/" + file);
  return dir;
}

// The intro's own message stands as it is; one line more says where the
// program looked.
TEST(Program, MissingDataFilesAreNamedWithTheFolder) {
  const struct {
    const char* file;
    int exit_code;
    const char* out;
  } kCases[] = {
      {"sb16.dat", 0, "\nMSE disk read failure\n"},
      {"11x11.sci", 2, "Runtime error 2 (cannot open 11x11.sci)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string data = DataWithout(c.file);
    const ProgramRun run =
        RunProgram({"--headless", "--data", data, "--keys", "enter,enter,enter,enter"});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    const std::string hint = "copper-walruses: data file " + std::string(c.file) +
                             " not found in " + data +
                             " (the folder given with --data; give the folder that holds them "
                             "with --data DIR)\n";
    EXPECT_TRUE(run.err.size() >= hint.size() &&
                run.err.compare(run.err.size() - hint.size(), hint.size(), hint) == 0)
        << run.err;
  }
  // Run from the data folder itself, nothing is missing and nothing said.
  const ProgramRun whole =
      RunProgram({"--headless", "--keys", "enter,enter,enter,enter"}, CW_DATA_DIR);
  EXPECT_EQ(whole.exit_code, 0);
  EXPECT_EQ(whole.err, "");
}
}  // namespace
