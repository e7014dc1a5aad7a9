// The window host. It runs on the program's one thread: the clock's waits
// sleep here in real time, pump the window's events and present the
// picture at every retrace they pass; the audio device pulls the sound on
// SDL's thread.
#include "host/sdl/window.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "capture/screenshot.h"
#include "host/sdl/audio_device.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/picture.h"
#include "platform/runtime.h"

namespace {
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* graphics_texture = nullptr;
SDL_Texture* text_texture = nullptr;
std::chrono::steady_clock::time_point start_time;
DisplayedPicture shown;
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
  const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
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
  const SDL_Keycode code = key.keysym.sym;
  const bool alt = key.keysym.mod & KMOD_ALT;
  const bool ctrl = key.keysym.mod & KMOD_CTRL;
  // The host's own keys never reach the intro.
  if (alt && (code == SDLK_RETURN || code == SDLK_KP_ENTER)) {
    if (!key.repeat) ToggleFullscreen();
    return;
  }
  if (ctrl && code == SDLK_F5) {
    if (!key.repeat) TakeScreenshot();
    return;
  }
  switch (code) {
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LGUI:
    case SDLK_RGUI: return;
    default: break;
  }
  key_seen = true;
  switch (code) {
    case SDLK_UP: PostKeyPress({0, 72}); return;
    case SDLK_DOWN: PostKeyPress({0, 80}); return;
    case SDLK_LEFT: PostKeyPress({0, 75}); return;
    case SDLK_RIGHT: PostKeyPress({0, 77}); return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: PostKeyPress({13, 0}); return;
    case SDLK_ESCAPE: PostKeyPress({27, 0}); return;
    case SDLK_SPACE: PostKeyPress({32, 0}); return;
    default: break;
  }
  if ((code >= SDLK_a && code <= SDLK_z) || (code >= SDLK_0 && code <= SDLK_9)) {
    PostKeyPress({static_cast<uint8_t>(code), 0});
  }
}

void PollWindowEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) closed = true;
    if (event.type == SDL_KEYDOWN) OnKeyDown(event.key);
  }
}

void PumpEvents() {
  PollWindowEvents();
  // Closing the window, or a signal, ends the program through the common
  // exit path.
  if (closed) EndProgram(0);
  if (const int code = RequestedProgramEnd()) EndProgram(code);
}

void Present(int64_t retrace) {
  TakePicture(shown);
  RenderPictureArgb(shown, BlinkPhaseAt(retrace), pixels.data());
  SDL_Texture* texture = shown.mode == DisplayMode::kGraphics ? graphics_texture : text_texture;
  SDL_UpdateTexture(texture, nullptr, pixels.data(), PictureWidth(shown) * 4);
  // The picture fills the largest 4:3 area of the window, with black bars.
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  SDL_Rect area{0, 0, width, height};
  if (width * 3 > height * 4) {
    area.w = height * 4 / 3;
    area.x = (width - area.w) / 2;
  } else {
    area.h = width * 3 / 4;
    area.y = (height - area.h) / 2;
  }
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, &area);
  SDL_RenderPresent(renderer);
}

void OnRetrace(int64_t retrace) {
  // A late clock skips pictures rather than falling further behind.
  if (RealNow() >= RetraceStartNs(retrace + 1)) return;
  Present(retrace);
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
    if (SDL_strcasecmp(driver, visible) == 0) return true;
  }
  return false;
}

// The video driver SDL would choose, among those that show a person
// something; a driver named in SDL_VIDEODRIVER is taken as it is.
bool InitVideo(std::string& error) {
  constexpr Uint32 kSystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
  if (Set("SDL_VIDEODRIVER")) {
    if (SDL_InitSubSystem(kSystems) == 0) return true;
    error = SDL_GetError();
    return false;
  }
  std::string tried;
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY"))
    tried = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  error = tried.empty() ? "no driver of SDL's shows a picture here" : tried;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* driver = SDL_GetVideoDriver(i);
    if (!driver || !ShowsAPerson(driver)) continue;
    // Without their variables these would only fail, and say so on stderr.
    if (SDL_strcasecmp(driver, "x11") == 0 && !Set("DISPLAY")) continue;
    if (SDL_strcasecmp(driver, "wayland") == 0 && !Set("WAYLAND_DISPLAY")) continue;
    // Over an empty SDL_VIDEODRIVER too, which SDL would take as "any".
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(kSystems) == 0) return true;
    error = (tried.empty() ? "" : tried + "; ") + SDL_GetError();
  }
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  return false;
}
}  // namespace

bool OpenWindow(const WindowOptions& options, std::string& error) {
  // SIGINT and SIGTERM are the program's own to handle.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!InitVideo(error)) return false;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const int scale = options.scale < 1 ? 1 : options.scale;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window = SDL_CreateWindow("COPPER WALRUSES!", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            320 * scale, 240 * scale, flags);
  if (window) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer && window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!window || !renderer) {
    error = SDL_GetError();
    CloseWindow();
    return false;
  }
  graphics_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  text_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   kTextPixelWidth, kTextPixelHeight);
  pixels.assign(kTextPixelWidth * kTextPixelHeight, 0);
  start_time = std::chrono::steady_clock::now();
  Host host;
  host.now_ns = RealNow;
  host.sleep_until = RealSleepUntil;
  host.pump_keys = PumpEvents;
  host.present = OnRetrace;
  host.open_sound = OpenSdlAudio;
  host.close_sound = CloseSdlAudio;
  InstallHost(host);
  Present(0);
  return true;
}

void HoldLastPicture() {
  if (!window || closed) return;
  key_seen = false;
  int64_t retrace = LastShownRetrace();
  while (!closed && !key_seen && RequestedProgramEnd() == 0) {
    PollWindowEvents();
    ++retrace;
    const int64_t left = RetraceStartNs(retrace) - RealNow();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    Present(retrace);
  }
}

bool ScreenshotFailed() { return screenshot_failed; }

void CloseWindow() {
  if (text_texture) SDL_DestroyTexture(text_texture);
  if (graphics_texture) SDL_DestroyTexture(graphics_texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  text_texture = graphics_texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}
