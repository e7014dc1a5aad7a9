// The web page's host. The intro runs on the browser's one thread: its waits
// hand control back to the browser (Asyncify) until their moment comes, and
// everything the page does meanwhile (keys, the worklet's reports) waits in
// the page until the next wait calls for it, so nothing calls into the
// machine from outside. The animation frames draw from the pictures the
// retraces left here, never from the machine itself.
#include "host/web/page_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/pacing.h"
#include "platform/picture.h"
#include "platform/sound_stream.h"
#include "platform/vga.h"
#include "run/seek.h"

// The page's side (Module.page, made by host/web/page/page.js of its parts);
// each copies what it is handed before it returns.
// clang-format off
// Rows top to bottom (exclusive) are new; the rest is as last drawn.
EM_JS(void, PageDraw, (const uint32_t* rgba, int width, int height, int top, int bottom), {
  Module.page.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, top, bottom);
});
// The text screen's rows as UTF-8, one a line ("" in the graphics mode),
// and the rows the bar lights (bit r for row r).
EM_JS(void, PageScreenText, (const char* rows, int lit_rows), {
  Module.page.screenText(UTF8ToString(rows), lit_rows);
});
EM_JS(int, PageTakeKey, (), { return Module.page.takeKey(); });
EM_JS(void, PageStartClock, (), { Module.page.startClock(); });
EM_JS(double, PageClockMs, (), { return Module.page.clockMs(); });
EM_JS(int, PagePaused, (), { return Module.page.paused() ? 1 : 0; });
EM_ASYNC_JS(void, PageWaitResumed, (), { await Module.page.waitResumed(); });
// Waits the time, or less when a new run is asked for: then 1.
EM_ASYNC_JS(int, PageHoldFor, (double ms), { return await Module.page.holdFor(ms); });
EM_JS(int, PageRestartAsked, (), { return Module.page.restartAsked() ? 1 : 0; });
EM_JS(int, PageOpenSound, (), { return Module.page.openSound() ? 1 : 0; });
EM_JS(void, PageSoundStarts, (double shift, double first), {
  Module.page.soundStarts(shift, first);
});
EM_JS(void, PagePlaySound, (const int16_t* frames, int count, double first), {
  Module.page.playSound(HEAP16.subarray(frames >> 1, (frames >> 1) + count * 2), first);
});
EM_JS(void, PageCloseSound, (), { Module.page.closeSound(); });
EM_JS(void, PageStatus, (double retrace, double mixed_frames), {
  Module.page.status(retrace, mixed_frames);
});
EM_JS(void, PageKeepPicture, (int frame, double tick, double ms, int graphics,
                              const uint8_t* bytes, int size), {
  Module.page.keepPicture(frame, tick, ms, graphics !== 0, HEAPU8.subarray(bytes, bytes + size));
});
EM_JS(void, PageEnded, (int exit_code), { Module.page.ended(exit_code); });
EM_JS(int, PageLogsPictures, (), { return Module.page.logPictures ? 1 : 0; });
EM_JS(void, PageRefused, (const char* error), { Module.page.refused(UTF8ToString(error)); });
// The rest of the page (the music player, the data set), which the page
// loads after the program: whether it is in, and the wait until it is.
EM_JS(int, PageRestIn, (), { return Module.page.restIn() ? 1 : 0; });
EM_ASYNC_JS(void, PageWaitForRest, (), { await Module.page.waitForRest(); });
// Hands control to the browser for its pending work only, not for a timer.
EM_ASYNC_JS(void, PageYieldNow, (), { await Module.page.yieldNow(); });
// The next seek the page asks for: 0 for none, else what it is (1 to a
// time, 2 by a time, 3 to a scene by a step, 4 to the first title) and its
// value into *value.
EM_JS(int, PageTakeSeek, (double* value), {
  const seek = Module.page.takeSeek();
  if (!seek) return 0;
  HEAPF64[value >> 3] = seek.value;
  return seek.kind;
});
EM_JS(void, PageSeekRefused, (const char* why), { Module.page.seekRefused(UTF8ToString(why)); });
// The timeline: the first title's retrace, the end's, each scene as
// "name retrace" on a line, whether a seek is taken now.
EM_JS(void, PageTimeline, (double zero, double end, const char* scenes, int seekable), {
  Module.page.timeline(zero, end, UTF8ToString(scenes), seekable !== 0);
});
// A seek landed at the retrace: the run's clock reads ms from now on; the
// machine's time it took.
EM_JS(void, PageSeeked, (double retrace, double ms, double cost_ms), {
  Module.page.seeked(retrace, ms, cost_ms);
});
// clang-format on

