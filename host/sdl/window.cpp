// The window host. It runs on the program's one thread: the clock's waits
// sleep here in real time, pump the window's events and present the
// picture at every retrace they pass; the audio device pulls the sound on
// SDL's thread.
#include "host/sdl/window.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "capture/screenshot.h"
#include "host/sdl/audio_device.h"
#include "host/sdl/held_stderr.h"
#include "host/sdl/sdl_library.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/key_table.h"
#include "platform/keyboard.h"
#include "platform/picture.h"
#include "platform/runtime.h"

namespace {
bool video_started = false;
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* graphics_texture = nullptr;
SDL_Texture* text_texture = nullptr;
std::chrono::steady_clock::time_point start_time;
// The picture in the window's texture, with the phase it was drawn in.
ShownPicture shown;
// The window lost or resized its content: show the texture again.
bool show_again = false;
WindowPresentCounts present_counts;
std::vector<uint32_t> pixels;
bool closed = false;
bool key_seen = false;
bool screenshot_failed = false;

int64_t RealNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start_time)
      .count();
}

void ToggleFullscreen() {
  const bool full = Sdl().GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  Sdl().SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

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
      if (host_key.action == kHostToggleFullscreen) ToggleFullscreen();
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

void PollWindowEvents() {
  SDL_Event event;
  while (Sdl().PollEvent(&event)) {
    if (event.type == SDL_QUIT) closed = true;
    if (event.type == SDL_KEYDOWN) OnKeyDown(event.key);
    if (event.type == SDL_WINDOWEVENT) show_again = true;
    // A renderer that lost its textures needs the picture drawn anew.
    if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
      shown.Forget();
    }
  }
}

void PumpEvents() {
  PollWindowEvents();
  // Closing the window ends the program through the common exit path.
  if (closed) EndProgram(0);
}

void ShowTexture() {
  const bool graphics = shown.Picture().mode == DisplayMode::kGraphics;
  SDL_Texture* texture = graphics ? graphics_texture : text_texture;
  // The picture fills the largest 4:3 area of the window, with black bars.
  int width = 0, height = 0;
  Sdl().GetRendererOutputSize(renderer, &width, &height);
  SDL_Rect area{0, 0, width, height};
  if (width * 3 > height * 4) {
    area.w = height * 4 / 3;
    area.x = (width - area.w) / 2;
  } else {
    area.h = width * 3 / 4;
    area.y = (height - area.h) / 2;
  }
  Sdl().SetRenderDrawColor(renderer, 0, 0, 0, 255);
  Sdl().RenderClear(renderer);
  Sdl().RenderCopy(renderer, texture, nullptr, &area);
  Sdl().RenderPresent(renderer);
  show_again = false;
  ++present_counts.shown;
}

// Draws the retrace's picture only when it differs from the one shown: a
// text screen is drawn again when its cells, its cursor or the blink phase
// change, a graphics picture when its pixels or palette do.
void Present(int64_t retrace) {
  if (!shown.TakeIfDrawnDifferently(retrace)) {
    if (show_again) ShowTexture();
    return;
  }
  const DisplayedPicture& picture = shown.Picture();
  RenderPictureArgb(picture, shown.Phase(), pixels.data());
  SDL_Texture* texture = picture.mode == DisplayMode::kGraphics ? graphics_texture : text_texture;
  Sdl().UpdateTexture(texture, nullptr, pixels.data(), PictureWidth(picture) * 4);
  ++present_counts.drawn;
  ShowTexture();
}

void RealSleepUntil(int64_t target) {
  for (;;) {
    PumpEvents();
    const int64_t left = target - RealNow();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(left < 2'000'000 ? left : 2'000'000));
  }
}

bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// SDL's drivers that show their window (or the screen) to a person; its
// "offscreen", "dummy" and "evdev" drivers show nothing to anyone.
bool ShowsAPerson(const char* driver) {
  for (const char* visible :
       {"x11", "wayland", "KMSDRM", "KMSDRM_LEGACY", "RPI", "vivante", "directfb"}) {
    if (strcasecmp(driver, visible) == 0) return true;
  }
  return false;
}

// Starts SDL's video; false with why not. A driver, or a display library
// under it, that writes its failure to standard error itself has it in
// the program's one line instead; what a driver that starts says goes on.
bool StartVideo(std::string& why) {
  HeldStderr held;
  const bool started = Sdl().InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  const std::string said = held.Release();
  if (started) {
    std::fputs(said.c_str(), stderr);
    return true;
  }
  why = Sdl().GetError();
  if (const std::string line = HeldStderr::OneLine(said); !line.empty()) {
    why += (why.empty() ? "" : ": ") + line;
  }
  return false;
}

