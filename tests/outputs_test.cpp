// What a run leaves behind: each output whole or absent, each failure one
// clear line and its exit code, checked before the run where it can be.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "capture/png_file.h"
#include "capture/recorder.h"
#include "capture/scratch.h"
#include "platform/picture.h"
#include "tests/test_support.h"

namespace {
namespace fs = std::filesystem;

const std::vector<std::string> kHeadless = {"--headless", "--data", CW_DATA_DIR, "--keys",
                                            "enter,enter,enter,enter"};

std::vector<std::string> Headless(std::vector<std::string> more) {
  std::vector<std::string> args = kHeadless;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// PATH with the fake ffmpeg first, TMPDIR a folder of the test's own.
std::vector<std::string> Environment(const std::string& fake_dir, const std::string& tmp) {
  return {"PATH=" + fake_dir + ":/usr/bin:/bin", "TMPDIR=" + tmp};
}

TEST(OutputChecks, RefusedBeforeTheRunStarts) {
  const std::string dir = MakeTempDir("refused");
  WriteWholeFile(dir + "/file", "x");
  ASSERT_EQ(mkfifo((dir + "/fifo.mp4").c_str(), 0600), 0);
  fs::create_symlink("loop-b", dir + "/loop-a");
  fs::create_symlink("loop-a", dir + "/loop-b");
  fs::create_symlink("nowhere", dir + "/dangling");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {{"--record", dir + "/x.avi"},
       "cannot record " + dir + "/x.avi: the extension chooses the format, one of .mp4 or .mov"},
      {{"--record", dir + "/x"}, "cannot record " + dir + "/x: the extension chooses the format"},
      {{"--record", dir + "/missing/x.mp4"},
       "cannot write " + dir + "/missing/x.mp4: No such file or directory"},
      {{"--record", dir + "/fifo.mp4"}, "cannot write " + dir + "/fifo.mp4: not a regular file"},
      {{"--wav", dir + "/missing/w.wav"},
       "cannot write " + dir + "/missing/w.wav: No such file or directory"},
      {{"--wav", dir}, "cannot write " + dir + ": Is a directory"},
      {{"--dump", dir + "/file"}, "cannot write the frame dump into " + dir + "/file: "},
      {{"--dump", dir + "/file/d"}, "cannot write the frame dump into " + dir + "/file/d: "},
      {{"--wav", dir + "/loop-a"},
       "cannot write " + dir + "/loop-a: Too many levels of symbolic links"},
      {{"--dump", dir + "/loop-a"},
       "cannot write the frame dump into " + dir + "/loop-a: Too many levels of symbolic links"},
      {{"--dump", dir + "/dangling"},
       "cannot write the frame dump into " + dir +
           "/dangling: it is a symbolic link to nothing (nowhere)"},
      {{"--dump", ""}, "--dump needs a folder, not an empty name"},
      {{"--wav", ""}, "--wav needs a file, not an empty name"},
      {{"--record", ""}, "--record needs a file, not an empty name"},
      // Control characters in a name are shown escaped, on the one line.
      {{"--wav", dir + "/new\nline\e[2J/w.wav"},
       "cannot write " + dir + "/new\\nline\\e[2J/w.wav: No such file or directory"},
  };
  const std::vector<std::string> before = Listing(dir);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ProgramRun run = RunProgram(Headless(c.args));
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_NE(run.err.find("copper-walruses: " + c.message), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Listing(dir), before);
  }
}

// Every name the file system takes is a target: the scratch names beside
// it stay short whatever its length.
TEST(OutputChecks, NamesOfTheLongestLength) {
  const std::string dir = MakeTempDir("long-names");
  const std::string name(255, 'n');
  const ProgramRun run = RunProgram({"--headless", "--data", DataWithoutTheModule(), "--keys",
                                     "enter,enter,enter,enter", "--wav", dir + "/" + name, "--dump",
                                     dir + "/d" + name.substr(1)});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"d" + name.substr(1), name}));
  EXPECT_EQ(ReadWholeFile(dir + "/" + name).substr(0, 4), "RIFF");
  EXPECT_EQ(ReadDumpIndex(dir + "/d" + name.substr(1)).size(), 6u);
}

