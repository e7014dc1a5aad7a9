// The window host. It runs on the program's one thread: the clock's waits
// sleep here in real time and pump the window's events; the picture is
// presented at every retrace they pass, or on vsync at the display's
// refreshes within them (host/sdl/presenter.h); the audio device pulls the
// sound on SDL's thread.
#include "host/sdl/window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "capture/screenshot.h"
#include "host/sdl/audio_device.h"
#include "host/sdl/presenter.h"
#include "host/sdl/video_driver.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/key_table.h"
#include "platform/keyboard.h"
#include "platform/picture.h"
#include "platform/runtime.h"
#include "run/seek.h"

namespace {
SdlDisplay display;
std::unique_ptr<Presenter> presenter;
std::chrono::steady_clock::time_point start_time;
bool closed = false;
bool key_seen = false;
bool screenshot_failed = false;
// The run has ended: the window holds its last picture.
bool ended = false;
std::vector<WindowPresentTime>* present_log = nullptr;
// A present is started this long before the refresh it is meant for, so
// that the blocking present never makes a wait of the intro's late.
constexpr int64_t kPresentLeadNs = 2'000'000;
// A wait with this much room before its next moment mixes music ahead for
// seeks meanwhile, up to this long before the moment.
constexpr int64_t kIdleRoomNs = 4'000'000;
constexpr int64_t kIdleMarginNs = 2'000'000;
// On the way to a moment sought, the window takes its events this often.
constexpr auto kAliveEvery = std::chrono::milliseconds(8);
// The run is paused: the clock stands still at paused_clock_ns.
bool paused = false;
int64_t paused_clock_ns = 0;
std::chrono::steady_clock::time_point alive_at;
// What the title says beside the intro's name ("paused", a seek refused).
std::string title_note;
bool refusal_told = false;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start_time)
      .count();
}

// The run's clock: real time since the window opened, less the time paused
// and moved by every seek.
int64_t RealNow() { return paused ? paused_clock_ns : SteadyNs(); }

void SetClock(int64_t clock_ns) {
  if (paused) {
    paused_clock_ns = clock_ns;
  } else {
    start_time = std::chrono::steady_clock::now() - std::chrono::nanoseconds(clock_ns);
  }
}

void ShowTitle() {
  if (!display.window) return;
  const std::string title =
      title_note.empty() ? "COPPER WALRUSES!" : "COPPER WALRUSES! (" + title_note + ")";
  Sdl().SetWindowTitle(display.window, title.c_str());
}

bool OnVsync() { return presenter && presenter->OnVsync(); }

void TakeScreenshot() {
  ScreenshotNames names;
  std::error_code status;
  const std::string folder = std::filesystem::current_path(status).string();
  std::string error;
  // Standard output is for the text the program leaves behind.
  if (SaveScreenshot(folder.empty() ? "." : folder, LastShownRetrace(), names, error)) {
    std::fprintf(stderr, "screenshot: %s\nscreenshot: %s\n", names.display.c_str(),
                 names.view.c_str());
  } else {
    std::fprintf(stderr, "copper-walruses: %s\n", error.c_str());
    screenshot_failed = true;
  }
}

// P: the clock stands still, the audio device rests, the title says so.
void TogglePause() {
  if (ended) return;
  if (!paused) {
    paused_clock_ns = RealNow();
    paused = true;
  } else {
    paused = false;
    SetClock(paused_clock_ns);
    if (presenter) presenter->ClockJumped();
  }
  PauseSdlAudio(paused);
  title_note = paused ? "paused" : "";
  ShowTitle();
}

// A seeking key: true when the seek is on its way. Refused after the
// prompts, the title says why, and standard error once.
bool Seek(HostAction action) {
  SeekReply reply;
  switch (action) {
    case kHostSeekBack: reply = SeekBy(-5); break;
    case kHostSeekOn: reply = SeekBy(5); break;
    case kHostScenePrevious: reply = SeekToScene(-1); break;
    case kHostSceneNext: reply = SeekToScene(1); break;
    default: reply = SeekToStart(); break;
  }
  if (reply.taken || reply.in_prompts) return reply.taken;
  if (!refusal_told) std::fprintf(stderr, "copper-walruses: %s\n", reply.why.c_str());
  refusal_told = true;
  title_note = reply.why;
  ShowTitle();
  return false;
}

