// The timeline of a run and its seeks: the marks as the intro passes them,
// the viewer's answers kept once the prompts are done, the requests of the
// host, and the run's way to the moment sought and back onto the host.
#include "run/seek.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/sound_kit.h"
#include "platform/sound_stream.h"

// clang-format off
const TimelineScene kTimelineScenes[] = {
    {Scene::kTitles,     "titles",         0},
    {Scene::kPointCloud, "point-cloud",  593},
    {Scene::kZoom,       "zoom",         884},
    {Scene::kGreeting,   "greeting",    1212},
    {Scene::kWireframe,  "wireframe",   1416},
    {Scene::kSmoke,      "smoke",       1652},
    {Scene::kSpotLight,  "spot-light",  2101},
    {Scene::kCredits,    "credits",     2407},
};
// clang-format on
const int kTimelineSceneCount = sizeof kTimelineScenes / sizeof kTimelineScenes[0];

namespace {
// The music is mixed this far past the moment a seek lands before the
// device takes it, and for the seeks to come this far past the end.
constexpr int64_t kLandingMusicFrames = kOutputRateHz / 2;
constexpr int64_t kMusicPastTheEndNs = 1'000'000'000;
// Blocks of music mixed between two looks at the clock.
constexpr int kMusicBlocksAtOnce = 8;

const TimelineScene* RowOf(Scene scene) {
  for (const TimelineScene& row : kTimelineScenes) {
    if (row.scene == scene) return &row;
  }
  return nullptr;
}

// Where a seek goes: a retrace, or the first retrace of a scene (which the
// run finds on its way there, whatever the table says).
struct Target {
  int64_t retrace = 0;
  std::optional<Scene> scene;
};

struct State {
  const HostModule* host = nullptr;
  void (*before_sound_goes_on)() = nullptr;
  bool outputs_take_seeks = false;
  std::string refusal;
  bool stopped = true;
  bool intro_running = false;
  bool holding = false;
  // The timeline: the first title's retrace, each scene's first retrace
  // (-1 until seen), the credits' retrace.
  int64_t zero = -1;
  int64_t marks[kSceneCount] = {};
  int64_t end = -1;
  Scene seen = Scene::kSetUp;
  // The viewer's answers, as the intro took them, and the stream frame the
  // music began at.
  bool recorded = false;
  std::vector<KeyTaken> answers;
  int64_t music_start = -1;
  bool music_ready = false;
  // A seek asked for and not yet under way, and the one under way.
  bool pending = false;
  Target wanted;
  bool replaying = false;
  Target heading;
};
State state;

int64_t MarkOf(Scene scene) {
  const int index = static_cast<int>(scene);
  if (state.marks[index] >= 0) return state.marks[index];
  if (scene == Scene::kCredits && state.end >= 0) return state.end;
  const TimelineScene* row = RowOf(scene);
  return state.zero + (row ? row->retraces : 0);
}

int64_t EndRetrace() { return state.end >= 0 ? state.end : MarkOf(Scene::kCredits); }

int64_t TargetRetrace(const Target& target) {
  return target.scene ? MarkOf(*target.scene) : target.retrace;
}

// The retrace the run stands at, or is on its way to.
int64_t Position() {
  if (state.pending) return TargetRetrace(state.wanted);
  if (state.replaying) return TargetRetrace(state.heading);
  if (state.holding) return EndRetrace();
  return std::min(LastShownRetrace(), EndRetrace());
}

// The scene the retrace lies in (the titles before them).
Scene SceneAt(int64_t retrace) {
  Scene at = Scene::kTitles;
  for (const TimelineScene& row : kTimelineScenes) {
    if (MarkOf(row.scene) <= retrace) at = row.scene;
  }
  return at;
}

bool Seekable() {
  return !state.stopped && state.host && state.host->seeked && state.outputs_take_seeks &&
         state.zero >= 0;
}

int64_t SoundFrameAt(int64_t clock_ns) {
  return state.host && state.host->sound_frame_at ? state.host->sound_frame_at(clock_ns)
                                                  : SoundFramesAt(clock_ns);
}

void KeepHostAlive() {
  if (state.host && state.host->while_seeking) state.host->while_seeking();
}

SeekReply Ask(Target target) {
  if (!state.host || !state.host->seeked) return {false, "this host cannot seek"};
  if (state.zero < 0 || state.stopped) {
    return {false, "seeking starts at the first title, once the prompts are answered", true};
  }
  if (!state.outputs_take_seeks) return {false, state.refusal};
  if (!state.intro_running && !state.holding && !state.replaying) {
    return {false, "the run is ending"};
  }
  if (!target.scene) {
    target.retrace = std::max(target.retrace, state.zero);
    if (target.retrace >= EndRetrace()) target.scene = Scene::kCredits;
  }
  if (target.scene == Scene::kTitles) target.retrace = state.zero;
  state.wanted = target;
  state.pending = true;
  return {true, ""};
}

// The scenes whose first retrace this is: the intro names its part before
// the part draws, so the part's first picture is the next retrace's.
void NoteMarks(int64_t retrace) {
  if (CurrentScene == state.seen) return;
  state.seen = CurrentScene;
  state.marks[static_cast<int>(CurrentScene)] = retrace;
  if (CurrentScene == Scene::kTitles) state.zero = retrace;
}

// Whether the run, at the retrace, has come to the target; and whether the
// target still lies ahead of it.
bool Reached(const Target& target, int64_t retrace) {
  return target.scene ? CurrentScene >= *target.scene : retrace >= target.retrace;
}
bool Ahead(const Target& target, int64_t retrace) {
  if (!target.scene) return target.retrace >= retrace;
  const int scene = static_cast<int>(*target.scene);
  return *target.scene > CurrentScene ||
         (*target.scene == CurrentScene && state.marks[scene] == retrace);
}

// The host takes over at the moment reached: its hooks back, the music
// placed at the frame the clock puts there (mixed a little ahead first),
// the stream going on from there, the host's clock and pictures.
int64_t Land(int64_t retrace, int64_t clock_ns) {
  state.replaying = false;
  ReinstallHostHooks();
  const int64_t frame = SoundFrameAt(clock_ns);
  if (KitMusicPlaying() && state.music_start >= 0) {
    KitPlaceMusic(state.music_start, frame);
    while (!KitMixMusicAhead(frame + kLandingMusicFrames, kMusicBlocksAtOnce)) KeepHostAlive();
  }
  if (state.before_sound_goes_on) state.before_sound_goes_on();
  ContinueSoundStreamAt(frame);
  state.host->seeked(retrace, clock_ns);
  return frame;
}
}  // namespace