// The formats --record writes are named from one list, in the help as in
// the refusal of another extension.
TEST(OutputChecks, HelpAndRefusalNameTheSameFormats) {
  auto words = [](const std::string& text) {
    std::string joined;
    for (char c : text) {
      const bool space = c == ' ' || c == '\n';
      if (!space || (!joined.empty() && joined.back() != ' ')) joined += space ? ' ' : c;
    }
    return joined;
  };
  const std::string formats = RecordFormatsText();
  EXPECT_NE(formats.find(".mp4"), std::string::npos);
  EXPECT_NE(formats.find(".webm (VP9 and Opus)"), std::string::npos);
  const ProgramRun help = RunProgram({"--help"});
  EXPECT_NE(words(help.out).find("the extension chooses the format: " + formats), std::string::npos)
      << help.out;
  const std::string dir = MakeTempDir("refused-format");
  const ProgramRun refused = RunProgram(Headless({"--record", dir + "/x.avi"}));
  EXPECT_NE(refused.err.find("one of " + formats + "\n"), std::string::npos) << refused.err;
}

TEST(OutputChecks, DataFolderMustBeThere) {
  const std::string dir = MakeTempDir("no-data-folder");
  WriteWholeFile(dir + "/file", "x");
  const struct {
    std::string folder;
    std::string message;
  } kCases[] = {
      {dir + "/missing", "the data folder " + dir + "/missing does not exist"},
      {dir + "/file", "the data folder " + dir + "/file is not a folder"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    const ProgramRun run = RunProgram({"--headless", "-C", c.folder, "--keys", "enter"});
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.err, "copper-walruses: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(OutputChecks, AFormatThisFfmpegCannotWriteIsRefused) {
  // An ffmpeg with H.264 and AAC only.
  const std::string fake = FakeFfmpeg("h264-only-ffmpeg",
                                      "case \"$*\" in *-encoders*)\n"
                                      "  echo ' V....D libx264     libx264 H.264'\n"
                                      "  echo ' A..... aac         AAC'; exit 0;;\n"
                                      "esac\nexit 1\n");
  const std::string dir = MakeTempDir("no-vp9");
  const ProgramRun run =
      RunProgramWithEnv(Headless({"--record", dir + "/x.webm"}), "", Environment(fake, dir));
  EXPECT_EQ(run.exit_code, 64);
  EXPECT_NE(run.err.find("cannot record " + dir +
                         "/x.webm: this ffmpeg has no libvpx-vp9 or "
                         "libopus encoder for VP9 and Opus; it can write .mp4, .mov"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Lines(run.err), 1) << run.err;
  EXPECT_TRUE(Listing(dir).empty());
}

// A full disk, as a limit on the size of a file: the first write that fails
// ends the run, and neither the output nor a part of it is left.
TEST(OutputFailures, EndTheRunWithOneLineAndLeaveNothing) {
  const std::string dir = MakeTempDir("full");
  const std::string tmp = MakeTempDir("full-tmp");
  // The line names the cause: the system's, or for the video the scratch
  // folder that filled and ffmpeg's own last words.
  const struct {
    std::vector<std::string> args;
    std::string target;
    std::string cause;
  } kCases[] = {
      {{"--wav", dir + "/run.wav"}, dir + "/run.wav", ": File too large"},
      {{"--record", dir + "/run.mp4"},
       dir + "/run.mp4",
       ": ffmpeg stopped writing the pictures into its scratch file in " + tmp + " ("},
      {{"--dump", dir + "/dump"}, dir + "/dump", ": File too large"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    // An earlier good file of that name stays as it was.
    const bool file = c.args[0] != "--dump";
    if (file) WriteWholeFile(c.target, "good");
    ProgramSetup setup;
    setup.environment = {"TMPDIR=" + tmp};
    setup.file_size_limit = 4096;
    const ProgramRun run = WaitForProgram(StartProgram(Headless(c.args), setup));
    EXPECT_EQ(run.exit_code, 70);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("copper-walruses: cannot write " + c.target, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    if (file) {
      EXPECT_EQ(ReadWholeFile(c.target), "good");
      EXPECT_EQ(Listing(dir), std::vector<std::string>{fs::path(c.target).filename().string()});
      fs::remove(c.target);
    } else {
      EXPECT_TRUE(Listing(dir).empty());
    }
    EXPECT_TRUE(Listing(tmp).empty());
  }
}

TEST(OutputFailures, WavOntoAFullDevice) {
  const ProgramRun run = RunProgram(Headless({"--wav", "/dev/full"}));
  EXPECT_EQ(run.exit_code, 70);
  EXPECT_EQ(run.err, "copper-walruses: cannot write /dev/full: No space left on device\n");
}

// An ffmpeg that announces each stage in a marker file and then waits to be
// stopped: the encoders without reading (the run stalls on their pipes), or,
// with ENCODE set, the encoders reading everything and writing their
// scratch files, and the join writing half a file before it waits.
std::string StallingFfmpeg(const std::string& name, const std::string& marks) {
  return FakeFfmpeg(
      name, std::string(kFakeFfmpegStart) +
                "case \"$*\" in *' -c copy '*)\n"
                "  echo half > \"$out\"; : > " +
                marks +
                "/joining; exec sleep 60;;\n"
                "esac\n"
                "if [ -n \"$ENCODE\" ]; then cat > /dev/null; echo x > \"$out\"; exit 0; fi\n"
                ": > " +
                marks + "/encoding; exec sleep 60\n");
}

TEST(Interruptions, EndThroughTheExitPathAndLeaveNoOutput) {
  const std::string marks = MakeTempDir("interrupt-marks");
  const std::string fake = StallingFfmpeg("stalling-ffmpeg", marks);
  const struct {
    int signal_number;
    bool during_the_join;
    int exit_code;
  } kCases[] = {{SIGINT, false, 130}, {SIGTERM, false, 143}, {SIGINT, true, 130}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) +
                 (c.during_the_join ? " while joining" : " while encoding"));
    const std::string dir = MakeTempDir("interrupted");
    const std::string tmp = MakeTempDir("interrupted-tmp");
    for (const auto& mark : Listing(marks)) fs::remove(marks + "/" + mark);
    WriteWholeFile(dir + "/run.mp4", "good");
    WriteWholeFile(dir + "/run.wav", "good");
    ProgramSetup setup;
    setup.environment = Environment(fake, tmp);
    if (c.during_the_join) setup.environment.push_back("ENCODE=1");
    const RunningProgram program = StartProgram(
        Headless({"--record", dir + "/run.mp4", "--wav", dir + "/run.wav", "--dump", dir + "/d"}),
        setup);
    ASSERT_TRUE(WaitForFile(marks + (c.during_the_join ? "/joining" : "/encoding")));
    kill(program.pid, c.signal_number);
    const ProgramRun run = WaitForProgram(program);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.err.rfind("copper-walruses: stopped by SIG", 0), 0u) << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.out.find("video:"), std::string::npos) << run.out;
    EXPECT_EQ(ReadWholeFile(dir + "/run.mp4"), "good");
    // Interrupted while joining, the run itself was whole: its WAV and
    // dump stand; otherwise nothing of the run does.
    if (c.during_the_join) {
      EXPECT_NE(ReadWholeFile(dir + "/run.wav"), "good");
      EXPECT_EQ(Listing(dir), (std::vector<std::string>{"d", "run.mp4", "run.wav"}));
    } else {
      EXPECT_EQ(ReadWholeFile(dir + "/run.wav"), "good");
      EXPECT_EQ(Listing(dir), (std::vector<std::string>{"run.mp4", "run.wav"}));
    }
    EXPECT_TRUE(Listing(tmp).empty());
  }
}

// The index of a dump of one picture.
const char kEarlierIndex[] = "frame\ttick\tms\tmode\tfile\n0\t0\t0\ttext\t000000.png\n";

// Every end that is not the intro's own leaves the earlier WAV, dump and
// video of the same names as they were: scripted keys that run out (the
// line then names keys that answer every prompt), SIGTERM, and a disk that
// takes no more (a file size limit on the program and its ffmpeg).
TEST(Interruptions, EveryEndCutShortKeepsTheEarlierOutputsWhole) {
  if (FindFfmpeg().empty()) GTEST_SKIP() << "no ffmpeg";
  const struct {
    const char* what;
    std::vector<std::string> keys;
    bool terminated;
    long long file_size_limit;
    int exit_code;
    std::string line_start;
  } kCases[] = {
      {"no keys",
       {},
       false,
       -1,
       65,
       "copper-walruses: the scripted keys ran out while the intro waits for a key (--keys "
       "enter,enter,enter,enter answers every prompt); nothing unfinished was kept\n"},
      {"keys that answer one prompt",
       {"--keys", "down,enter"},
       false,
       -1,
       65,
       "copper-walruses: the scripted keys ran out while the intro waits for a key (--keys "
       "down,enter,enter,enter,enter answers every prompt); nothing unfinished was kept\n"},
      {"SIGTERM",
       {"--keys", "enter,enter,enter,enter"},
       true,
       -1,
       143,
       "copper-walruses: stopped by SIGTERM; nothing unfinished was kept\n"},
      {"a full disk",
       {"--keys", "enter,enter,enter,enter"},
       false,
       16384,
       70,
       "copper-walruses: cannot write "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string dir = MakeTempDir("earlier-outputs");
    const std::string tmp = MakeTempDir("earlier-outputs-tmp");
    WriteWholeFile(dir + "/run.wav", "earlier sound");
    WriteWholeFile(dir + "/run.mp4", "earlier video");
    fs::create_directory(dir + "/d");
    WriteWholeFile(dir + "/d/frames.tsv", kEarlierIndex);
    WriteWholeFile(dir + "/d/000000.png", "earlier picture");
    std::vector<std::string> args = {"--headless",     "--data",         CW_DATA_DIR,
                                     "--record",       dir + "/run.mp4", "--wav",
                                     dir + "/run.wav", "--dump",         dir + "/d"};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    ProgramSetup setup;
    setup.environment = {"TMPDIR=" + tmp};
    setup.file_size_limit = c.file_size_limit;
    const RunningProgram program = StartProgram(args, setup);
    if (c.terminated) {
      // The titles are on: the run is well under way.
      ASSERT_TRUE(WaitForFile(dir + "/" + ScratchName("d") + "/000008.png"));
      kill(program.pid, SIGTERM);
    }
    const ProgramRun run = WaitForProgram(program);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.err.rfind(c.line_start, 0), 0u) << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(ReadWholeFile(dir + "/run.wav"), "earlier sound");
    EXPECT_EQ(ReadWholeFile(dir + "/run.mp4"), "earlier video");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"d", "run.mp4", "run.wav"}));
    EXPECT_EQ(Listing(dir + "/d"), (std::vector<std::string>{"000000.png", "frames.tsv"}));
    EXPECT_EQ(ReadWholeFile(dir + "/d/frames.tsv"), kEarlierIndex);
    EXPECT_EQ(ReadWholeFile(dir + "/d/000000.png"), "earlier picture");
    EXPECT_TRUE(Listing(tmp).empty());
  }
}

