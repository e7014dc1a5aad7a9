// The run every host shares, in this process on the generated data set:
// outputs started in order and finished in reverse, kept only when the run
// is whole, the run's one end for every way out, and the host module's
// pictures, late ones skipped, and its last picture held.
#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/frame_dump.h"
#include "capture/wav_file.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "run/exit_codes.h"
#include "run/reset.h"
#include "tests/test_support.h"

namespace {
// What the fake outputs did, in order: "A start", "B kept", ...
std::vector<std::string> events;

struct Behaviour {
  Output::Finishing when = Output::Finishing::kAfterSound;
  bool start_fails = false;
  int64_t fails_at = -1;     // reports a failure at this retrace
  int64_t throws_at = -1;    // throws at this retrace
  int64_t asks_end_at = -1;  // asks for the end (SIGTERM's 143) at this retrace
  int64_t hold_ns = 0;
  std::string target{};
};

class FakeOutput : public Output {
 public:
  FakeOutput(std::string name, Behaviour behaviour)
      : name_(std::move(name)), behaviour_(behaviour) {}
  bool Start(std::string& error, StopAsked) override {
    events.push_back(name_ + " start");
    if (!behaviour_.start_fails) return true;
    error = name_ + " cannot start";
    return false;
  }
  void Retrace(int64_t retrace, const DisplayedPicture&) override {
    last_retrace = retrace;
    if (retrace == behaviour_.fails_at) failed_ = true;
    if (retrace == behaviour_.throws_at) throw std::runtime_error(name_ + " broke");
    if (retrace == behaviour_.asks_end_at) RequestProgramEnd(kExitSigterm, "SIGTERM");
  }
  std::string Target() const override { return behaviour_.target; }
  Finishing WhenFinished() const override { return behaviour_.when; }
  int64_t HoldLastPictureNs() const override { return behaviour_.hold_ns; }
  bool Failed(std::string& why) const override {
    if (failed_) why = "cannot write " + name_;
    return failed_;
  }
  bool Finish(bool keep) override {
    events.push_back(name_ + (keep ? " kept" : " discarded"));
    finished_at_ns = ClockNowNs();
    return keep;
  }

  int64_t last_retrace = -1;
  int64_t finished_at_ns = -1;

