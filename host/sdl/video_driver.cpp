// The window's video driver, window and renderer: a driver that shows a
// person the picture, the window at its size or in full screen, a renderer
// that presents on vsync where it can, and its textures.
#include "host/sdl/video_driver.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/sdl/held_stderr.h"
#include "host/sdl/window_icon.h"
#include "platform/picture.h"

namespace {
bool video_started = false;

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

// In full screen at a refresh rate asked for: the display's mode of that
// rate (SDL counts whole hertz) with the most pixels; false when it has none.
bool FindModeAt(SDL_Window* window, int refresh_hz, SDL_DisplayMode& found) {
  const int display = Sdl().GetWindowDisplayIndex(window);
  bool have = false;
  for (int i = 0; display >= 0 && i < Sdl().GetNumDisplayModes(display); ++i) {
    SDL_DisplayMode mode;
    if (Sdl().GetDisplayMode(display, i, &mode) != 0 || mode.refresh_rate != refresh_hz) continue;
    if (!have || mode.w * mode.h > found.w * found.h) found = mode;
    have = true;
  }
  return have;
}

// No display a person can see: the run ends with the reason.
bool NoDisplay(const std::string& why, std::string& error) {
  error = "no display could be opened (" + why + ")";
  return false;
}

void CreateTextures(SdlDisplay& display) {
  display.graphics_texture =
      Sdl().CreateTexture(display.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          kScreenWidth, kScreenHeight);
  display.text_texture =
      Sdl().CreateTexture(display.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          kTextPixelWidth, kTextPixelHeight);
  // The pictures are opaque: copied, not blended over what was there.
  for (SDL_Texture* texture : {display.graphics_texture, display.text_texture}) {
    if (texture) Sdl().SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  }
}

void DestroyTextures(SdlDisplay& display) {
  if (display.text_texture) Sdl().DestroyTexture(display.text_texture);
  if (display.graphics_texture) Sdl().DestroyTexture(display.graphics_texture);
  display.text_texture = display.graphics_texture = nullptr;
}

// Whether the renderer is GL drawn by a rasterizer on the processor (Mesa's
// llvmpipe, softpipe or swrast): every present then wakes its threads to
// fill the whole window, many times what SDL's own software renderer costs.
// Its context is current right after the renderer is made.
bool RendererIsSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (Sdl().GetRendererInfo(renderer, &info) != 0 || !info.name ||
      std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  using GetString = const unsigned char* (*)(unsigned);
  const auto get_string = reinterpret_cast<GetString>(Sdl().GL_GetProcAddress("glGetString"));
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto* name = get_string ? reinterpret_cast<const char*>(get_string(kGlRenderer)) : nullptr;
  if (!name) return false;
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (std::strstr(name, software)) return true;
  }
  return false;
}
}  // namespace

bool OpenSdlDisplay(const DisplayOptions& options, SdlDisplay& display, std::string& error) {
  display = SdlDisplay{};
  std::string why;
  if (!LoadSdl(why)) return NoDisplay(why, error);
  // SIGINT and SIGTERM are the program's own to handle.
  Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!InitVideo(why)) return NoDisplay(why, error);
  video_started = true;
  Sdl().SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const int scale = options.scale < 1 ? 1 : options.scale;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  SDL_Window* window = Sdl().CreateWindow("COPPER WALRUSES!", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale, flags);
  display.window = window;
  if (window) SetWindowIcon(window);
  if (window && options.refresh_hz > 0) {
    SDL_DisplayMode mode;
    if (FindModeAt(window, options.refresh_hz, mode) &&
        Sdl().SetWindowDisplayMode(window, &mode) == 0) {
      display.full_screen_flag = SDL_WINDOW_FULLSCREEN;
    } else {
      std::fprintf(stderr,
                   "copper-walruses: the display has no %d Hz mode; full screen keeps the "
                   "desktop's\n",
                   options.refresh_hz);
    }
  }
  if (window && options.fullscreen) Sdl().SetWindowFullscreen(window, display.full_screen_flag);
  SDL_Renderer*& renderer = display.renderer;
  if (window && options.vsync) {
    renderer = Sdl().CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  }
  if (!renderer && window) renderer = Sdl().CreateRenderer(window, -1, 0);
  if (!renderer && window) renderer = Sdl().CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!window || !renderer) {
    why = Sdl().GetError();
    CloseSdlDisplay(display);
    return NoDisplay(why, error);
  }
  SDL_RendererInfo info{};
  display.vsync = options.vsync && Sdl().GetRendererInfo(renderer, &info) == 0 &&
                  (info.flags & SDL_RENDERER_PRESENTVSYNC);
  SDL_DisplayMode mode{};
  if (Sdl().GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0) {
    display.refresh_ns = 1'000'000'000 / mode.refresh_rate;
  }
  CreateTextures(display);
  display.software_gl = RendererIsSoftwareGl(renderer);
  return true;
}

void CloseSdlDisplay(SdlDisplay& display) {
  DestroyTextures(display);
  if (display.renderer) Sdl().DestroyRenderer(display.renderer);
  if (display.window) Sdl().DestroyWindow(display.window);
  display = SdlDisplay{};
  if (video_started) Sdl().QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  video_started = false;
}

void ToggleFullscreen(SdlDisplay& display) {
  const bool full = Sdl().GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN;
  Sdl().SetWindowFullscreen(display.window, full ? 0 : display.full_screen_flag);
}

bool ChangeToSoftwareRenderer(SdlDisplay& display) {
  if (!display.software_gl) return false;
  display.software_gl = false;
  DestroyTextures(display);
  Sdl().DestroyRenderer(display.renderer);
  Sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  display.renderer = Sdl().CreateRenderer(display.window, -1, SDL_RENDERER_SOFTWARE);
  // Where that renderer cannot be made, GL stays.
  if (!display.renderer) display.renderer = Sdl().CreateRenderer(display.window, -1, 0);
  if (display.renderer) CreateTextures(display);
  display.vsync = false;
  return true;
}
