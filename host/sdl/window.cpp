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

int64_t RealNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start_time)
      .count();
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

void OnKeyDown(const SDL_KeyboardEvent& key) {
  // SDL's scancodes are the keys' USB usage ids.
  const KeyModifiers held{.alt = (key.keysym.mod & KMOD_ALT) != 0,
                          .ctrl = (key.keysym.mod & KMOD_CTRL) != 0,
                          .meta = (key.keysym.mod & KMOD_GUI) != 0,
                          .num_lock = (key.keysym.mod & KMOD_NUM) != 0};
  const HostKey host_key = TranslateUsbKey(static_cast<uint16_t>(key.keysym.scancode), held,
                                           kHostToggleFullscreen | kHostScreenshot);
  switch (host_key.kind) {
    // The host's own keys never reach the intro.
    case HostKey::kAction:
      if (key.repeat) return;
      if (host_key.action == kHostToggleFullscreen) ToggleFullscreen(display);
      if (host_key.action == kHostScreenshot) TakeScreenshot();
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

void RealSleepUntil(int64_t target) {
  for (;;) {
    PollWindowEvents();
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
    WaitUntil(wake);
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
    if (!display.window || closed || key_seen) return false;
    if (!blinks) return true;
    PollWindowEvents();
    if (closed || key_seen) return false;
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
                                  .failed = ScreenshotFailed};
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
