// What a run leaves when it is killed, fails or meets another run: a dump
// folder is the earlier dump or the new one at every step of putting it in
// place, one path has one writer, and what a killed run left is removed by
// the next run on the path, never what a live run holds.
#include "capture/scratch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/frame_dump.h"
#include "platform/key_table.h"
#include "run/run.h"
#include "tests/test_support.h"

namespace {
namespace fs = std::filesystem;

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

const char kRemovedLine[] = "copper-walruses: removed what runs killed before their end had left: ";

// Standard error without the line of a short run's data set, which lacks
// its music module.
std::string WithoutTheDataLine(const std::string& err) {
  std::string kept;
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end - at + 1);
    if (line.rfind("copper-walruses: data file veck.gdm not found", 0) != 0) kept += line;
    at = end == std::string::npos ? err.size() : end + 1;
  }
  return kept;
}

// A live run's scratch is its own; one whose run is gone (here: released)
// is a leftover, removed by the next that makes one of that name.
TEST(ScratchLocks, ALiveRunsScratchIsTakenAReleasedOneIsALeftover) {
  const std::string dir = MakeTempDir("scratch-locks");
  for (const Scratch::Kind kind : {Scratch::Kind::kFile, Scratch::Kind::kFolder}) {
    SCOPED_TRACE(kind == Scratch::Kind::kFile ? "a file" : "a folder");
    const std::string path = dir + "/" + ScratchName("target");
    std::vector<std::string> removed;
    Scratch::Refusal refusal = Scratch::Refusal::kNone;
    int error_number = 0;
    Scratch first;
    ASSERT_TRUE(first.Make(path, kind, removed, refusal, error_number));
    if (kind == Scratch::Kind::kFolder) WriteWholeFile(path + "/inside", "x");
    Scratch second;
    EXPECT_FALSE(second.Make(path, kind, removed, refusal, error_number));
    EXPECT_EQ(refusal, Scratch::Refusal::kTaken);
    EXPECT_EQ(RemoveLeftover(path, error_number), Leftover::kLive);
    first.Release();
    EXPECT_TRUE(fs::exists(path));
    ASSERT_TRUE(second.Make(path, kind, removed, refusal, error_number));
    EXPECT_EQ(removed, std::vector<std::string>{path});
    EXPECT_TRUE(Listing(path).empty());
    second.Remove();
    EXPECT_TRUE(Listing(dir).empty());
  }
  // A short name for the longest one, and one name for one target.
  EXPECT_EQ(ScratchName(std::string(255, 'x')).size(), 38u);
  EXPECT_EQ(ScratchName("a.wav"), ScratchName("a.wav"));
  EXPECT_NE(ScratchName("a.wav"), ScratchName("b.wav"));
}

// The step at which the child's dump stops: killed there, or failing as
// the system would.
std::string stop_step;
bool stop_kills = false;
bool StopAt(const char* step) {
  if (stop_step != step) return true;
  if (stop_kills) raise(SIGKILL);
  return false;
}