void OnKeyDown(const SDL_KeyboardEvent& key) {
  // SDL's scancodes are the keys' USB usage ids.
  const KeyModifiers held{.alt = (key.keysym.mod & KMOD_ALT) != 0,
                          .ctrl = (key.keysym.mod & KMOD_CTRL) != 0,
                          .meta = (key.keysym.mod & KMOD_GUI) != 0,
                          .num_lock = (key.keysym.mod & KMOD_NUM) != 0};
  const uint16_t usage = static_cast<uint16_t>(key.keysym.scancode);
  constexpr unsigned kActions =
      kHostToggleFullscreen | kHostScreenshot | kHostPause | kHostSeekKeys;
  HostKey host_key = TranslateUsbKey(usage, held, kActions);
  // A seeking key that cannot seek now (the prompts' arrows) types as it
  // would on a host without seeking.
  if (host_key.kind == HostKey::kAction && (host_key.action & kHostSeekKeys) &&
      !Seek(host_key.action)) {
    host_key = TranslateUsbKey(usage, held, kActions & ~kHostSeekKeys);
  }
  switch (host_key.kind) {
    // The host's own keys never reach the intro.
    case HostKey::kAction:
      if (key.repeat) return;
      if (host_key.action == kHostToggleFullscreen) ToggleFullscreen(display);
      if (host_key.action == kHostScreenshot) TakeScreenshot();
      if (host_key.action == kHostPause) TogglePause();
      return;
    case HostKey::kModifier: return;
    case HostKey::kNothing: key_seen = true; return;
    case HostKey::kType:
      key_seen = true;
      PostKeyPress(host_key.press);
      return;
  }
}

void HandleEvent(const SDL_Event& event) {
  if (event.type == SDL_QUIT) {
    // Closed before the end, it asks the run for its end, as a signal does.
    if (!closed && !ended) RequestProgramEnd(0, "closing the window");
    closed = true;
  }
  if (event.type == SDL_KEYDOWN) OnKeyDown(event.key);
  if (!presenter) return;
  // The window's content was lost or changed its size: show it again.
  if (event.type == SDL_WINDOWEVENT) {
    switch (event.window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_RESIZED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED: presenter->ShowAgain(); break;
      default: break;
    }
  }
  // A renderer that lost its textures needs the picture drawn anew.
  if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
    presenter->TexturesLost();
  }
}

void PollWindowEvents() {
  SDL_Event event;
  while (Sdl().PollEvent(&event)) {
    HandleEvent(event);
  }
}

