// The web page's host. The intro runs on the browser's one thread: its waits
// hand control back to the browser (Asyncify) until their moment comes, and
// everything the page does meanwhile (keys, the worklet's reports) waits in
// the page until the next wait calls for it, so nothing calls into the
// machine from outside.
#include "host/web/page_host.h"

#include <emscripten.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/picture.h"
#include "platform/sound_stream.h"
#include "platform/vga.h"

// The page's side (host/web/page/page.js, Module.page); each copies what it
// is handed before it returns.
// clang-format off
EM_JS(void, PageDraw, (const uint32_t* rgba, int width, int height), {
  Module.page.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(int, PageTakeKey, (), { return Module.page.takeKey(); });
EM_JS(int, PageOpenSound, (), { return Module.page.openSound() ? 1 : 0; });
EM_JS(int, PageSoundQueued, (), { return Module.page.soundQueued(); });
EM_JS(void, PagePlaySound, (const int16_t* frames, int count), {
  Module.page.playSound(HEAP16.subarray(frames >> 1, (frames >> 1) + count * 2));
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
// Hands control to the browser for its pending work only, not for a timer.
EM_ASYNC_JS(void, PageYieldNow, (), { await Module.page.yieldNow(); });
// clang-format on

namespace {
// The worklet is kept 100 ms ahead, which rides out a slow frame.
constexpr int kSoundAheadFrames = kOutputRateHz / 10;
// Timers that follow each other wait at least 4 ms; a sleep ends about a
// millisecond early and yields from there.
constexpr int64_t kTimerFloorNs = 4'000'000;
constexpr int64_t kTimerMarginNs = 1'000'000;
// The headless page lets the browser draw about 30 times a second.
constexpr double kHeadlessYieldMs = 33;

double start_ms = 0;
bool sound_open = false;
std::vector<int16_t> sound_block;

// The picture on the canvas.
ShownPicture canvas;
std::vector<uint32_t> canvas_pixels(kTextPixelWidth* kTextPixelHeight);
double last_yield_ms = 0;

int64_t PageNowNs() { return static_cast<int64_t>((emscripten_get_now() - start_ms) * 1e6); }

// Mixes what the worklet lacks of its lead; this is the device's pull.
void FeedSound() {
  if (!sound_open) return;
  const int wanted = kSoundAheadFrames - PageSoundQueued();
  if (wanted <= 0) return;
  sound_block.resize(static_cast<size_t>(wanted) * kOutputChannels);
  MixSoundFrames(sound_block.data(), wanted);
  PagePlaySound(sound_block.data(), wanted);
}

void PageSleepUntil(int64_t target) {
  // The browser's timers come late, and never sooner than 4 ms when they
  // follow each other: a long wait sleeps to about a millisecond before its
  // end and yields from there, so that delays in a row do not add up; a
  // short one (a key poll) just sleeps.
  const bool long_wait = target - PageNowNs() >= kTimerFloorNs;
  for (;;) {
    FeedSound();
    const int64_t left = target - PageNowNs();
    if (left <= 0) return;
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
  FeedSound();
}

void DrawChanged(int64_t retrace) { DrawOnCanvas(retrace, false); }

bool PageOpenSoundDevice() {
  sound_open = PageOpenSound() != 0;
  if (sound_open) FeedSound();
  return sound_open;
}

void PageCloseSoundDevice() {
  sound_open = false;
  PageCloseSound();
}

void HeadlessPresent(int64_t retrace) {
  PageStatus(static_cast<double>(retrace), static_cast<double>(SoundFramesWritten()));
  const double now = emscripten_get_now();
  if (now - last_yield_ms < kHeadlessYieldMs) return;
  DrawOnCanvas(retrace, false);
  emscripten_sleep(0);
  last_yield_ms = emscripten_get_now();
}

// The headless page's log, a picture each time what is shown changes.
class PictureLog : public Output {
 public:
  // Retrace 0, at the start of the program, shows the start-up screen.
  bool Start(std::string&) override {
    KeepIfChanged(LastShownRetrace());
    return true;
  }
  void Retrace(int64_t retrace) override { KeepIfChanged(retrace); }
  Finishing WhenFinished() const override { return Finishing::kAtLastPicture; }
  // No retrace follows the end: the picture is stamped with the next one.
  bool Finish(bool keep) override {
    if (keep) KeepIfChanged(LastShownRetrace() + 1);
    return keep;
  }

 private:
  void KeepIfChanged(int64_t tick) {
    if (!pictures_.TakeIfChanged()) return;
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

bool OpenRealTimePage(const DisplayOptions&, std::string&) {
  start_ms = emscripten_get_now();
  canvas.Forget();
  DrawOnCanvas(0, true);
  return true;
}

bool OpenHeadlessPage(const DisplayOptions&, std::string&) {
  canvas.Forget();
  last_yield_ms = emscripten_get_now();
  DrawOnCanvas(0, true);
  return true;
}

// The last picture on the canvas, and the page told how the run ended.
void PageRunEnded(int exit_code) {
  DrawOnCanvas(LastShownRetrace(), true);
  PageEnded(exit_code);
}

// After the end on the real clock the page stays open: the hold never ends.
bool HoldUntil(int64_t target) {
  const int64_t left = target - PageNowNs();
  if (left > 0) emscripten_sleep(static_cast<unsigned>(std::ceil(static_cast<double>(left) / 1e6)));
  return true;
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
                                          .close_sound = PageCloseSoundDevice},
                                .draw = DrawChanged,
                                .ended = PageRunEnded,
                                .hold_until = HoldUntil};
  return kPage;
}

const HostModule& PageHeadlessHost() {
  static const HostModule kPage{.name = "headless page",
                                .open = OpenHeadlessPage,
                                .hooks = {.present = HeadlessPresent},
                                .ended = PageRunEnded};
  return kPage;
}

std::unique_ptr<Output> MakePictureLogOutput() { return std::make_unique<PictureLog>(); }

bool PageWantsPictureLog() { return PageLogsPictures() != 0; }

void DrawOnCanvas(int64_t retrace, bool force) {
  if (!canvas.TakeIfDrawnDifferently(retrace) && !force) return;
  const DisplayedPicture& picture = canvas.Picture();
  RenderPictureArgb(picture, canvas.Phase(), canvas_pixels.data());
  // 0xAARRGGBB words become the canvas's R, G, B, A bytes.
  const int count = PictureWidth(picture) * PictureHeight(picture);
  for (int i = 0; i < count; ++i) {
    const uint32_t argb = canvas_pixels[i];
    canvas_pixels[i] = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
  }
  PageDraw(canvas_pixels.data(), PictureWidth(picture), PictureHeight(picture));
}