namespace {
// The worklet is kept 100 ms ahead of the clock, which rides out a slow
// frame.
constexpr int kSoundAheadFrames = kOutputRateHz / 10;
// The sound's first frame is due this long after the sound's time starts,
// so that it reaches the worklet in time.
constexpr int64_t kSoundStartNs = 20'000'000;
// What the clock passed while nobody mixed is dropped this much at a time.
constexpr int kDropChunkFrames = 4096;
// Timers that follow each other wait at least 4 ms; a sleep ends about a
// millisecond early and yields from there.
constexpr int64_t kTimerFloorNs = 4'000'000;
constexpr int64_t kTimerMarginNs = 1'000'000;
// The headless page lets the browser draw about 30 times a second.
constexpr double kHeadlessYieldMs = 33;
// On the way to a moment sought the page lets the browser draw and take its
// events this often, and a wait with room in it mixes music ahead for the
// seeks to come, this long at most.
constexpr double kSeekingYieldMs = 16;
constexpr int64_t kIdleNs = 3'000'000;

bool sound_open = false;
// The sound's time: the stream frame due at clock time t is
// SoundFramesAt(t) + sound_shift, from its start at the first mix after the
// device opened (whatever the intro did before that, loading the module
// among it, takes none of the sound's time).
bool sound_started = false;
int64_t sound_shift = 0;
std::vector<int16_t> sound_block;

// The pictures of the last retraces, each kept from the retrace that first
// showed it, for the animation frames to pick from (compared without the
// blink, which each frame draws in its own phase).
RecentPictures kept(8);
int64_t presented_retrace = -1;
DisplayedPicture taken;
RefreshPacer pacer;
int64_t shown_retrace = 0;
// After the end the run draws the last picture itself, as it blinks.
bool run_ended = false;

// The picture on the canvas, and its pixels as put there.
ShownPicture drawn;
std::vector<uint32_t> canvas_pixels(kTextPixelWidth* kTextPixelHeight);
std::vector<uint32_t> new_pixels(kTextPixelWidth* kTextPixelHeight);
int canvas_width = 0;
double last_yield_ms = 0;

// The page's clock stands still while the run is paused.
int64_t PageNowNs() { return static_cast<int64_t>(PageClockMs() * 1e6); }

// Seeking: when the page last let the browser work on the way to a moment,
// when the seek began (the page's own clock), and the timeline as last told.
double seeking_yield_ms = 0;
double seek_began_ms = -1;
std::string told_timeline;
bool refusal_said = false;

// Asks the run for each seek the page has asked for since; a refusal is said
// on the page (and once a run on standard error, but for the prompts').
void TakePageSeeks() {
  double value = 0;
  for (int kind; (kind = PageTakeSeek(&value)) != 0;) {
    SeekReply reply;
    switch (kind) {
      case 1: reply = SeekTo(value); break;
      case 2: reply = SeekBy(value); break;
      case 3: reply = SeekToScene(value < 0 ? -1 : 1); break;
      default: reply = SeekToStart(); break;
    }
    if (reply.taken) {
      if (seek_began_ms < 0) seek_began_ms = emscripten_get_now();
      continue;
    }
    if (!reply.in_prompts && !refusal_said)
      std::fprintf(stderr, "copper-walruses: %s\n", reply.why.c_str());
    refusal_said = refusal_said || !reply.in_prompts;
    PageSeekRefused(reply.why.c_str());
  }
}

// Tells the page its timeline when it has changed.
void TellTimeline() {
  const TimelineView view = Timeline();
  if (!view.known) return;
  std::string scenes;
  for (int i = 0; i < kTimelineSceneCount; ++i) {
    scenes += kTimelineScenes[i].name;
    scenes += ' ';
    scenes += std::to_string(view.marks[static_cast<int>(kTimelineScenes[i].scene)]) + "\n";
  }
  const std::string told = std::to_string(view.zero) + " " + std::to_string(view.end) + " " +
                           (view.seekable ? "1 " : "0 ") + scenes;
  if (told == told_timeline) return;
  told_timeline = told;
  PageTimeline(static_cast<double>(view.zero), static_cast<double>(view.end), scenes.c_str(),
               view.seekable ? 1 : 0);
}

void Mix(int count) {
  sound_block.resize(static_cast<size_t>(count) * kOutputChannels);
  MixSoundFrames(sound_block.data(), count);
}

void Post(int count, int64_t first) {
  PagePlaySound(sound_block.data(), count, static_cast<double>(first));
}

// Mixes the stream up to its lead on the clock; this is the device's pull.
// The clock is the master: frames whose moment has passed unmixed (a
// frozen or busy page) are mixed and dropped, so the music goes on in step
// with the pictures.
void FeedSound() {
  if (!sound_open) return;
  if (!sound_started) {
    // The first mix may take long; the sound's time starts after it.
    const int64_t first = SoundFramesWritten();
    Mix(kSoundAheadFrames);
    sound_shift = first - SoundFramesAt(PageNowNs() + kSoundStartNs);
    sound_started = true;
    PageSoundStarts(static_cast<double>(sound_shift), static_cast<double>(first));
    Post(kSoundAheadFrames, first);
  }
  const int64_t due = SoundFramesAt(PageNowNs()) + sound_shift;
  for (int64_t written = SoundFramesWritten(); written < due;) {
    const int count = static_cast<int>(std::min<int64_t>(kDropChunkFrames, due - written));
    Mix(count);
    written += count;
  }
  const int64_t first = SoundFramesWritten();
  const int64_t wanted = due + kSoundAheadFrames - first;
  if (wanted > 0) {
    Mix(static_cast<int>(wanted));
    Post(static_cast<int>(wanted), first);
  }
}

// What the screen on the canvas says, as the page offers it to assistive
// technology: in the text mode its rows, and the rows with a background
// colour (the prompt's bar); told only when it changes.
std::string told_text;
int told_lit_rows = 0;
void TellScreenText(const DisplayedPicture& picture) {
  std::string text;
  int lit_rows = 0;
  if (picture.mode == DisplayMode::kText) {
    for (int row = 0; row < kTextRows; ++row) {
      if (row > 0) text += '\n';
      text += TextRowAsUtf8(picture.cells, row);
      for (int column = 0; column < kTextColumns; ++column) {
        if ((picture.cells[160 * row + 2 * column + 1] & 0x70) != 0) {
          lit_rows |= 1 << row;
          break;
        }
      }
    }
  }
  if (text == told_text && lit_rows == told_lit_rows) return;
  told_text = text;
  told_lit_rows = lit_rows;
  PageScreenText(told_text.c_str(), told_lit_rows);
}

// Puts the picture on the canvas in the blink phase, unless it is drawn so
// already; only the rows that changed are put (a blinking cursor is two).
void DrawPicture(const DisplayedPicture& picture, BlinkPhase phase) {
  // The blink changes no text, and the graphics mode has none.
  const bool text_changed = picture.mode == DisplayMode::kText
                                ? !drawn.Showing() || !SamePicture(picture, drawn.Picture())
                                : !told_text.empty();
  if (!drawn.ShowIfDrawnDifferently(picture, phase)) return;
  if (text_changed) TellScreenText(picture);
  const int width = PictureWidth(drawn.Picture());
  const int height = PictureHeight(drawn.Picture());
  RenderPictureArgb(drawn.Picture(), phase, new_pixels.data());
  // 0xAARRGGBB words become the canvas's R, G, B, A bytes.
  const int count = width * height;
  for (int i = 0; i < count; ++i) {
    const uint32_t argb = new_pixels[i];
    new_pixels[i] = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
  }
  int top = 0;
  int bottom = height;
  if (width == canvas_width) {
    const auto same_row = [&](int y) {
      return std::memcmp(&new_pixels[y * width], &canvas_pixels[y * width],
                         sizeof(uint32_t) * width) == 0;
    };
    while (top < bottom && same_row(top)) ++top;
    while (bottom > top && same_row(bottom - 1)) --bottom;
  }
  std::swap(new_pixels, canvas_pixels);
  canvas_width = width;
  if (top < bottom) PageDraw(canvas_pixels.data(), width, height, top, bottom);
}

// Nothing on the canvas yet: the next picture is drawn whole.
void ForgetCanvas() {
  drawn.Forget();
  canvas_width = 0;
}

// Keeps what the display shows at the retrace for the animation frames.
void KeepPresented(int64_t retrace) {
  TakePicture(taken);
  presented_retrace = retrace;
  kept.Keep(retrace, taken, kStillPhase);
}

void ForgetKept() {
  kept.Forget();
  presented_retrace = -1;
  pacer.Reset();
  shown_retrace = 0;
}

void PageSleepUntil(int64_t target) {
  // The browser's timers come late, and never sooner than 4 ms when they
  // follow each other: a long wait sleeps to about a millisecond before its
  // end and yields from there, so that delays in a row do not add up; a
  // short one (a key poll) just sleeps.
  const bool long_wait = target - PageNowNs() >= kTimerFloorNs;
  for (;;) {
    // A paused run waits without a timer until it goes on (or a seek is
    // asked for); its clock stands still meanwhile.
    TakePageSeeks();
    while (PagePaused() && !SeekAsked()) {
      PageWaitResumed();
      TakePageSeeks();
    }
    // A seek breaks the wait off: the intro starts again.
    if (SeekAsked()) return;
    FeedSound();
    int64_t left = target - PageNowNs();
    if (left <= 0) return;
    if (left >= kTimerFloorNs + kTimerMarginNs + kIdleNs) {
      UseIdleTime(PageNowNs() + kIdleNs);
      left = target - PageNowNs();
    }
    if (left >= kTimerFloorNs + kTimerMarginNs) {
      emscripten_sleep(static_cast<unsigned>((left - kTimerMarginNs) / 1'000'000));
    } else if (long_wait) {
      PageYieldNow();
    } else {
      emscripten_sleep(1);
    }
  }
}

void PagePumpKeys() {
  for (int key; (key = PageTakeKey()) >= 0;) {
    PostKeyPress({static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)});
  }
}