double SecondsOfRetraces(int64_t retraces) {
  return static_cast<double>(retraces) * 1000.0 / static_cast<double>(kRetraceRateMilliHz);
}

int64_t RetracesOfSeconds(double seconds) {
  return std::llround(seconds * static_cast<double>(kRetraceRateMilliHz) / 1000.0);
}

std::optional<Scene> SceneOfName(std::string_view name) {
  for (const TimelineScene& row : kTimelineScenes) {
    if (name == row.name) return row.scene;
  }
  return std::nullopt;
}

const char* SceneName(Scene scene) {
  const TimelineScene* row = RowOf(scene);
  return row ? row->name : "set-up";
}

SeekReply SeekTo(double seconds) {
  if (!std::isfinite(seconds)) return {false, "a seek needs a time in seconds"};
  return Ask({state.zero + RetracesOfSeconds(std::max(0.0, seconds)), std::nullopt});
}

SeekReply SeekBy(double seconds) {
  if (!std::isfinite(seconds)) return {false, "a seek needs a time in seconds"};
  return Ask({Position() + RetracesOfSeconds(seconds), std::nullopt});
}

SeekReply SeekToScene(int step) {
  const int scene = static_cast<int>(SceneAt(Position())) + (step < 0 ? -1 : 1);
  const int first = static_cast<int>(Scene::kTitles);
  const int last = static_cast<int>(Scene::kCredits);
  return Ask({0, static_cast<Scene>(std::clamp(scene, first, last))});
}