// The video driver SDL would choose, among those that show a person
// something; a driver named in SDL_VIDEODRIVER is taken as it is.
bool InitVideo(std::string& error) {
  if (Set("SDL_VIDEODRIVER")) return StartVideo(error);
  std::string tried;
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY"))
    tried = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  error = tried.empty() ? "no driver of SDL's shows a picture here" : tried;
  for (int i = 0; i < Sdl().GetNumVideoDrivers(); ++i) {
    const char* driver = Sdl().GetVideoDriver(i);
    if (!driver || !ShowsAPerson(driver)) continue;
    // Without their variables these would only fail, and say so on stderr.
    if (strcasecmp(driver, "x11") == 0 && !Set("DISPLAY")) continue;
    if (strcasecmp(driver, "wayland") == 0 && !Set("WAYLAND_DISPLAY")) continue;
    // Over an empty SDL_VIDEODRIVER too, which SDL would take as "any".
    Sdl().SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    std::string why;
    if (StartVideo(why)) return true;
    tried += (tried.empty() ? "" : "; ") + std::string(driver) + ": " + why;
    error = tried;
  }
  Sdl().ResetHint(SDL_HINT_VIDEODRIVER);
  return false;
}

void CloseSdlWindow();

// No display a person can see: the run ends, naming the way without one.
bool NoDisplay(std::string& error) {
  error = "no display could be opened (" + error + "); use --headless to run without a window";
  return false;
}

bool OpenSdlWindow(const DisplayOptions& options, std::string& error) {
  closed = false;
  key_seen = false;
  screenshot_failed = false;
  if (!LoadSdl(error)) return NoDisplay(error);
  // SIGINT and SIGTERM are the program's own to handle.
  Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!InitVideo(error)) return NoDisplay(error);
  video_started = true;
  Sdl().SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const int scale = options.scale < 1 ? 1 : options.scale;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window = Sdl().CreateWindow("COPPER WALRUSES!", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              320 * scale, 240 * scale, flags);
  if (window) renderer = Sdl().CreateRenderer(window, -1, 0);
  if (!renderer && window) renderer = Sdl().CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!window || !renderer) {
    error = Sdl().GetError();
    CloseSdlWindow();
    return NoDisplay(error);
  }
  graphics_texture = Sdl().CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  text_texture =
      Sdl().CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          kTextPixelWidth, kTextPixelHeight);
  pixels.assign(kTextPixelWidth * kTextPixelHeight, 0);
  shown.Forget();
  show_again = false;
  present_counts = {};
  start_time = std::chrono::steady_clock::now();
  Present(0);
  return true;
}

// From the end on, a key closes the window.
void OnEnded(int) { key_seen = false; }

bool HoldUntil(int64_t target) {
  if (!window || closed || key_seen) return false;
  PollWindowEvents();
  const int64_t left = target - RealNow();
  if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
  return true;
}

void CloseSdlWindow() {
  if (text_texture) Sdl().DestroyTexture(text_texture);
  if (graphics_texture) Sdl().DestroyTexture(graphics_texture);
  if (renderer) Sdl().DestroyRenderer(renderer);
  if (window) Sdl().DestroyWindow(window);
  text_texture = graphics_texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  if (video_started) Sdl().QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  video_started = false;
}
}  // namespace

const HostModule& WindowHost() {
  static const HostModule kWindow{.name = "window",
                                  .has_keyboard = true,
                                  .open = OpenSdlWindow,
                                  .hooks = {.now_ns = RealNow,
                                            .sleep_until = RealSleepUntil,
                                            .pump_keys = PumpEvents,
                                            .open_sound = OpenSdlAudio,
                                            .close_sound = CloseSdlAudio},
                                  .draw = Present,
                                  .ended = OnEnded,
                                  .hold_until = HoldUntil,
                                  .close = CloseSdlWindow,
                                  .ended_by_viewer = [] { return closed; },
                                  .failed = ScreenshotFailed};
  return kWindow;
}

bool OpenWindow(const WindowOptions& options, std::string& error) {
  return OpenHost(WindowHost(), options, error);
}

void CloseWindow() { CloseHost(); }

WindowPresentCounts WindowPresents() { return present_counts; }
bool ScreenshotFailed() { return screenshot_failed; }
bool WindowFullscreen() {
  return window && (Sdl().GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
}
