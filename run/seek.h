// Moving a run to any moment of the sequence: its timeline (seconds from the
// first title picture, a mark at each scene's start), what the viewer asks
// for, and how the run gets there exactly. Once the prompts are answered the
// sequence's course is fixed by the answers alone, so a seek starts the
// machine again from its reset, types the viewer's own answers at the very
// moments they landed, and runs the intro unseen and unheard on the virtual
// clock to the retrace sought; there the host takes over again on its real
// clock, and the music goes on from the frame the clock puts at that
// retrace (the music tape, platform/music_tape.h, holds what was mixed).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "intro/intro.h"
#include "run/host_module.h"

// A time on the timeline: seconds from the first title picture. Retrace k
// after it is at k / 70.086 s, the same in every host.
double SecondsOfRetraces(int64_t retraces);
int64_t RetracesOfSeconds(double seconds);

// The scenes the timeline marks, from the titles to the credits, with the
// names the command line and the page give them and the times of a run
// answered with Enter at every prompt (each run's own may differ from them by
// a retrace: the titles are typed on from the moment of the last answer).
struct TimelineScene {
  Scene scene;
  const char* name;
  int64_t retraces;  // from the first title picture
};
extern const TimelineScene kTimelineScenes[];
extern const int kTimelineSceneCount;
// The scene of that name ("wireframe"), or none.
std::optional<Scene> SceneOfName(std::string_view name);
const char* SceneName(Scene scene);

// What a host asks for, while the intro runs or holds its last picture. Each
// is taken (the run is on its way there) or refused with one line that says
// why: before the first title (the prompts), or while the run writes an
// output that a seek would break.
struct SeekReply {
  bool taken = false;
  std::string why;  // for a refusal, the line without the program's name
  // Refused because the prompts are not answered yet (where the arrows are
  // the intro's).
  bool in_prompts = false;
};
// To a moment (seconds from the first title; past the end is the end).
SeekReply SeekTo(double seconds);
// From where the run stands (or is on its way to), back or on.
SeekReply SeekBy(double seconds);
// To the start of the scene after (+1) or before (-1) the one the run is in.
SeekReply SeekToScene(int step);
// To the first title picture.
SeekReply SeekToStart();
// Whether a seek is asked for and not yet under way: a host's wait, and its
// hold of the last picture, return early for it.
bool SeekAsked();

// The timeline as a host shows it. Marks not reached yet are where the
// table puts them (from the first title, once that is known).
struct TimelineView {
  bool known = false;  // the first title has been shown
  bool seekable = false;
  int64_t zero = -1;  // the first title's retrace
  int64_t end = -1;   // the credits' (no retrace follows them)
  int64_t marks[kSceneCount] = {};
  // The marks this run has come to (the others are the table's).
  bool reached[kSceneCount] = {};
  // The retrace the run stands at or is on its way to.
  int64_t position = 0;
};
TimelineView Timeline();

// A host with time to spare until `until_ns` on its clock (a wait with room
// in it) lets the run mix the music ahead for the seeks to come.
void UseIdleTime(int64_t until_ns);

// The run's side (run/run.cpp).
//
// Thrown out of a wait of the intro to start it again for a seek.
struct SeekRestart {};
// A run begins: its host, whether its outputs let it seek (else the line
// that says why not), and what the run does when a seek lands, just before
// the sound goes on (its outputs are given the sound again).
void StartTimeline(const HostModule& host, bool outputs_take_seeks, std::string refusal,
                   void (*before_sound_goes_on)());
// Whether the intro is being run unseen to the moment sought.
bool SeekReplaying();
// At every retrace of the intro, before anything else sees it: the timeline
// notes it. While the run is on its way to a moment the retrace is hidden
// (the host and the outputs see nothing) until the retrace sought, where the
// host takes over again, and the run goes on from there with the sound
// from `sound_frame`; throws SeekRestart for a seek back meanwhile.
struct RetraceSeen {
  enum Kind { kShown, kHidden, kLanded } kind = kShown;
  int64_t sound_frame = 0;
};
RetraceSeen TimelineRetrace(int64_t retrace);
// A seek is asked for: throws SeekRestart while the intro runs (a wait of
// the intro calls this).
void BreakForSeek();
// Between two runs of the intro for a seek: the machine started again and
// the answers to be typed; the intro then runs to the moment sought.
void BeginSeekReplay();
// The intro ended (or the run was stopped) on its way to a moment: the host
// takes over there; the stream frame the sound goes on from.
int64_t LandAtTheEnd();
// The intro has ended (the credits mark the end of the timeline).
void NoteIntroEnded();
// The intro is running (or holding its last picture, with nothing that keeps
// it from a seek), so that a seek may break in.
void SetIntroRunning(bool running);
void SetHoldingLastPicture(bool holding);
// The run is over: no seek is taken any more.
void StopTimeline();