// A slow ffmpeg: the question for its encoders takes a minute. The first
// SIGINT ends the run at once, and the asking child with it.
TEST(Interruptions, DuringTheQuestionForEncoders) {
  const std::string marks = MakeTempDir("slow-probe-marks");
  const std::string fake =
      FakeFfmpeg("slow-probe-ffmpeg", "echo $$ > " + marks + "/asked.part; mv " + marks +
                                          "/asked.part " + marks + "/asked; exec sleep 60\n");
  const std::string dir = MakeTempDir("slow-probe");
  ProgramSetup setup;
  setup.environment = Environment(fake, dir);
  const RunningProgram program = StartProgram(Headless({"--record", dir + "/run.mp4"}), setup);
  ASSERT_TRUE(WaitForFile(marks + "/asked"));
  const int child = std::atoi(ReadWholeFile(marks + "/asked").c_str());
  ASSERT_GT(child, 0);
  kill(program.pid, SIGINT);
  const ProgramRun run = WaitForProgram(program);
  EXPECT_EQ(run.exit_code, 130) << run.err;
  EXPECT_EQ(Lines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("stopped"), std::string::npos) << run.err;
  // Ended and reaped: no process of that number is left.
  EXPECT_NE(kill(child, 0), 0);
  EXPECT_TRUE(Listing(dir).empty());
  if (kill(child, 0) == 0) kill(child, SIGKILL);
}