// A whole run with a dump in a child process, stopped at stop_step; its
// exit code (128 + the signal that killed it), its standard error in err.
int DumpInAChild(const std::string& data, const std::string& keys, const std::string& dump,
                 const std::string& err) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(err.c_str(), "w", stderr)) _exit(127);
    SetDumpStepHook(StopAt);
    RunSettings settings;
    settings.data_directory = data;
    settings.have_key_script = true;
    std::string why;
    ParseKeyList(keys, settings.keys, why);
    settings.outputs.push_back(MakeFrameDumpOutput(dump));
    const int exit_code = Run(settings);
    std::fflush(stderr);
    _exit(exit_code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Killed or failing at each step of putting a dump in place, a run leaves
// the earlier dump whole or the new one whole (or, into a new folder,
// none); the next run on the path removes what the first left and dumps.
TEST(DumpInPlace, AKillOrAFailureAtEachStepLeavesOneWholeDump) {
  // The earlier dump is a short run's, the new one a whole run's.
  const std::string data = CW_DATA_DIR;
  const std::string refs = MakeTempDir("placing-references");
  const std::string later_keys = "enter,enter,enter,enter";
  for (const auto& [from, name] :
       {std::pair{DataWithoutTheModule(), "/earlier"}, {data, "/later"}}) {
    ASSERT_EQ(
        RunProgram({"--headless", "--data", from, "--keys", later_keys, "--dump", refs + name})
            .exit_code,
        0);
  }
  const auto earlier = Contents(refs + "/earlier");
  const auto later = Contents(refs + "/later");
  ASSERT_FALSE(earlier == later);
  const struct {
    const char* step;
    bool into_an_earlier_dump;
    bool new_dump_stands;  // once the run stopped there
  } kSteps[] = {
      {"index", false, false}, {"rename", false, false},    {"index", true, false},
      {"check", true, false},  {"attributes", true, false}, {"exchange", true, false},
      {"remove", true, true},  {"removing", true, true},
  };
  for (const auto& c : kSteps) {
    for (const bool kill : {true, false}) {
      SCOPED_TRACE(std::string(kill ? "killed at " : "failing at ") + c.step +
                   (c.into_an_earlier_dump ? " into an earlier dump" : " into a new folder"));
      const std::string root = MakeTempDir("placing");
      const std::string dump = root + "/d";
      if (c.into_an_earlier_dump) fs::copy(refs + "/earlier", dump);
      stop_step = c.step;
      stop_kills = kill;
      const std::string err = MakeTempDir("placing-err") + "/err";
      EXPECT_EQ(DumpInAChild(data, later_keys, dump, err), kill ? 128 + SIGKILL : 70);
      if (!kill) {
        EXPECT_EQ(Lines(ReadWholeFile(err)), 1) << ReadWholeFile(err);
      }
      if (c.new_dump_stands) {
        EXPECT_TRUE(Contents(dump) == later) << "not the new dump";
      } else if (c.into_an_earlier_dump) {
        EXPECT_TRUE(Contents(dump) == earlier) << "not the earlier dump";
      } else {
        EXPECT_FALSE(fs::exists(dump));
      }
      const ProgramRun next =
          RunProgram({"--headless", "--data", data, "--keys", later_keys, "--dump", dump});
      EXPECT_EQ(next.exit_code, 0) << next.err;
      // The earlier dump, half removed, stays at the scratch name after a
      // failure there, as everything does after a kill.
      const bool left_behind = kill || c.new_dump_stands;
      EXPECT_EQ(next.err, left_behind ? kRemovedLine + root + "/" + ScratchName("d") + "\n" : "");
      EXPECT_EQ(Listing(root), std::vector<std::string>{"d"});
      EXPECT_TRUE(Contents(dump) == later);
    }
  }
  stop_step.clear();
}

// An ffmpeg whose encoders take their pipes' bytes and write a scratch file,
// and whose join writes the video; with STALL set, the encoders read
// nothing and wait (the run stalls on their pipes), their process numbers
// in STALL.
std::string QuickOrStallingFfmpeg() {
  return FakeFfmpeg("quick-ffmpeg",
                    std::string(kFakeFfmpegStart) +
                        "if [ -n \"$STALL\" ]; then echo $$ >> \"$STALL\"; exec sleep 60; fi\n"
                        "case \"$*\" in *' -c copy '*) echo video > \"$out\"; exit 0;; esac\n"
                        "cat > /dev/null; echo x > \"$out\"\n");
}

// A run that stalls (its encoders read nothing) holds its paths: a second
// run on one of them is refused, a run on others in the same folders
// leaves the stalled run's scratch alone. Killed, its leftovers are removed
// by the next run on its paths, and said in one line.
TEST(Leftovers, OfAKilledRunGoWithTheNextRunOnItsPathsNeverOfALiveOne) {
  const std::string dir = MakeTempDir("leftovers");
  const std::string tmp = MakeTempDir("leftovers-tmp");
  const std::string stalled = MakeTempDir("leftovers-marks") + "/pids";
  const std::string ffmpeg = QuickOrStallingFfmpeg();
  const std::string path = "PATH=" + ffmpeg + ":/usr/bin:/bin";
  const std::vector<std::string> outputs = {"--record",     dir + "/v.mp4", "--wav",
                                            dir + "/w.wav", "--dump",       dir + "/d"};
  auto short_run = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"--headless", "--data", DataWithoutTheModule(), "--keys",
                                    "enter,enter,enter,enter"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgramWithEnv(all, "", {path, "TMPDIR=" + tmp});
  };
  ProgramSetup setup;
  setup.environment = {path, "TMPDIR=" + tmp, "STALL=" + stalled};
  std::vector<std::string> args = {"--headless", "--data", CW_DATA_DIR, "--keys",
                                   "enter,enter,enter,enter"};
  args.insert(args.end(), outputs.begin(), outputs.end());
  const RunningProgram live = StartProgram(args, setup);
  const std::vector<std::string> scratch = {dir + "/" + ScratchName("v.mp4"),
                                            dir + "/" + ScratchName("w.wav"),
                                            dir + "/" + ScratchName("d")};
  // Both encoders wait, and the run with them once it has started every
  // output.
  for (int tries = 0; tries < 6000 && Lines(ReadWholeFile(stalled)) < 2; ++tries) usleep(10'000);
  ASSERT_EQ(Lines(ReadWholeFile(stalled)), 2);
  ASSERT_TRUE(WaitForFile(scratch[2] + "/000000.png"));
  ASSERT_EQ(Listing(tmp).size(), 1u);
  const std::string video_folder = tmp + "/" + Listing(tmp)[0];

  for (size_t i = 0; i < outputs.size(); i += 2) {
    SCOPED_TRACE("a second run on " + outputs[i + 1]);
    const ProgramRun second = short_run({outputs[i], outputs[i + 1]});
    EXPECT_EQ(second.exit_code, 64);
    const std::string what = outputs[i] == "--dump" ? "the frame dump into " : "";
    EXPECT_EQ(second.err, "copper-walruses: cannot write " + what + outputs[i + 1] +
                              ": another run is writing it\n");
  }
  {
    SCOPED_TRACE("a run beside it");
    const ProgramRun beside =
        short_run({"--record", dir + "/b.mp4", "--wav", dir + "/b.wav", "--dump", dir + "/b"});
    EXPECT_EQ(beside.exit_code, 0) << beside.err;
    EXPECT_EQ(WithoutTheDataLine(beside.err), "");
    for (const std::string& held : scratch) EXPECT_TRUE(fs::exists(held)) << held;
    EXPECT_EQ(Listing(tmp), std::vector<std::string>{fs::path(video_folder).filename()});
  }

  kill(live.pid, SIGKILL);
  WaitForProgram(live);
  for (const std::string& pid : {ReadWholeFile(stalled)}) {
    for (size_t at = 0; at < pid.size();) {
      const size_t end = pid.find('\n', at);
      kill(std::stoi(pid.substr(at, end - at)), SIGKILL);
      at = end + 1;
    }
  }
  for (const std::string& held : scratch) EXPECT_TRUE(fs::exists(held)) << held;
  const ProgramRun next = short_run(outputs);
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(WithoutTheDataLine(next.err), kRemovedLine + scratch[0] + ", " + video_folder + ", " +
                                              scratch[1] + ", " + scratch[2] + "\n");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"b", "b.mp4", "b.wav", "d", "v.mp4", "w.wav"}));
  EXPECT_TRUE(Listing(tmp).empty());
}