// Every retrace, late or not; the run draws the picture unless it is late.
void RealTimeRetrace(int64_t retrace) {
  PageStatus(static_cast<double>(retrace), static_cast<double>(SoundFramesWritten()));
  TellTimeline();
  TakePageSeeks();
  FeedSound();
}

// The retrace's picture, unless the clock is late: kept for the animation
// frames, or after the end (or paused, where a seek lands) drawn at once.
void KeepOrDraw(int64_t retrace) {
  if (run_ended) {
    DrawOnCanvas(retrace, false);
    return;
  }
  KeepPresented(retrace);
  if (PagePaused()) DrawOnCanvas(retrace, false);
}

// On the way to a moment sought: now and then the browser draws what is up
// and takes its events (a newer seek among them).
void WhileSeeking() {
  const double now = emscripten_get_now();
  if (now - seeking_yield_ms < kSeekingYieldMs) return;
  PageYieldNow();
  TakePageSeeks();
  seeking_yield_ms = emscripten_get_now();
}

// The stream frame due at a clock time: the sound's time is shifted from
// the clock's once it has started.
int64_t SoundFrameAt(int64_t clock_ns) {
  return SoundFramesAt(clock_ns) + (sound_started ? sound_shift : 0);
}

// A seek has landed: the clock from there, the pictures kept before it
// forgotten, the worklet's queue dropped (the sound keeps its time, the
// stream goes on from the frame due now), and a run held on its credits
// runs again.
void Seeked(int64_t retrace, int64_t clock_ns) {
  const double cost_ms = seek_began_ms < 0 ? 0 : emscripten_get_now() - seek_began_ms;
  seek_began_ms = -1;
  run_ended = false;
  ForgetKept();
  // The clock first: the worklet is told the frame it wants by it.
  PageSeeked(static_cast<double>(retrace), static_cast<double>(clock_ns) / 1e6, cost_ms);
  if (sound_open && sound_started) {
    PageCloseSound();
    sound_open = PageOpenSound() != 0;
    if (sound_open) {
      PageSoundStarts(static_cast<double>(sound_shift), static_cast<double>(SoundFramesWritten()));
    }
  }
}