// Waits until the moment, or until an event comes (it is handled, and the
// wait returns early so that the caller can pump and decide again). Sleeps
// in SDL's event wait to shortly before the moment, then to just before
// it, and waits out the last tenth of a millisecond or so by the clock;
// roughly, to the next whole millisecond in SDL's event wait alone.
void WaitUntil(int64_t moment, bool precisely = true) {
  for (;;) {
    const int64_t left = moment - RealNow();
    if (left <= 0) return;
    if (!precisely) {
      SDL_Event event;
      if (Sdl().WaitEventTimeout(&event, static_cast<int>((left + 999'999) / 1'000'000))) {
        HandleEvent(event);
        return;
      }
    } else if (left > 2'500'000) {
      SDL_Event event;
      if (Sdl().WaitEventTimeout(&event, static_cast<int>((left - 1'500'000) / 1'000'000))) {
        HandleEvent(event);
        return;
      }
    } else if (left > 300'000) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(left - 200'000));
    } else {
      std::this_thread::yield();
    }
  }
}

// At every retrace, late or not: on vsync its picture is kept.
void OnRetrace(int64_t retrace) {
  if (OnVsync() && !ended) presenter->KeepRetrace(retrace);
}

// The run's draw, unless the clock is late: by the clock, the retrace's
// picture now; on vsync the refreshes show them, but after the end, when no
// wait of the intro's can be made late, each picture at once.
void OnDraw(int64_t retrace) {
  if (presenter && (!OnVsync() || ended)) presenter->PresentNow(retrace);
}

// The intro polls the keyboard: a present may take until the refresh.
void OnPumpKeys() {
  PollWindowEvents();
  if (!OnVsync() || !presenter->PresentWanted()) return;
  const int64_t now = RealNow();
  const int64_t refresh = presenter->NextRefresh(now);
  if (!presenter->Decided(refresh) && (refresh < 0 || now >= refresh - kPresentLeadNs)) {
    presenter->PresentAtRefresh(refresh, -1);
  }
}

// While paused: the events, and the picture shown when the window or a seek
// asks for it, until the run goes on (or a seek or the end is asked for).
void WaitWhilePaused() {
  while (paused && !closed && !SeekAsked() && !ProgramEndRequested()) {
    if (presenter) {
      if (presenter->OnVsync() && presenter->PresentWanted()) presenter->PresentNewestKept();
      presenter->ShowAgainIfAsked(LastShownRetrace());
    }
    SDL_Event event;
    if (Sdl().WaitEventTimeout(&event, 100)) HandleEvent(event);
    PollWindowEvents();
  }
}

void RealSleepUntil(int64_t target) {
  for (;;) {
    PollWindowEvents();
    WaitWhilePaused();
    // A seek breaks the wait off: the intro starts again.
    if (SeekAsked()) return;
    const int64_t now = RealNow();
    if (now >= target) return;
    int64_t wake = target;
    if (OnVsync() && presenter->PresentWanted()) {
      const int64_t refresh = presenter->NextRefresh(now);
      if (refresh >= 0 && presenter->Decided(refresh)) {
        // Decided already, with nothing to present: from the refresh on.
        wake = std::min(target, refresh + 1);
      } else if (refresh >= 0 && refresh <= target) {
        if (now >= refresh - kPresentLeadNs) {
          presenter->PresentAtRefresh(refresh, target);
          continue;
        }
        wake = refresh - kPresentLeadNs;
      } else if (refresh < 0 && target - now > display.refresh_ns + kPresentLeadNs) {
        // Nothing presented yet: a wait longer than a refresh has room for one.
        presenter->PresentAtRefresh(refresh, target);
        continue;
      }
    }
    if (wake - now > kIdleRoomNs) UseIdleTime(wake - kIdleMarginNs);
    WaitUntil(wake);
  }
}

// On the way to a moment sought: now and then the events (a newer seek, the
// window's close) and the picture shown again when the window asks.
void WhileSeeking() {
  const auto now = std::chrono::steady_clock::now();
  if (now - alive_at < kAliveEvery) return;
  alive_at = now;
  PollWindowEvents();
  if (presenter) presenter->ShowAgainIfAsked(LastShownRetrace());
}

// The seek has landed: the clock reads clock_ns from here, and a window held
// on the last picture runs again.
void Seeked(int64_t, int64_t clock_ns) {
  SetClock(clock_ns);
  ended = false;
  key_seen = false;
  if (presenter) presenter->ClockJumped();
  if (title_note != "paused" && !title_note.empty()) {
    title_note.clear();
    ShowTitle();
  }
}

void CloseSdlWindow() {
  presenter.reset();
  CloseSdlDisplay(display);
}

bool OpenSdlWindow(const DisplayOptions& options, std::string& error) {
  closed = false;
  key_seen = false;
  screenshot_failed = false;
  ended = false;
  paused = false;
  title_note.clear();
  refusal_told = false;
  if (!OpenSdlDisplay(options, display, error)) return false;
  presenter = std::make_unique<Presenter>(display, RealNow);
  presenter->SetLog(present_log);
  start_time = std::chrono::steady_clock::now();
  if (presenter->OnVsync()) {
    presenter->KeepRetrace(0);
    presenter->PresentAtRefresh(-1, -1);
  } else {
    presenter->PresentNow(0);
  }
  return true;
}

// From the end on, a key closes the window, and pictures are drawn at once;
// on a software GL with SDL's software renderer, as the picture only blinks.
void OnEnded(int) {
  key_seen = false;
  ended = true;
  if (paused) TogglePause();
  if (presenter && ChangeToSoftwareRenderer(display)) presenter->TexturesLost();
}

// Between two held pictures: nothing changes any more but what blinks in
// the text mode. A retrace at which the blink cannot change draws what is
// up, so it passes at once, and the window sleeps from one blink to the
// next, in graphics too; an event wakes it (to show the texture again, or
// to end on a key or the window's close), but the held retrace never comes
// before its start.
bool HoldUntil(int64_t target) {
  const bool blinks = BlinkMayChangeAt(RetraceIndexAt(target));
  for (;;) {
    if (!display.window || closed || key_seen || SeekAsked()) return false;
    if (!blinks) return true;
    PollWindowEvents();
    if (closed || key_seen || SeekAsked()) return false;
    if (presenter) presenter->ShowAgainIfAsked(LastShownRetrace());
    if (RealNow() >= target) return true;
    WaitUntil(target, false);
  }
}
}  // namespace

const HostModule& WindowHost() {
  static const HostModule kWindow{.name = "window",
                                  .has_keyboard = true,
                                  .open = OpenSdlWindow,
                                  .hooks = {.now_ns = RealNow,
                                            .sleep_until = RealSleepUntil,
                                            .pump_keys = OnPumpKeys,
                                            .present = OnRetrace,
                                            .open_sound = OpenSdlAudio,
                                            .close_sound = CloseSdlAudio},
                                  .draw = OnDraw,
                                  .ended = OnEnded,
                                  .hold_until = HoldUntil,
                                  .close = CloseSdlWindow,
                                  .failed = ScreenshotFailed,
                                  .seeked = Seeked,
                                  .while_seeking = WhileSeeking};
  return kWindow;
}

bool OpenWindow(const WindowOptions& options, std::string& error) {
  return OpenHost(WindowHost(), options, error);
}

void CloseWindow() { CloseHost(); }

WindowPresentCounts WindowPresents() {
  return presenter ? presenter->Counts() : WindowPresentCounts{};
}
bool WindowPresentsOnVsync() { return OnVsync(); }
void SetWindowPresentLog(std::vector<WindowPresentTime>* log) {
  present_log = log;
  if (presenter) presenter->SetLog(log);
}
bool ScreenshotFailed() { return screenshot_failed; }

bool WindowFullscreen() {
  return display.window && (Sdl().GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN);
}

std::string WindowTitle() { return display.window ? Sdl().GetWindowTitle(display.window) : ""; }
