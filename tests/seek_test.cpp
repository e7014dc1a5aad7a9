// Seeking in a run, in this process on the generated data set: from a seek
// on, every picture and every sound frame equals the whole run's at the
// same retrace and stream frame, wherever it lands (a scene's start, inside
// a still, a fade, the last retrace before the credits, the end), back or
// on, again during the way there; a seek during the prompts, or while a
// file is written, is refused and changes nothing.
#include "run/seek.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/wav_file.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "platform/sound_stream.h"
#include "run/run.h"
#include "tests/test_support.h"

namespace {
// A headless host that asks for seeks: each step at the retrace it names
// (the next step once the one before was asked), shown, or passed on the
// way to a moment when `while_seeking` is set.
struct Step {
  int64_t at;
  std::function<SeekReply()> ask;
  bool while_seeking = false;
};
std::vector<Step> steps;
size_t next_step = 0;
std::vector<SeekReply> replies;
int landings = 0;

void AskDueStep(int64_t retrace, bool seeking) {
  if (next_step >= steps.size()) return;
  const Step& step = steps[next_step];
  if (step.while_seeking != seeking || retrace < step.at) return;
  ++next_step;
  replies.push_back(step.ask());
}

const HostModule& SeekingHost() {
  static const HostModule kHost{
      .name = "seeking headless",
      .hooks = {.present = [](int64_t retrace) { AskDueStep(retrace, false); }},
      .seeked = [](int64_t, int64_t) { ++landings; },
      .while_seeking = [] { AskDueStep(LastShownRetrace(), true); },
  };
  return kHost;
}

constexpr KeyPress kEnter{13, 0}, kUp{0, 72}, kDown{0, 80};
const std::vector<KeyPress> kEnters = {kEnter, kEnter, kEnter, kEnter};

struct Played {
  int exit_code = -1;
  std::string err;
  std::vector<Stretch> stretches;
};

Played Play(const std::vector<Step>& plan, const std::vector<KeyPress>& keys = kEnters,
            int key_delay_ms = kDefaultKeyDelayMs, std::unique_ptr<Output> file = nullptr) {
  steps = plan;
  next_step = 0;
  replies.clear();
  landings = 0;
  Played played;
  RunSettings settings;
  settings.data_directory = CW_DATA_DIR;
  settings.have_key_script = true;
  settings.keys = keys;
  settings.key_delay_ms = key_delay_ms;
  settings.host = &SeekingHost();
  settings.hold_last_picture = false;
  if (file) {
    settings.outputs.push_back(std::move(file));
  } else {
    settings.outputs.push_back(std::make_unique<StretchProbe>(played.stretches));
  }
  testing::internal::CaptureStderr();
  played.exit_code = Run(settings);
  played.err = testing::internal::GetCapturedStderr();
  return played;
}

// The whole run of the keys, without a seek.
const Stretch& WholeRun(const std::vector<KeyPress>& keys = kEnters,
                        int key_delay_ms = kDefaultKeyDelayMs) {
  static std::map<std::pair<std::vector<uint8_t>, int>, Stretch> runs;
  std::vector<uint8_t> key_bytes;
  for (const KeyPress& key : keys) key_bytes.insert(key_bytes.end(), {key.first, key.scan});
  auto [it, made] = runs.try_emplace({key_bytes, key_delay_ms});
  if (made) {
    Played whole = Play({}, keys, key_delay_ms);
    EXPECT_EQ(whole.stretches.size(), 1u);
    it->second = whole.stretches.front();
  }
  return it->second;
}

// Every picture and sample of the stretch equals the whole run's there.
void ExpectLikeTheWholeRun(const Stretch& stretch, const Stretch& whole, const std::string& what) {
  ASSERT_GE(stretch.first_retrace, 0) << what;
  ASSERT_LE(stretch.first_retrace + static_cast<int64_t>(stretch.pictures.size()),
            static_cast<int64_t>(whole.pictures.size()))
      << what << ": no more retraces than the whole run";
  for (size_t i = 0; i < stretch.pictures.size(); ++i) {
    ASSERT_EQ(stretch.pictures[i], whole.pictures[stretch.first_retrace + i])
        << what << ": the picture at retrace " << stretch.first_retrace + i;
  }
  // (At the end the clock stands where the intro ended, before the retrace
  // that would show the credits.)
  const int64_t frame = SoundFramesAt(RetraceStartNs(stretch.first_retrace));
  if (stretch.first_retrace + 1 == static_cast<int64_t>(whole.pictures.size())) {
    EXPECT_LE(stretch.first_frame, frame) << what;
  } else {
    EXPECT_EQ(stretch.first_frame, frame)
        << what << ": the sound goes on from the frame the clock puts at the retrace";
  }
  const size_t offset = kOutputChannels * stretch.first_frame;
  ASSERT_LE(offset + stretch.sound.size(), whole.sound.size()) << what;
  size_t differ = 0;
  while (differ < stretch.sound.size() && stretch.sound[differ] == whole.sound[offset + differ]) {
    ++differ;
  }
  EXPECT_EQ(differ, stretch.sound.size())
      << what << ": the sound from frame " << stretch.first_frame << " differs at sample " << differ
      << " of " << stretch.sound.size();
}

// The first title is at retrace 29 in the run answered with Enter 100 ms
// after each prompt, and the scenes follow the table from there.
constexpr int64_t kZero = 29;
int64_t At(double seconds) { return kZero + RetracesOfSeconds(seconds); }
int64_t MarkOf(const char* name) {
  for (int i = 0; i < kTimelineSceneCount; ++i) {
    if (std::strcmp(kTimelineScenes[i].name, name) == 0) return kZero + kTimelineScenes[i].retraces;
  }
  ADD_FAILURE() << name;
  return -1;
}

TEST(Seek, TheTableIsTheRunsOwnTimeline) {
  const Stretch& whole = WholeRun();
  ASSERT_EQ(static_cast<int64_t>(whole.pictures.size()), MarkOf("credits") + 1)
      << "the credits are the picture after the last retrace";
  const TimelineView view = Timeline();
  EXPECT_EQ(view.zero, kZero);
  EXPECT_EQ(view.end, MarkOf("credits"));
  for (int i = 0; i < kTimelineSceneCount; ++i) {
    EXPECT_EQ(view.marks[static_cast<int>(kTimelineScenes[i].scene)],
              kZero + kTimelineScenes[i].retraces)
        << kTimelineScenes[i].name;
  }
  // Another moment for the answers types the titles on in another phase of
  // the retraces: every scene starts within a retrace of the table.
  for (int delay : {37, 103, 131, 277}) {
    WholeRun(kEnters, delay);
    const TimelineView other = Timeline();
    for (int i = 0; i < kTimelineSceneCount; ++i) {
      const int64_t mark = other.marks[static_cast<int>(kTimelineScenes[i].scene)] - other.zero;
      EXPECT_NEAR(static_cast<double>(mark), static_cast<double>(kTimelineScenes[i].retraces), 1)
          << kTimelineScenes[i].name << " with answers " << delay << " ms apart";
    }
  }
}

TEST(Seek, LandsExactlyWhereverItGoes) {
  const Stretch& whole = WholeRun();
  const struct {
    const char* what;
    int64_t asked_at;
    std::function<SeekReply()> ask;
    int64_t lands;
  } kCases[] = {
      {"the first title from the wireframe", 1500, SeekToStart, kZero},
      {"inside the titles", 40, [] { return SeekTo(2.0); }, At(2.0)},
      {"the next scene from the titles", 100, [] { return SeekToScene(1); }, MarkOf("point-cloud")},
      {"the previous scene from the smoke", 1900, [] { return SeekToScene(-1); },
       MarkOf("wireframe")},
      {"the zoom's middle, back", 2200, [] { return SeekTo(14.0); }, At(14.0)},
      {"inside the greeting's still", 300, [] { return SeekTo(17.6); }, At(17.6)},
      {"inside the fade", 300, [] { return SeekTo(19.6); }, At(19.6)},
      {"the wireframe's start", 1300, [] { return SeekToScene(1); }, MarkOf("wireframe")},
      {"inside the smoke's still", 60, [] { return SeekTo(25.0); }, At(25.0)},
      {"inside the smoke", 2300, [] { return SeekTo(29.0); }, At(29.0)},
      {"the spot light's start", 1700, [] { return SeekToScene(1); }, MarkOf("spot-light")},
      {"the last retrace before the credits", 200,
       [] { return SeekTo(SecondsOfRetraces(MarkOf("credits") - 1 - kZero)); },
       MarkOf("credits") - 1},
      {"five seconds back", 2000, [] { return SeekBy(-5); }, 2000 - RetracesOfSeconds(5)},
      {"five seconds on", 700, [] { return SeekBy(5); }, 700 + RetracesOfSeconds(5)},
      {"past the end: the credits", 500, [] { return SeekTo(1000); }, MarkOf("credits")},
  };
  for (const auto& c : kCases) {
    const Played played = Play({{c.asked_at, c.ask}});
    ASSERT_EQ(played.exit_code, 0) << c.what << played.err;
    ASSERT_EQ(replies.size(), 1u) << c.what;
    EXPECT_TRUE(replies[0].taken) << c.what << ": " << replies[0].why;
    ASSERT_EQ(played.stretches.size(), 2u) << c.what;
    EXPECT_EQ(landings, 1) << c.what;
    const Stretch& before = played.stretches[0];
    const Stretch& after = played.stretches[1];
    EXPECT_EQ(before.first_retrace + static_cast<int64_t>(before.pictures.size()), c.asked_at)
        << c.what << ": the run went on to the retrace the seek was asked at";
    EXPECT_EQ(after.first_retrace, c.lands) << c.what;
    ExpectLikeTheWholeRun(before, whole, std::string(c.what) + ", before");
    ExpectLikeTheWholeRun(after, whole, std::string(c.what) + ", after");
  }
}

TEST(Seek, SeeksInARowAndAnotherOnTheWayThere) {
  const Stretch& whole = WholeRun();
  // Back and on in one run, and seeks asked while the run is on its way to
  // a moment: back from there (the intro starts again) and on (it goes on).
  const Played played = Play({
      {100, [] { return SeekTo(30.0); }},
      {At(31.0), [] { return SeekTo(5.0); }},
      {At(6.0), [] { return SeekToScene(1); }},
      {MarkOf("point-cloud") + 10, [] { return SeekTo(27.0); }},
      {At(20.0), [] { return SeekTo(3.0); }, true},
      {At(4.0), [] { return SeekTo(33.0); }},
      {At(10.0), [] { return SeekBy(-10); }, true},
  });
  ASSERT_EQ(played.exit_code, 0) << played.err;
  for (const SeekReply& reply : replies) EXPECT_TRUE(reply.taken) << reply.why;
  ASSERT_EQ(played.stretches.size(), 6u);
  const int64_t lands[] = {0, At(30.0), At(5.0), MarkOf("point-cloud"), At(3.0), At(23.0)};
  for (size_t i = 0; i < played.stretches.size(); ++i) {
    EXPECT_EQ(played.stretches[i].first_retrace, lands[i]) << "stretch " << i;
    ExpectLikeTheWholeRun(played.stretches[i], whole, "stretch " + std::to_string(i));
  }
}

TEST(Seek, TheAnswersAreTypedAgainAsTheyLanded) {
  // Keys in another rhythm, the bar moved: the course is the answers'.
  const std::vector<KeyPress> keys = {kDown,  kUp,    kEnter, kDown, kDown,
                                      kEnter, kEnter, kUp,    kEnter};
  const Stretch& whole = WholeRun(keys, 37);
  const Played played = Play({{1000, [] { return SeekTo(2.5); }}}, keys, 37);
  ASSERT_EQ(played.exit_code, 0) << played.err;
  ASSERT_EQ(played.stretches.size(), 2u);
  ExpectLikeTheWholeRun(played.stretches[1], whole, "after the seek");
}

TEST(Seek, RefusedDuringThePromptsAndWhileAFileIsWritten) {
  const Stretch& whole = WholeRun();
  const Played prompts = Play({{5, [] { return SeekTo(5.0); }}});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].taken);
  EXPECT_EQ(replies[0].why, "seeking starts at the first title, once the prompts are answered");
  ASSERT_EQ(prompts.stretches.size(), 1u);
  ExpectLikeTheWholeRun(prompts.stretches[0], whole, "a run asked to seek in the prompts");
  EXPECT_EQ(landings, 0);

  const std::string dir = MakeTempDir("seek-refused");
  const Played writing = Play({{500, [] { return SeekTo(20.0); }}}, kEnters, kDefaultKeyDelayMs,
                              MakeWavOutput(dir + "/whole.wav"));
  ASSERT_EQ(writing.exit_code, 0) << writing.err;
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].taken);
  EXPECT_EQ(replies[0].why, "no seeking while the run writes its outputs (" + dir +
                                "/whole.wav): each stays whole");
  EXPECT_EQ(landings, 0);
  // The WAV is the whole run's sound.
  const std::string wav = ReadWholeFile(dir + "/whole.wav");
  ASSERT_EQ(wav.size(), 44 + 2 * whole.sound.size());
  EXPECT_EQ(std::memcmp(wav.data() + 44, whole.sound.data(), 2 * whole.sound.size()), 0);
}
}  // namespace