// The headless page's clock is the run's own: only the page is told.
void HeadlessSeeked(int64_t retrace, int64_t clock_ns) {
  const double cost_ms = seek_began_ms < 0 ? 0 : emscripten_get_now() - seek_began_ms;
  seek_began_ms = -1;
  PageSeeked(static_cast<double>(retrace), static_cast<double>(clock_ns) / 1e6, cost_ms);
}

bool PageOpenSoundDevice() {
  sound_open = PageOpenSound() != 0;
  sound_started = false;
  return sound_open;
}

void PageCloseSoundDevice() {
  sound_open = false;
  sound_started = false;
  PageCloseSound();
}

void HeadlessPresent(int64_t retrace) {
  PageStatus(static_cast<double>(retrace), static_cast<double>(SoundFramesWritten()));
  TellTimeline();
  TakePageSeeks();
  const double now = emscripten_get_now();
  if (now - last_yield_ms < kHeadlessYieldMs) return;
  DrawOnCanvas(retrace, false);
  emscripten_sleep(0);
  last_yield_ms = emscripten_get_now();
}

// The headless page's log, a picture each time what is shown changes.
class PictureLog : public Output {
 public:
  bool Start(std::string&, StopAsked) override { return true; }
  void Retrace(int64_t retrace, const DisplayedPicture& picture) override {
    KeepIfChanged(retrace, picture);
  }
  Finishing WhenFinished() const override { return Finishing::kAtLastPicture; }
  void LastPicture(int64_t retrace, const DisplayedPicture& picture) override {
    KeepIfChanged(retrace, picture);
  }
  bool Finish(bool keep) override { return keep; }
  // After a seek the log goes on from the picture where it landed.
  bool TakesSeeks() const override { return true; }
  void Seeked(int64_t, int64_t) override { pictures_ = KeptPicture(); }