SeekReply SeekToStart() { return Ask({0, Scene::kTitles}); }

bool SeekAsked() {
  return state.pending && !state.replaying && (state.intro_running || state.holding);
}

TimelineView Timeline() {
  TimelineView view;
  view.known = state.zero >= 0;
  view.seekable = Seekable();
  if (!view.known) return view;
  view.zero = state.zero;
  view.end = EndRetrace();
  for (int i = 0; i < kSceneCount; ++i) {
    view.marks[i] = MarkOf(static_cast<Scene>(i));
    view.reached[i] = state.marks[i] >= 0;
  }
  view.position = std::max(Position(), state.zero);
  return view;
}

void UseIdleTime(int64_t until_ns) {
  if (state.music_ready || !Seekable() || !KitMusicPlaying() || state.replaying) return;
  const int64_t frame = SoundFrameAt(RetraceStartNs(EndRetrace()) + kMusicPastTheEndNs);
  // A clock that stands still (a pause) ends the loop by its count.
  for (int i = 0; i < 64; ++i) {
    if (KitMixMusicAhead(frame, kMusicBlocksAtOnce)) {
      state.music_ready = true;
      return;
    }
    if (ClockNowNs() >= until_ns) return;
  }
}

void StartTimeline(const HostModule& host, bool outputs_take_seeks, std::string refusal,
                   void (*before_sound_goes_on)()) {
  state = State{};
  state.host = &host;
  state.before_sound_goes_on = before_sound_goes_on;
  state.outputs_take_seeks = outputs_take_seeks;
  state.refusal = std::move(refusal);
  state.stopped = false;
  std::fill(std::begin(state.marks), std::end(state.marks), -1);
}

bool SeekReplaying() { return state.replaying; }

RetraceSeen TimelineRetrace(int64_t retrace) {
  NoteMarks(retrace);
  if (!state.replaying) {
    if (!state.recorded && state.zero >= 0) {
      state.recorded = true;
      state.answers = KeysTaken();
      state.music_start = KitMusicStartFrame();
    }
    return {};
  }
  if (state.pending) {
    // A newer seek: on from here, or back from the start again.
    if (!Ahead(state.wanted, retrace)) throw SeekRestart{};
    state.heading = state.wanted;
    state.pending = false;
  }
  if (Reached(state.heading, retrace)) {
    return {RetraceSeen::kLanded, Land(retrace, RetraceStartNs(retrace))};
  }
  KeepHostAlive();
  return {RetraceSeen::kHidden, 0};
}

void BreakForSeek() {
  if (state.pending && state.intro_running && !state.replaying) throw SeekRestart{};
}

void BeginSeekReplay() {
  state.heading = state.wanted;
  state.pending = false;
  state.replaying = true;
  state.seen = Scene::kSetUp;
  ReplayKeys(state.answers);
  KeepHostAlive();
}

int64_t LandAtTheEnd() {
  NoteIntroEnded();
  // The clock's time is the virtual one until the host is back.
  return Land(LastShownRetrace(), ClockNowNs());
}

void SetIntroRunning(bool running) { state.intro_running = running; }

void SetHoldingLastPicture(bool holding) { state.holding = holding; }

void NoteIntroEnded() {
  // The credits are written and the program ends before another retrace:
  // they are the picture of the retrace after the last.
  if (CurrentScene != Scene::kCredits) return;
  state.end = LastShownRetrace() + 1;
  state.marks[static_cast<int>(Scene::kCredits)] = state.end;
}

void StopTimeline() {
  state.stopped = true;
  state.pending = false;
}