// A dump goes into a scratch folder beside its target and takes the
// folder's place when whole: until then an earlier dump stays as it was,
// and a finished dump replaces it whole, in a folder with the earlier one's
// permissions.
TEST(Dumps, AnEarlierDumpStaysUntilTheNewOneIsWhole) {
  const std::string dir = MakeTempDir("redump");
  const std::string dump = dir + "/d";
  ASSERT_EQ(RunProgram(Headless({"--dump", dump})).exit_code, 0);
  ASSERT_EQ(chmod(dump.c_str(), 0750), 0);
  const auto earlier = Contents(dump);
  ASSERT_GT(earlier.size(), 1000u);
  const struct {
    const char* what;
    bool interrupt;
    long long file_size_limit;
    int exit_code;
  } kCases[] = {
      {"cut short by SIGTERM", true, -1, 143},
      {"a full disk", false, 4096, 70},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ProgramSetup setup;
    setup.file_size_limit = c.file_size_limit;
    const RunningProgram program = StartProgram(Headless({"--dump", dump}), setup);
    if (c.interrupt) {
      ASSERT_TRUE(WaitForFile(dir + "/" + ScratchName("d") + "/000001.png"));
      kill(program.pid, SIGTERM);
    }
    const ProgramRun run = WaitForProgram(program);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(Contents(dump) == earlier) << "the earlier dump changed";
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"d"});
  }
  {
    SCOPED_TRACE("a shorter dump into the same folder");
    const ProgramRun run = RunProgram({"--headless", "--data", DataWithoutTheModule(), "--keys",
                                       "enter,enter,enter,enter", "--dump", dump});
    ASSERT_NE(run.exit_code, 64) << run.err;
    const std::vector<DumpLine> lines = ReadDumpIndex(dump);
    ASSERT_EQ(lines.size(), 6u);
    std::vector<std::string> expected = {"frames.tsv"};
    for (const DumpLine& line : lines) {
      expected.push_back(line.file);
      if (line.mode == "text") expected.push_back(line.file.substr(0, 6) + ".cells");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(dump), expected);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"d"});
    struct stat folder {};
    ASSERT_EQ(stat(dump.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0750u);
  }
}

