// Clips by time (--from, --to): the dump, the WAV and the lossless video of
// a clip are the matching stretch of the whole run's, its first picture and
// sound frame the whole run's at the moment it starts, frames.tsv with the
// whole run's retraces and times; the values each option takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/options.h"
#include "platform/clock.h"
#include "platform/sound_stream.h"
#include "run/seek.h"
#include "tests/test_support.h"

namespace {
const std::vector<std::string> kHeadless = {"--headless", "--data", CW_DATA_DIR, "--keys",
                                            "enter,enter,enter,enter"};
// The first title's retrace in that run.
constexpr int64_t kZero = 29;

int64_t SceneRetrace(const char* name) {
  for (int i = 0; i < kTimelineSceneCount; ++i) {
    if (std::string(kTimelineScenes[i].name) == name) return kZero + kTimelineScenes[i].retraces;
  }
  ADD_FAILURE() << name;
  return 0;
}

bool HavePng() {
  return CommandOutput("ffmpeg -hide_banner -encoders").find(" png ") != std::string::npos;
}

struct Outputs {
  std::string dir;
  std::vector<DumpLine> lines;
  std::string sound;  // the WAV's samples
};

// A headless run with the dump, the WAV (and the video) into a folder.
Outputs RunWith(const std::string& name, const std::vector<std::string>& more, bool video) {
  Outputs out{MakeTempDir(name), {}, {}};
  std::vector<std::string> args = kHeadless;
  args.insert(args.end(), {"--dump", out.dir + "/dump", "--wav", out.dir + "/run.wav"});
  if (video) args.insert(args.end(), {"--record", out.dir + "/run.mkv"});
  args.insert(args.end(), more.begin(), more.end());
  const ProgramRun run = RunProgram(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  out.lines = ReadDumpIndex(out.dir + "/dump");
  const std::string wav = ReadWholeFile(out.dir + "/run.wav");
  EXPECT_GE(wav.size(), 44u);
  if (wav.size() >= 44) out.sound = wav.substr(44);
  return out;
}

// The whole run, and the same with its video (which holds the credits, and
// the sound with them, five seconds longer).
const Outputs& Whole() {
  static const Outputs whole = RunWith("whole", {}, false);
  return whole;
}
const Outputs& WholeWithVideo() {
  static const Outputs whole = RunWith("whole-video", {}, true);
  return whole;
}

// The video's frames in order ({pts in ms, digest}) and its sound.
struct Video {
  std::vector<std::pair<long long, std::string>> frames;
  std::string sound;
};
Video ReadVideo(const std::string& path, const std::string& scratch) {
  Video video;
  std::istringstream md5(
      CommandOutput("ffmpeg -v error -i '" + path +
                    "' -map 0:v:0 -fps_mode passthrough -enc_time_base 1/1000 -f framemd5 -"));
  for (std::string line; std::getline(md5, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    if (fields.size() == 6) video.frames.push_back({std::stoll(fields[2]), fields[5]});
  }
  CommandOutput("ffmpeg -v error -y -i '" + path + "' -map 0:a:0 -f s16le '" + scratch + "'");
  video.sound = ReadWholeFile(scratch);
  return video;
}

// The whole run's dump lines of the stretch [from, to) of retraces: the
// picture shown at `from` first (stamped with it), then each change.
std::vector<DumpLine> Stretch(const std::vector<DumpLine>& lines, int64_t from, int64_t to) {
  std::vector<DumpLine> stretch;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool shown_at_from =
        lines[i].tick <= from && (i + 1 == lines.size() || lines[i + 1].tick > from);
    if (lines[i].tick >= to || (lines[i].tick < from && !shown_at_from)) continue;
    DumpLine line = lines[i];
    if (line.tick < from) {
      line.tick = from;
      line.ms = RetraceStartNs(from) / 1'000'000;
    }
    stretch.push_back(line);
  }
  return stretch;
}

void ExpectDumpStretch(const Outputs& clip, int64_t from, int64_t to, const std::string& what) {
  const Outputs& whole = Whole();
  const std::vector<DumpLine> want = Stretch(whole.lines, from, to);
  ASSERT_EQ(clip.lines.size(), want.size()) << what;
  ASSERT_FALSE(want.empty()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(what + ", line " + std::to_string(i));
    EXPECT_EQ(clip.lines[i].frame, static_cast<int>(i));
    EXPECT_EQ(clip.lines[i].tick, want[i].tick);
    EXPECT_EQ(clip.lines[i].ms, want[i].ms);
    EXPECT_EQ(clip.lines[i].mode, want[i].mode);
    EXPECT_TRUE(ReadWholeFile(clip.dir + "/dump/" + clip.lines[i].file) ==
                ReadWholeFile(whole.dir + "/dump/" + want[i].file));
  }
}

// The WAV's samples from the frame the clock puts at `from` to the one it
// puts at `to` (the end of the whole run's when to < 0).
void ExpectSoundStretch(const std::string& sound, const std::string& whole, int64_t from,
                        int64_t to, const std::string& what) {
  // (The credits come before the retrace that would show them: no sound
  // follows them in a run without a video.)
  const size_t first = std::min<size_t>(whole.size(), 4 * SoundFramesAt(RetraceStartNs(from)));
  const size_t end = to < 0 ? whole.size() : 4 * SoundFramesAt(RetraceStartNs(to));
  ASSERT_LE(end, whole.size()) << what;
  EXPECT_EQ(sound.size(), end - first) << what;
  EXPECT_TRUE(sound == whole.substr(first, end - first)) << what << ": the samples";
}

TEST(Clip, DumpAndWavHoldTheStretchOfTheWholeRun) {
  const struct {
    std::vector<std::string> args;
    int64_t from, to;  // retraces; to < 0: the end
  } kCases[] = {
      {{"--from", "wireframe", "--to", "smoke"}, SceneRetrace("wireframe"), SceneRetrace("smoke")},
      // Inside the greeting's still and the fade: the first picture is the
      // one up at that moment.
      {{"--from", "17.6", "--to", "19.75"},
       kZero + RetracesOfSeconds(17.6),
       kZero + RetracesOfSeconds(19.75)},
      {{"--from", "spot-light"}, SceneRetrace("spot-light"), -1},
      {{"--from", "credits"}, SceneRetrace("credits"), -1},
      {{"--to", "3"}, 0, kZero + RetracesOfSeconds(3)},
  };
  for (const auto& c : kCases) {
    const std::string what = c.args[0] + " " + c.args[1];
    const Outputs clip = RunWith("clip", c.args, false);
    const int64_t end = c.to < 0 ? SceneRetrace("credits") + 1 : c.to;
    ExpectDumpStretch(clip, c.from, end, what);
    ExpectSoundStretch(clip.sound, Whole().sound, c.from, c.to, what);
  }
}

TEST(Clip, LosslessVideoHoldsTheStretchOfTheWholeRun) {
  if (!HavePng()) GTEST_SKIP() << "no PNG encoder";
  const Outputs& whole = WholeWithVideo();
  const Video all = ReadVideo(whole.dir + "/run.mkv", whole.dir + "/sound.raw");
  ASSERT_FALSE(all.frames.empty());
  // From inside the wireframe to inside the smoke.
  const int64_t from = kZero + RetracesOfSeconds(20.77), to = kZero + RetracesOfSeconds(29.38);
  const Outputs clip = RunWith("clip-video", {"--from", "20.77", "--to", "29.38"}, true);
  const Video part = ReadVideo(clip.dir + "/run.mkv", clip.dir + "/sound.raw");
  // The whole video's frames shown from `from` on: the one up then, and
  // each after it up to `to`.
  const long long from_ms = RetraceStartNs(from) / 1'000'000;
  const long long to_ms = RetraceStartNs(to) / 1'000'000;
  std::vector<std::string> want;
  for (size_t i = 0; i < all.frames.size(); ++i) {
    const bool up_at_from = all.frames[i].first <= from_ms &&
                            (i + 1 == all.frames.size() || all.frames[i + 1].first > from_ms);
    if (up_at_from || (all.frames[i].first > from_ms && all.frames[i].first < to_ms)) {
      want.push_back(all.frames[i].second);
    }
  }
  std::vector<std::string> got;
  for (const auto& frame : part.frames) got.push_back(frame.second);
  ASSERT_GE(got.size(), want.size());
  // The last picture is sent once more at the clip's last retrace.
  got.resize(want.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(part.frames.front().first, 0) << "the clip starts at its own time 0";
  ExpectSoundStretch(part.sound, all.sound, from, to, "the video's sound");
  ExpectSoundStretch(clip.sound, whole.sound, from, to, "the WAV beside it");
  ExpectDumpStretch(clip, from, to, "the dump beside it");
}

TEST(Clip, TheValuesTheOptionsTake) {
  Options options;
  std::string error;
  ASSERT_TRUE(
      ParseOptions({"--wav", "x.wav", "--from", "wireframe", "--to", "31.5"}, options, error))
      << error;
  EXPECT_EQ(options.clip_from.scene, Scene::kWireframe);
  EXPECT_FALSE(options.clip_to.scene);
  EXPECT_DOUBLE_EQ(options.clip_to.seconds, 31.5);
  const struct {
    std::vector<std::string> args;
    std::string error;
  } kBad[] = {
      {{"--from", "10"}, "--from limits what --dump, --wav and --record write: give one of them"},
      {{"--dump", "d", "--to", "10", "--from", "12"}, "--to must come after --from"},
      {{"--dump", "d", "--to", "smoke", "--from", "spot-light"}, "--to must come after --from"},
      {{"--dump", "d", "--from", "40"},
       "--from lies past the end of the intro (34.34 s, the credits)"},
      {{"--dump", "d", "--from", "-1"},
       "--from takes seconds from the first title (e.g. 12.5) or a scene: titles, point-cloud, "
       "zoom, greeting, wireframe, smoke, spot-light, credits"},
      {{"--dump", "d", "--to", "Smoke"}, "--to takes seconds from the first title (e.g. 12.5)"},
      {{"--dump", "d", "--to", "1e400"}, "--to takes seconds"},
      {{"--dump", "d", "--to", "nan"}, "--to takes seconds"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(ParseOptions(c.args, options, error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
  }
  const ProgramRun refused = RunProgram({"--headless", "--from", "5"});
  EXPECT_EQ(refused.exit_code, 64);
  EXPECT_NE(refused.err.find("give one of them"), std::string::npos) << refused.err;
  // --help names every scene with its time in the table.
  const std::string help = HelpText();
  EXPECT_NE(help.find("titles 0.00, point-cloud 8.46, zoom 12.61, greeting 17.29"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("spot-light 29.98, credits 34.34"), std::string::npos) << help;
  // So do the README's table and the manual page's list.
  const std::string readme = ReadWholeFile(std::string(CW_SOURCE_DIR) + "/README.md");
  std::string man = ReadWholeFile(std::string(CW_SOURCE_DIR) + "/packaging/copper-walruses.6.in");
  for (size_t at; (at = man.find("\\-")) != std::string::npos;) man.replace(at, 2, "-");
  for (int i = 0; i < kTimelineSceneCount; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "%.2f", SecondsOfRetraces(kTimelineScenes[i].retraces));
    const std::string name = kTimelineScenes[i].name;
    EXPECT_NE(readme.find("| `" + name + "` | " + time + " |"), std::string::npos) << name;
    EXPECT_NE(man.find(name + " \" " + time), std::string::npos) << name;
  }
}
}  // namespace