 private:
  void KeepIfChanged(int64_t tick, const DisplayedPicture& shown) {
    if (!pictures_.KeepIfChanged(shown)) return;
    const DisplayedPicture& picture = pictures_.Last();
    const bool graphics = picture.mode == DisplayMode::kGraphics;
    if (graphics) {
      bytes_.assign(picture.pixels, picture.pixels + kPageBytes);
      bytes_.insert(bytes_.end(), picture.palette, picture.palette + kPaletteBytes);
    } else {
      bytes_.assign(picture.cells, picture.cells + kTextScreenBytes);
    }
    PageKeepPicture(frame_, static_cast<double>(tick),
                    static_cast<double>(RetraceStartNs(tick) / 1'000'000), graphics ? 1 : 0,
                    bytes_.data(), static_cast<int>(bytes_.size()));
    ++frame_;
  }

  int frame_ = 0;
  KeptPicture pictures_;
  std::vector<uint8_t> bytes_;
};

// Each opening: nothing told of a timeline, no seek under way.
void ForgetSeeks() {
  told_timeline.clear();
  seek_began_ms = -1;
  refusal_said = false;
}

bool OpenRealTimePage(const DisplayOptions&, std::string&) {
  ForgetSeeks();
  PageStartClock();
  run_ended = false;
  ForgetKept();
  KeepPresented(0);
  ForgetCanvas();
  DrawOnCanvas(0, true);
  return true;
}