// A folder that holds anything but an earlier dump's files is refused
// before the run, and nothing in it is touched: a dump replaces the folder
// as a whole.
TEST(Dumps, AFolderWithOtherFilesIsRefusedAndLeftAlone) {
  const std::string dir = MakeTempDir("not-a-dump");
  const std::string dump = dir + "/d";
  ASSERT_EQ(RunProgram({"--headless", "--data", DataWithoutTheModule(), "--keys",
                        "enter,enter,enter,enter", "--dump", dump})
                .exit_code,
            0);
  const struct {
    const char* what;
    std::vector<std::string> files;  // beside the earlier dump, or alone (a leading -)
    std::string named;
  } kCases[] = {
      {"a note beside a dump", {"notes.txt"}, "notes.txt"},
      {"a picture the index does not name", {"999999.png"}, "999999.png"},
      {"a folder named as a picture", {"999998.png/"}, "999998.png"},
      {"pictures without an index",
       {"-", "000001.png", "123456.cells", "999999.png"},
       "000001.png"},
      {"an index that is none", {"-", "frames.tsv"}, "frames.tsv"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir + "/case";
    fs::remove_all(target);
    fs::create_directory(target);
    if (c.files[0] != "-") fs::copy(dump, target);
    for (const std::string& file : c.files) {
      if (file == "-") continue;
      if (file.back() == '/') {
        fs::create_directories(target + "/" + file + "inside");
      } else {
        WriteWholeFile(target + "/" + file, "mine");
      }
    }
    const auto before = Contents(target);
    const ProgramRun run = RunProgram(Headless({"--dump", target}));
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.err, "copper-walruses: cannot write the frame dump into " + target +
                           ": it holds " + c.named +
                           ", which is not a file of an earlier dump, and a dump replaces the "
                           "folder as a whole\n");
    EXPECT_TRUE(Contents(target) == before);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"case", "d"}));
  }
}

