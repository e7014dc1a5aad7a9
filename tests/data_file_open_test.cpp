// A data file that cannot be opened stops the program with the code a DOS
// open gives, whatever the reason the open failed here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/runtime.h"
#include "tests/test_support.h"

namespace {
namespace fs = std::filesystem;

// The exit code of the stop an open makes, or -1 when it opened.
int OpenStopCode(const std::string& name) {
  try {
    DataFile::Open(name);
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  }
  return -1;
}

TEST(DataFileOpen, EveryFailureGivesADosOpenCode) {
  const bool root = geteuid() == 0;
  const struct {
    const char* what;
    std::string name;
    std::function<void(const std::string& dir)> make;
    int code;
    const char* why;      // what the host's line says of it
    bool needs_non_root;  // root opens it anyway
  } kCases[] = {
      {"a missing file", "missing.bin", [](const std::string&) {}, 2, "not found", false},
      {"a link to nothing", "dangling.bin",
       [](const std::string& dir) { fs::create_symlink("nowhere.bin", dir + "/dangling.bin"); }, 2,
       "not found", false},
      {"a link to itself", "loop.bin",
       [](const std::string& dir) { fs::create_symlink("loop.bin", dir + "/loop.bin"); }, 3,
       "a link loop", false},
      {"two links to each other", "ping.bin",
       [](const std::string& dir) {
         fs::create_symlink("pong.bin", dir + "/ping.bin");
         fs::create_symlink("ping.bin", dir + "/pong.bin");
       },
       3, "a link loop", false},
      {"a file taken for a folder", "plain.bin/inner.bin",
       [](const std::string& dir) { WriteWholeFile(dir + "/plain.bin", "abc"); }, 3,
       "its path goes through a file where a folder should be", false},
      {"a name longer than the system takes", std::string(300, 'n'), [](const std::string&) {}, 3,
       "a name too long", false},
      {"a folder", "folder.bin",
       [](const std::string& dir) { fs::create_directory(dir + "/folder.bin"); }, 5,
       "a folder, not a file", false},
      {"a link to a folder", "to-folder.bin",
       [](const std::string& dir) {
         fs::create_directory(dir + "/real-folder");
         fs::create_symlink("real-folder", dir + "/to-folder.bin");
       },
       5, "a folder, not a file", false},
      // A pipe would wait for a writer if it were opened: it is refused.
      {"a named pipe", "pipe.bin",
       [](const std::string& dir) { ASSERT_EQ(mkfifo((dir + "/pipe.bin").c_str(), 0600), 0); }, 5,
       "not a plain file (a device, a pipe or a socket)", false},
      {"a device", "device.bin",
       [](const std::string& dir) { fs::create_symlink("/dev/null", dir + "/device.bin"); }, 5,
       "not a plain file (a device, a pipe or a socket)", false},
      {"a file nobody may read", "unreadable.bin",
       [](const std::string& dir) {
         WriteWholeFile(dir + "/unreadable.bin", "abc");
         fs::permissions(dir + "/unreadable.bin", fs::perms::none);
       },
       5, "not readable (permission denied)", true},
      {"a file in a folder nobody may search", "locked/inside.bin",
       [](const std::string& dir) {
         fs::create_directory(dir + "/locked");
         WriteWholeFile(dir + "/locked/inside.bin", "abc");
         fs::permissions(dir + "/locked", fs::perms::none);
       },
       5, "not readable (permission denied)", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.needs_non_root && root) {
      std::printf("skipped as root: %s\n", c.what);
      continue;
    }
    StartCleanMachine();
    const std::string dir = MakeTempDir("open");
    SetDataDirectory(dir);
    c.make(dir);
    EXPECT_FALSE(DataFile::TryOpen(c.name).IsOpen());
    EXPECT_EQ(OpenStopCode(c.name), c.code);
    // Named once, with its reason; among the missing ones only when not
    // there.
    const std::vector<UnopenedDataFile> files = DataFilesNotOpened();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, c.name);
    EXPECT_EQ(files[0].why, c.why);
    const bool missing = std::string(c.why) == "not found";
    EXPECT_EQ(DataFilesNotFound(),
              missing ? std::vector<std::string>{c.name} : std::vector<std::string>{});
    // Back to what the temporary folder's removal needs.
    std::error_code ignored;
    fs::permissions(dir + "/locked", fs::perms::owner_all, ignored);
  }
}

// A host whose data set comes after the start (the web page) waits before
// each open: the file that arrives in that wait is the one opened.
std::string arriving_folder;
int awaited = 0;
void DataArrives() {
  if (awaited++ == 0) WriteWholeFile(arriving_folder + "/late.bin", "late");
}

TEST(DataFileOpen, TheHostWaitsForTheDataSetBeforeEveryOpen) {
  StartCleanMachine();
  arriving_folder = MakeTempDir("arriving");
  SetDataDirectory(arriving_folder);
  awaited = 0;
  InstallHost({.await_data = DataArrives});
  DataFile late = DataFile::TryOpen("late.bin");
  EXPECT_TRUE(late.IsOpen());
  EXPECT_EQ(awaited, 1);
  EXPECT_EQ(OpenStopCode("missing.bin"), 2);
  EXPECT_EQ(awaited, 2);
  // No name, no file to wait for.
  EXPECT_FALSE(DataFile::TryOpen("").IsOpen());
  EXPECT_EQ(awaited, 2);
  InstallHost({});
}

// The whole program with a raw image that is a link loop: the run-time
// error stop with "path not found", not the code of a short file.
TEST(DataFileOpen, ALinkLoopInTheDataFolderStopsTheRunWithCode3) {
  const std::string dir = MakeTempDir("loop-data");
  for (const auto& entry : fs::directory_iterator(CW_DATA_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name == "11x11.sci") {
      fs::create_symlink("11x11.sci", dir + "/" + name);
    } else {
      fs::create_symlink(entry.path(), dir + "/" + name);
    }
  }
  const ProgramRun run =
      RunProgram({"--headless", "--data", dir, "--keys", "enter,enter,enter,enter"});
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_NE(run.err.find("Runtime error 3"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Runtime error 100"), std::string::npos) << run.err;
}
}  // namespace