bool OpenHeadlessPage(const DisplayOptions&, std::string&) {
  ForgetSeeks();
  ForgetCanvas();
  last_yield_ms = emscripten_get_now();
  DrawOnCanvas(0, true);
  return true;
}

// The last picture on the canvas, and the page told how the run ended.
void PageRunEnded(int exit_code) {
  run_ended = true;
  DrawOnCanvas(LastShownRetrace(), true);
  PageEnded(exit_code);
}

// Before a data file opens, the rest of the page is in place.
void PageAwaitData() {
  if (!PageRestIn()) PageWaitForRest();
}

// After the end on the real clock the page stays open until it asks for a
// new run. The last picture changes only with the blink, so the hold
// sleeps on to the next change of it; the retraces before it pass at once.
bool HoldUntil(int64_t target) {
  int64_t next = RetraceIndexAt(target);
  const BlinkPhase phase = BlinkPhaseAt(next - 1);
  for (BlinkPhase at = BlinkPhaseAt(next);
       at.characters_on == phase.characters_on && at.cursor_on == phase.cursor_on;
       at = BlinkPhaseAt(++next)) {
  }
  const int64_t left = RetraceStartNs(next) - PageNowNs();
  TakePageSeeks();
  if (SeekAsked()) return false;
  if (left <= 0) return PageRestartAsked() == 0;
  if (PageHoldFor(std::ceil(static_cast<double>(left) / 1e6)) != 0) return false;
  TakePageSeeks();
  return !SeekAsked();
}
}  // namespace

const HostModule& PageRealTimeHost() {
  static const HostModule kPage{.name = "page",
                                .has_keyboard = true,
                                .open = OpenRealTimePage,
                                .hooks = {.now_ns = PageNowNs,
                                          .sleep_until = PageSleepUntil,
                                          .pump_keys = PagePumpKeys,
                                          .present = RealTimeRetrace,
                                          .open_sound = PageOpenSoundDevice,
                                          .close_sound = PageCloseSoundDevice,
                                          .await_data = PageAwaitData},
                                .draw = KeepOrDraw,
                                .ended = PageRunEnded,
                                .hold_until = HoldUntil,
                                .seeked = Seeked,
                                .while_seeking = WhileSeeking,
                                .sound_frame_at = SoundFrameAt};
  return kPage;
}

const HostModule& PageHeadlessHost() {
  static const HostModule kPage{.name = "headless page",
                                .open = OpenHeadlessPage,
                                .hooks = {.present = HeadlessPresent, .await_data = PageAwaitData},
                                .ended = PageRunEnded,
                                .seeked = HeadlessSeeked,
                                .while_seeking = WhileSeeking};
  return kPage;
}

std::unique_ptr<Output> MakePictureLogOutput() { return std::make_unique<PictureLog>(); }

bool PageWantsPictureLog() { return PageLogsPictures() != 0; }

void PageRefusedKeys(const char* error) { PageRefused(error); }

void DrawOnCanvas(int64_t retrace, bool force) {
  TakePicture(taken);
  if (force) drawn.Forget();
  DrawPicture(taken, BlinkPhaseAt(retrace));
}

extern "C" {
// One animation frame, at its time on the run's clock: draws the picture of
// the retrace the pacing rule picks for it, and returns that retrace.
EMSCRIPTEN_KEEPALIVE double CwAnimationFrame(double clock_ms) {
  const int64_t picked = pacer.RetraceFor(static_cast<int64_t>(clock_ms * 1e6));
  if (!kept.Newest()) return static_cast<double>(picked);
  // A retrace the clock has not reached yet shows the newest there is.
  shown_retrace = std::min(picked, presented_retrace);
  DrawPicture(*kept.For(shown_retrace)->picture, BlinkPhaseAt(shown_retrace));
  return static_cast<double>(picked);
}

// The retrace the last animation frame showed.
EMSCRIPTEN_KEEPALIVE double CwShownRetrace() { return static_cast<double>(shown_retrace); }
}