// Cut short, a dump leaves nothing: a folder that was there stays as it
// was, one that was not (and the folders above it that the run made) is
// not made.
TEST(Dumps, ACutShortDumpLeavesNothing) {
  const struct {
    const char* folder;
    const char* scratch_in;  // where the scratch folder of the run stands
  } kCases[] = {
      {"new/d", "new"},
      {"there", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    const std::string dir = MakeTempDir("cut-dump");
    fs::create_directory(dir + "/there");
    const RunningProgram program = StartProgram(Headless({"--dump", dir + "/" + c.folder}), {});
    ASSERT_TRUE(WaitForFile(dir + "/" + c.scratch_in + "/" +
                            ScratchName(fs::path(c.folder).filename()) + "/000001.png"));
    kill(program.pid, SIGTERM);
    const ProgramRun run = WaitForProgram(program);
    EXPECT_EQ(run.exit_code, 143) << run.err;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"there"});
    EXPECT_TRUE(Listing(dir + "/there").empty());
  }
}

// The WAV of a short run as outside readers see its header: sox and ffprobe
// agree on rate, channels, sample size, byte rate and length, and the data
// and RIFF sizes fit the file.
TEST(WavFiles, OutsideReadersAgreeWithTheHeader) {
  const std::string dir = MakeTempDir("wav-header");
  const std::string wav = dir + "/run.wav";
  const ProgramRun run = RunProgram({"--headless", "--data", DataWithoutTheModule(), "--keys",
                                     "enter,enter,enter,enter", "--wav", wav});
  ASSERT_NE(run.exit_code, 64) << run.err;
  const std::string bytes = ReadWholeFile(wav);
  ASSERT_GT(bytes.size(), 44u);
  const long long frames = std::atoll(CommandOutput("soxi -s '" + wav + "'").c_str());
  ASSERT_GT(frames, 0);
  const struct {
    std::string command;
    std::string expected;
  } kCases[] = {
      {"soxi -r '" + wav + "'", "48000\n"},
      {"soxi -c '" + wav + "'", "2\n"},
      {"soxi -b '" + wav + "'", "16\n"},
      {"soxi -e '" + wav + "'", "Signed Integer PCM\n"},
      // The data holds every frame, four bytes each, and nothing else.
      {"echo $(( $(stat -c %s '" + wav + "') - 44 ))", std::to_string(frames * 4) + "\n"},
      {"ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bits_per_sample,"
       "bit_rate -of default=nw=1 '" +
           wav + "'",
       "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2\nbits_per_sample=16\nbit_rate="
       "1536000\n"},
      {"ffprobe -v error -show_entries stream=duration_ts -of default=nw=1:nk=1 '" + wav + "'",
       std::to_string(frames) + "\n"},
      // ffmpeg reads whole blocks: 1024 frames of four bytes, as the block
      // alignment says.
      {"ffprobe -v error -show_entries packet=duration,size -read_intervals %+#1 -of "
       "default=nw=1 '" +
           wav + "'",
       "duration=1024\nsize=4096\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(CommandOutput(c.command), c.expected);
  }
  auto le32 = [&](size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return value;
  };
  EXPECT_EQ(le32(4), bytes.size() - 8) << "the RIFF size";
  EXPECT_EQ(le32(40), bytes.size() - 44) << "the data size";
}

// A WAV target that is a symbolic link is written through it: the file it
// leads to gets the sound, the link stays a link.
TEST(WavFiles, WrittenThroughASymbolicLink) {
  const std::string dir = MakeTempDir("wav-link");
  fs::create_directory(dir + "/real");
  const struct {
    const char* what;
    bool target_there;
  } kCases[] = {{"a link to a file", true}, {"a link to a name not there yet", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir + "/real/w.wav");
    fs::remove(dir + "/l.wav");
    if (c.target_there) WriteWholeFile(dir + "/real/w.wav", "old");
    fs::create_symlink("real/w.wav", dir + "/l.wav");
    const ProgramRun run = RunProgram({"--headless", "--data", DataWithoutTheModule(), "--keys",
                                       "enter,enter,enter,enter", "--wav", dir + "/l.wav"});
    ASSERT_NE(run.exit_code, 64) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir + "/l.wav"));
    EXPECT_EQ(ReadWholeFile(dir + "/real/w.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"l.wav", "real"}));
    EXPECT_EQ(Listing(dir + "/real"), std::vector<std::string>{"w.wav"});
  }
}

// Decodes a PNG to 8-bit RGB, whatever its colour type.
bool ReadPngAsRgb(const std::string& path, int& width, int& height, int& colour_type,
                  int& bit_depth, std::vector<uint8_t>& rgb) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, info);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    colour_type = png_get_color_type(png, info);
    bit_depth = png_get_bit_depth(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) == static_cast<size_t>(width) * 3) {
      rgb.assign(static_cast<size_t>(width) * height * 3, 0);
      for (int y = 0; y < height; ++y) {
        png_read_row(png, rgb.data() + static_cast<size_t>(y) * width * 3, nullptr);
      }
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

std::vector<uint8_t> ArgbToRgb(const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> rgb;
  for (uint32_t pixel : argb) {
    rgb.push_back(static_cast<uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<uint8_t>(pixel));
  }
  return rgb;
}

TEST(PngFiles, FewColoursAsAPaletteSameRgb) {
  const std::string dir = MakeTempDir("png-colours");
  const struct {
    int colours;
    int colour_type;
    int bit_depth;
  } kCases[] = {
      {1, PNG_COLOR_TYPE_PALETTE, 4},  {16, PNG_COLOR_TYPE_PALETTE, 4},
      {17, PNG_COLOR_TYPE_PALETTE, 8}, {256, PNG_COLOR_TYPE_PALETTE, 8},
      {257, PNG_COLOR_TYPE_RGB, 8},    {5000, PNG_COLOR_TYPE_RGB, 8},
  };
  constexpr int kWidth = 97, kHeight = 61;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.colours);
    std::vector<uint32_t> argb(kWidth * kHeight);
    for (size_t i = 0; i < argb.size(); ++i) {
      // Every colour at least once, in no order; the alpha byte is ignored.
      const uint32_t n = static_cast<uint32_t>((i * 7919) % c.colours);
      argb[i] = 0xFF000000u | (n * 2654435761u >> 8);
    }
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodeArgbPng(argb.data(), kWidth, kHeight, png));
    const std::string path = dir + "/" + std::to_string(c.colours) + ".png";
    WriteWholeFile(path, std::string(png.begin(), png.end()));
    int width = 0, height = 0, colour_type = -1, bit_depth = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadPngAsRgb(path, width, height, colour_type, bit_depth, rgb));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(colour_type, c.colour_type);
    EXPECT_EQ(bit_depth, c.bit_depth);
    EXPECT_TRUE(rgb == ArgbToRgb(argb));
  }
}