// The run's sound into a pipe the test reads: the run is under way once the
// first bytes come.
struct PipedRun {
  std::string pipe_path;
  int pipe = -1;
  RunningProgram program;
};
PipedRun StartPipedRun(const std::string& name, std::vector<std::string> more) {
  PipedRun run;
  run.pipe_path = MakeTempDir(name) + "/sound.wav";
  EXPECT_EQ(mkfifo(run.pipe_path.c_str(), 0600), 0);
  run.pipe = open(run.pipe_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::vector<std::string> args = {
      "--headless", "--data",     CW_DATA_DIR, "--keys", "enter,enter,enter,enter",
      "--wav",      run.pipe_path};
  args.insert(args.end(), more.begin(), more.end());
  run.program = StartProgram(args, {});
  char buffer[4096];
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (read(run.pipe, buffer, sizeof buffer) <= 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return run;
}

// A reader that went away is a failed output; a reader that stops reading,
// or none at all, holds the run up only until the first signal.
TEST(Pipes, AReaderGoneFailsTheRunAReaderThatWaitsIsEndedByASignal) {
  {
    SCOPED_TRACE("the reader went away");
    const std::string dir = MakeTempDir("reader-gone");
    PipedRun run = StartPipedRun("reader-gone-pipe", {"--dump", dir + "/d"});
    close(run.pipe);
    const ProgramRun ended = WaitForProgram(run.program);
    EXPECT_EQ(ended.exit_code, 70);
    EXPECT_FALSE(ended.signalled);
    EXPECT_EQ(ended.err, "copper-walruses: cannot write " + run.pipe_path + ": Broken pipe\n");
    EXPECT_TRUE(Listing(dir).empty());
  }
  {
    SCOPED_TRACE("the reader stopped reading");
    const std::string dir = MakeTempDir("reader-stopped");
    PipedRun run = StartPipedRun("reader-stopped-pipe", {"--dump", dir + "/d"});
    // The dump stands still once the sound waits for its reader.
    size_t pictures = 0;
    for (int tries = 0; tries < 600; ++tries) {
      usleep(100'000);
      const size_t now = Listing(dir + "/" + ScratchName("d")).size();
      if (now > 0 && now == pictures) break;
      pictures = now;
    }
    kill(run.program.pid, SIGTERM);
    const ProgramRun ended = WaitForProgram(run.program);
    close(run.pipe);
    EXPECT_EQ(ended.exit_code, 143) << ended.err;
    EXPECT_EQ(ended.err, "copper-walruses: stopped by SIGTERM; nothing unfinished was kept\n");
    EXPECT_TRUE(Listing(dir).empty());
  }
  {
    SCOPED_TRACE("no reader");
    const std::string dir = MakeTempDir("no-reader");
    ASSERT_EQ(mkfifo((dir + "/sound.wav").c_str(), 0600), 0);
    const RunningProgram program =
        StartProgram({"--headless", "--data", CW_DATA_DIR, "--keys", "enter,enter,enter,enter",
                      "--wav", dir + "/sound.wav", "--dump", dir + "/d"},
                     {});
    usleep(200'000);
    kill(program.pid, SIGINT);
    const ProgramRun ended = WaitForProgram(program);
    EXPECT_EQ(ended.exit_code, 130);
    EXPECT_EQ(ended.err, "copper-walruses: cannot write " + dir +
                             "/sound.wav: stopped while waiting for a reader\n");
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"sound.wav"});
  }
}
}  // namespace