 private:
  std::string name_;
  Behaviour behaviour_;
  bool failed_ = false;
};

struct Outcome {
  int exit_code = -1;
  std::string err;
  std::vector<FakeOutput*> outputs;
  std::vector<std::unique_ptr<Output>> owned;
};

constexpr KeyPress kEnter{13, 0}, kDown{0, 80};

// A headless run on the data set, answering the prompts with the keys
// (Enter at each unless given), with the fake outputs A, B, C.
Outcome RunWith(const std::vector<Behaviour>& behaviours, const HostModule* host = nullptr,
                const std::vector<KeyPress>& keys = {kEnter, kEnter, kEnter, kEnter}) {
  events.clear();
  RunSettings settings;
  settings.data_directory = CW_DATA_DIR;
  settings.have_key_script = true;
  settings.keys = keys;
  if (host) settings.host = host;
  Outcome outcome;
  for (size_t i = 0; i < behaviours.size(); ++i) {
    auto output =
        std::make_unique<FakeOutput>(std::string(1, static_cast<char>('A' + i)), behaviours[i]);
    outcome.outputs.push_back(output.get());
    settings.outputs.push_back(std::move(output));
  }
  testing::internal::CaptureStderr();
  outcome.exit_code = Run(settings);
  outcome.err = testing::internal::GetCapturedStderr();
  outcome.owned = std::move(settings.outputs);
  return outcome;
}

using Strings = std::vector<std::string>;
constexpr Output::Finishing kAtLastPicture = Output::Finishing::kAtLastPicture;

TEST(RunOutputs, StartInOrderFinishInReverseKeptOnlyWhenWhole) {
  const struct {
    const char* what;
    std::vector<Behaviour> outputs;
    int exit_code;
    Strings events;
    std::string err;  // the one line on stderr, "" for none
    std::vector<KeyPress> keys = {kEnter, kEnter, kEnter, kEnter};
  } kCases[] = {
      {"a whole run keeps every output, the pictures' first",
       {{}, {.when = kAtLastPicture}, {}},
       0,
       {"A start", "B start", "C start", "B kept", "C kept", "A kept"},
       ""},
      {"an output that cannot start ends the run before the intro",
       {{}, {.start_fails = true}, {}},
       kExitUsage,
       {"A start", "B start", "B discarded", "A discarded"},
       "copper-walruses: B cannot start\n"},
      {"a failed output ends the run at the next retrace",
       {{}, {.fails_at = 300}, {.when = kAtLastPicture}},
       kExitOutputFailed,
       {"A start", "B start", "C start", "C discarded", "B discarded", "A discarded"},
       "copper-walruses: cannot write B\n"},
      {"an exception ends the run as a failed output does",
       {{.when = kAtLastPicture}, {.throws_at = 300}},
       kExitOutputFailed,
       {"A start", "B start", "A discarded", "B discarded"},
       "copper-walruses: the run failed inside (B broke); nothing unfinished was kept\n"},
      {"an end asked for from outside",
       {{.asks_end_at = 300}, {}},
       kExitSigterm,
       {"A start", "B start", "B discarded", "A discarded"},
       "copper-walruses: stopped by SIGTERM; nothing unfinished was kept\n"},
      {"scripted keys that run out at a prompt",
       {{}, {.when = kAtLastPicture}},
       kExitKeysUsedUp,
       {"A start", "B start", "B discarded", "A discarded"},
       "copper-walruses: the scripted keys ran out while the intro waits for a key "
       "(down,enter,enter,enter,enter answers every prompt); nothing unfinished was kept\n",
       {kDown, kEnter}},
      {"keys that run out with nothing to keep",
       {},
       kExitKeysUsedUp,
       {},
       "copper-walruses: the scripted keys ran out while the intro waits for a key "
       "(enter,enter,enter,enter answers every prompt)\n",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StartCleanMachine();
    const Outcome outcome = RunWith(c.outputs, nullptr, c.keys);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(outcome.err, c.err);
    // No output sees a retrace after the one that cut the run short.
    if (c.exit_code != 0) {
      for (FakeOutput* output : outcome.outputs) EXPECT_LE(output->last_retrace, 300);
    }
  }
}

// One of two outputs on one path would be lost: the run is refused before
// any output starts.
TEST(RunOutputs, TwoOnOnePathAreRefused) {
  const std::string dir = MakeTempDir("one-path");
  WriteWholeFile(dir + "/file", "x");
  std::filesystem::create_symlink(dir + "/file", dir + "/link");
  const struct {
    std::string first, second;
    bool refused;
  } kCases[] = {
      {dir + "/a.wav", dir + "/./a.wav", true},
      {dir + "/dump/", dir + "/dump", true},
      {dir + "/file", dir + "/link", true},
      {dir + "/a.wav", dir + "/b.wav", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first + " and " + c.second);
    StartCleanMachine();
    const Outcome outcome = RunWith({{.target = c.first}, {.target = c.second}});
    if (c.refused) {
      EXPECT_EQ(outcome.exit_code, kExitUsage);
      EXPECT_EQ(outcome.err, "copper-walruses: two outputs would write " + c.second + "\n");
      EXPECT_TRUE(events.empty());
    } else {
      EXPECT_EQ(outcome.exit_code, 0);
    }
  }
}

TEST(RunOutputs, TheLastPictureIsHeldBeforeTheSoundEndsUnlessCutShort) {
  constexpr int64_t kHoldNs = 5'000'000'000;
  StartCleanMachine();
  Outcome whole = RunWith({{.hold_ns = kHoldNs}, {.when = kAtLastPicture}});
  ASSERT_EQ(whole.exit_code, 0);
  EXPECT_EQ(whole.outputs[0]->finished_at_ns - whole.outputs[1]->finished_at_ns, kHoldNs);

  StartCleanMachine();
  Outcome cut = RunWith({{.hold_ns = kHoldNs}, {.when = kAtLastPicture, .fails_at = 300}});
  ASSERT_EQ(cut.exit_code, kExitOutputFailed);
  EXPECT_EQ(cut.outputs[0]->finished_at_ns, cut.outputs[1]->finished_at_ns);
}

// A host on a clock the test moves: retrace 10 comes so late that the
// clock is already at retrace 12.
namespace fake_host {
int64_t now = 0;
Strings calls;
int presents = 0;
std::vector<int64_t> drawn;
int holds_left = 0;
bool opens = true;

// The viewer closes the host when this retrace is drawn (-1 for never), or
// while it holds the last picture.
int64_t closes_at = -1;
bool closes_in_hold = false;
bool closed = false;

int64_t NowNs() { return now; }
void SleepUntil(int64_t ns) {
  now = ns == RetraceStartNs(10) ? RetraceStartNs(12) : std::max(now, ns);
}
bool Open(const DisplayOptions& options, std::string& error) {
  calls.push_back("open at scale " + std::to_string(options.scale));
  error = "no screen here";
  return opens;
}
void Present(int64_t) { ++presents; }
void Draw(int64_t retrace) {
  drawn.push_back(retrace);
  // As the window does: closed before the end, it asks for the end.
  if (retrace == closes_at) {
    closed = true;
    RequestProgramEnd(0, "closing the test window");
  }
}
bool ended_throws = false;
void Ended(int exit_code) {
  calls.push_back("ended with " + std::to_string(exit_code));
  if (ended_throws) throw std::runtime_error("no page to tell");
}
bool HoldUntil(int64_t ns) {
  if (closes_in_hold) closed = true;
  if (holds_left == 0 || closed) return false;
  --holds_left;
  SleepUntil(ns);
  return true;
}
void Close() { calls.push_back("close"); }

void Reset(bool open_succeeds) {
  now = 0;
  calls.clear();
  presents = 0;
  drawn.clear();
  holds_left = 3;
  opens = open_succeeds;
  ended_throws = false;
  closes_at = -1;
  closes_in_hold = false;
  closed = false;
}

const HostModule kModule{.name = "fake",
                         .open = Open,
                         .hooks = {.now_ns = NowNs, .sleep_until = SleepUntil, .present = Present},
                         .draw = Draw,
                         .ended = Ended,
                         .hold_until = HoldUntil,
                         .close = Close};
}  // namespace fake_host

TEST(RunHost, DrawsEveryRetraceOnTimeThenHoldsTheLastPicture) {
  StartCleanMachine();
  fake_host::Reset(true);
  const Outcome outcome = RunWith({{.when = kAtLastPicture}}, &fake_host::kModule);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const int64_t last = outcome.outputs[0]->last_retrace;
  ASSERT_GT(last, 1000);
  EXPECT_EQ(fake_host::calls, (Strings{"open at scale 3", "ended with 0", "close"}));
  // Every retrace reaches the host's own hook; the late two are not drawn.
  EXPECT_EQ(fake_host::presents, last);
  std::vector<int64_t> expected;
  for (int64_t retrace = 1; retrace <= last + 3; ++retrace) {
    if (retrace != 10 && retrace != 11) expected.push_back(retrace);
  }
  EXPECT_EQ(fake_host::drawn, expected);
}

// The outputs are kept by then; the host still closes, and the fault is
// the exit code.
TEST(RunHost, AFaultInTheHostsEndIsOneLineAnd70) {
  StartCleanMachine();
  fake_host::Reset(true);
  fake_host::ended_throws = true;
  const Outcome outcome = RunWith({{}}, &fake_host::kModule);
  EXPECT_EQ(outcome.exit_code, kExitOutputFailed);
  EXPECT_EQ(outcome.err, "copper-walruses: the host failed at the end (no page to tell)\n");
  EXPECT_EQ(events, (Strings{"A start", "A kept"}));
  EXPECT_EQ(fake_host::calls, (Strings{"open at scale 3", "ended with 0", "close"}));
}

// Closing the host mid-run is an end asked for, as Ctrl+C is: nothing
// unfinished is kept, and one line says so when there was something to
// keep. The exit code stays 0; a close after the end keeps everything.
TEST(RunHost, TheViewersCloseKeepsNothingUnfinished) {
  const struct {
    const char* what;
    std::vector<Behaviour> outputs;
    int64_t closes_at;
    Strings events;
    std::string err;
  } kCases[] = {
      {"closed mid-run",
       {{.hold_ns = 5'000'000'000}, {.when = kAtLastPicture}},
       300,
       {"A start", "B start", "B discarded", "A discarded"},
       "copper-walruses: stopped by closing the test window; nothing unfinished was kept\n"},
      {"closed mid-run with nothing to keep", {}, 300, {}, ""},
      {"closed while the last picture is held",
       {{}, {.when = kAtLastPicture}},
       -1,
       {"A start", "B start", "B kept", "A kept"},
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StartCleanMachine();
    fake_host::Reset(true);
    fake_host::closes_at = c.closes_at;
    fake_host::closes_in_hold = c.closes_at < 0;
    const Outcome outcome = RunWith(c.outputs, &fake_host::kModule);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(outcome.err, c.err);
    if (c.closes_at > 0) {
      EXPECT_EQ(fake_host::drawn.back(), c.closes_at);
      // The run ends at the retrace the close came at: no output sees it.
      for (FakeOutput* output : outcome.outputs) EXPECT_EQ(output->last_retrace, c.closes_at - 1);
    }
    EXPECT_EQ(fake_host::calls, (Strings{"open at scale 3", "ended with 0", "close"}));
  }
}

TEST(RunHost, AHostThatCannotOpenEndsTheRunBeforeTheIntro) {
  StartCleanMachine();
  fake_host::Reset(false);
  const Outcome outcome = RunWith({{}, {.when = kAtLastPicture}}, &fake_host::kModule);
  EXPECT_EQ(outcome.exit_code, kExitNoDisplay);
  EXPECT_EQ(outcome.err, "copper-walruses: no screen here\n");
  EXPECT_EQ(events, (Strings{"A start", "B start", "B discarded", "A discarded"}));
  EXPECT_EQ(fake_host::calls, Strings{"open at scale 3"});
  EXPECT_TRUE(fake_host::drawn.empty());
}

// Two runs in one process: what an output held of the first (a failure)
// is gone for the second, and an output that is not finished leaves
// nothing behind.
TEST(RunReset, NoOutputStateOutlivesARun) {
  const std::string dir = MakeTempDir("run-reset");
  auto run_with_wav = [](const std::string& path) {
    RunSettings settings;
    settings.data_directory = CW_DATA_DIR;
    settings.keys = {{13, 0}, {13, 0}, {13, 0}, {13, 0}};
    settings.outputs.push_back(MakeWavOutput(path));
    testing::internal::CaptureStderr();
    const int exit_code = ::Run(settings);
    testing::internal::GetCapturedStderr();
    return exit_code;
  };
  EXPECT_EQ(run_with_wav("/dev/full"), kExitOutputFailed);
  EXPECT_EQ(run_with_wav(dir + "/run.wav"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir + "/run.wav"));

  std::string error;
  {
    const std::unique_ptr<Output> dump = MakeFrameDumpOutput(dir + "/more/dump");
    ASSERT_TRUE(dump->Start(error, nullptr)) << error;
    EXPECT_TRUE(std::filesystem::exists(dir + "/more"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/more"));
}

// A fault in the middle of a run ends it as a failed output does: the
// dump's writers are stopped and what it wrote is gone when the run returns.
TEST(RunFaults, AnExceptionDiscardsTheDumpItWrote) {
  StartCleanMachine();
  const std::string dir = MakeTempDir("fault-dump");
  events.clear();
  RunSettings settings;
  settings.data_directory = CW_DATA_DIR;
  settings.keys = {{13, 0}, {13, 0}, {13, 0}, {13, 0}};
  settings.outputs.push_back(MakeFrameDumpOutput(dir + "/dump"));
  settings.outputs.push_back(std::make_unique<FakeOutput>("A", Behaviour{.throws_at = 1000}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(::Run(settings), kExitOutputFailed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "copper-walruses: the run failed inside (A broke); nothing unfinished was kept\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/dump"));
  EXPECT_EQ(events, (Strings{"A start", "A discarded"}));
}
}  // namespace