// A dumped text picture is the screen as the window draws it.
TEST(PngFiles, DumpedTextPicturesDecodeToTheScreensColours) {
  const std::string dump = MakeTempDir("text-dump");
  const ProgramRun run = RunProgram(Headless({"--dump", dump}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  int checked = 0;
  for (const DumpLine& line : ReadDumpIndex(dump)) {
    if (line.mode != "text") continue;
    SCOPED_TRACE(line.file);
    const std::string cells = ReadWholeFile(dump + "/" + line.file.substr(0, 6) + ".cells");
    ASSERT_EQ(cells.size(), static_cast<size_t>(kTextScreenBytes));
    std::vector<uint32_t> argb(kTextPixelWidth * kTextPixelHeight);
    RenderTextCells(reinterpret_cast<const uint8_t*>(cells.data()), TextCursor{1, 1}, kStillPhase,
                    argb.data());
    int width = 0, height = 0, colour_type = -1, bit_depth = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadPngAsRgb(dump + "/" + line.file, width, height, colour_type, bit_depth, rgb));
    EXPECT_EQ(width, kTextPixelWidth);
    EXPECT_EQ(height, kTextPixelHeight);
    EXPECT_EQ(colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_TRUE(rgb == ArgbToRgb(argb));
    ++checked;
  }
  EXPECT_GE(checked, 5);
}
}  // namespace
