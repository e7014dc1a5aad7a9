// The window host. It runs on the program's one thread: the clock's waits
// sleep here in real time and pump the window's events; the picture is
// presented at every retrace they pass, or on vsync at the display's
// refreshes within them; the audio device pulls the sound on SDL's thread.
#include "host/sdl/window.h"

#include <strings.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "capture/screenshot.h"
#include "host/sdl/audio_device.h"
#include "host/sdl/held_stderr.h"
#include "host/sdl/sdl_library.h"
#include "host/sdl/window_icon.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/key_table.h"
#include "platform/keyboard.h"
#include "platform/pacing.h"
#include "platform/picture.h"
#include "platform/runtime.h"

namespace {
bool video_started = false;
// Full screen on the desktop, or in a display mode of the rate asked for.
Uint32 full_screen_flag = SDL_WINDOW_FULLSCREEN_DESKTOP;
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* graphics_texture = nullptr;
SDL_Texture* text_texture = nullptr;
std::chrono::steady_clock::time_point start_time;
// The picture in the window's texture, with the phase it was drawn in.
DisplayedPicture shown_picture;
BlinkPhase shown_phase;
bool texture_holds_picture = false;
// The window lost or resized its content: show the texture again.
bool show_again = false;
WindowPresentCounts present_counts;
std::vector<uint32_t> pixels;
bool closed = false;
bool key_seen = false;
bool screenshot_failed = false;
// The run has ended: the window holds its last picture.
bool ended = false;
std::vector<WindowPresentTime>* present_log = nullptr;

// Presenting on the display's refreshes (vsync): each retrace's picture is
// kept when it changes what the display shows; at each refresh the pacer
// picks the retrace and the window presents its picture, inside the
// intro's waits, and only when the refresh comes before the wait's end (or
// while the intro polls the keyboard), so that the blocking present never
// makes a wait late.
bool vsync_presents = false;
// The renderer is GL on a software rasterizer.
bool software_gl = false;
RefreshPacer pacer;
// Without a measured timeline, the refresh period is taken as this.
int64_t assumed_refresh_ns = 16'666'667;
// A present is started this long before the refresh it is meant for.
constexpr int64_t kPresentLeadNs = 2'000'000;
int64_t last_present_ns = 0;
// The refresh last decided for, presented or found to need nothing.
int64_t decided_refresh_ns = -1;
struct Change {
  int64_t retrace = -1;
  BlinkPhase phase;
  std::unique_ptr<DisplayedPicture> picture = std::make_unique<DisplayedPicture>();
};
// The latest changes, newest at changes[newest_change]; the retrace whose
// picture the texture holds.
std::array<Change, 4> changes;
int newest_change = 0;
std::unique_ptr<DisplayedPicture> taken_picture;
int64_t texture_retrace = -1;

int64_t RealNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start_time)
      .count();
}

void ToggleFullscreen() {
  const bool full = Sdl().GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN;
  Sdl().SetWindowFullscreen(window, full ? 0 : full_screen_flag);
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

void HandleEvent(const SDL_Event& event) {
  if (event.type == SDL_QUIT) closed = true;
  if (event.type == SDL_KEYDOWN) OnKeyDown(event.key);
  // The window's content was lost or changed its size: show it again.
  if (event.type == SDL_WINDOWEVENT) {
    switch (event.window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_RESIZED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED: show_again = true; break;
      default: break;
    }
  }
  // A renderer that lost its textures needs the picture drawn anew.
  if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
    texture_holds_picture = false;
    show_again = true;
  }
}

void PollWindowEvents() {
  SDL_Event event;
  while (Sdl().PollEvent(&event)) {
    HandleEvent(event);
  }
}

void PumpEvents() {
  PollWindowEvents();
  // Closing the window ends the program through the common exit path.
  if (closed) EndProgram(0);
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

void ShowTexture(int64_t retrace) {
  const bool graphics = shown_picture.mode == DisplayMode::kGraphics;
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
  // Black bars where the picture leaves some of the window.
  if (area.w != width || area.h != height) {
    Sdl().SetRenderDrawColor(renderer, 0, 0, 0, 255);
    Sdl().RenderClear(renderer);
  }
  Sdl().RenderCopy(renderer, texture, nullptr, &area);
  const int64_t called = RealNow();
  Sdl().RenderPresent(renderer);
  const int64_t returned = RealNow();
  // On vsync the present returns at the flip: the refresh's time.
  if (vsync_presents) pacer.FollowRefresh(returned);
  if (present_log) present_log->push_back({retrace, called, returned});
  last_present_ns = returned;
  show_again = false;
  ++present_counts.shown;
}

// Puts the picture into the texture unless it is there already, and shows
// it when it was new or the window asks for it.
void ShowPicture(const DisplayedPicture& picture, BlinkPhase phase, int64_t retrace) {
  if (texture_holds_picture && DrawnAlike(picture, phase, shown_picture, shown_phase)) {
    if (show_again) ShowTexture(retrace);
    return;
  }
  if (picture.mode == DisplayMode::kGraphics) {
    RenderGraphicsPixels(picture.pixels, picture.palette, pixels.data());
    Sdl().UpdateTexture(graphics_texture, nullptr, pixels.data(), kScreenWidth * 4);
  } else {
    // A text screen over the one in the texture (the blink, the cursor, a
    // line typed) draws and uploads only the rows it changes.
    TextRowSpan rows{0, kTextRows - 1};
    if (texture_holds_picture && shown_picture.mode == DisplayMode::kText) {
      rows = TextRowsDrawnDifferently(shown_picture, shown_phase, picture, phase);
    }
    if (rows.first <= rows.last) {
      RenderTextRows(picture.cells, picture.cursor, phase, rows.first, rows.last, pixels.data());
      const SDL_Rect changed{0, rows.first * 16, kTextPixelWidth,
                             (rows.last - rows.first + 1) * 16};
      Sdl().UpdateTexture(text_texture, &changed, pixels.data() + changed.y * kTextPixelWidth,
                          kTextPixelWidth * 4);
    }
  }
  shown_picture = picture;
  shown_phase = phase;
  texture_holds_picture = true;
  ++present_counts.drawn;
  ShowTexture(retrace);
}

// Draws the retrace's picture only when it differs from the one shown: a
// text screen is drawn again when its cells, its cursor or the blink phase
// change, a graphics picture when its pixels or palette do.
void Present(int64_t retrace) {
  TakePicture(*taken_picture);
  ShowPicture(*taken_picture, BlinkPhaseAt(retrace), retrace);
}

// On vsync: keeps the retrace's picture when it changes what is shown.
void KeepRetrace(int64_t retrace) {
  const BlinkPhase phase = BlinkPhaseAt(retrace);
  TakePicture(*taken_picture);
  const Change& newest = changes[newest_change];
  if (newest.retrace >= 0 && DrawnAlike(*taken_picture, phase, *newest.picture, newest.phase)) {
    return;
  }
  newest_change = (newest_change + 1) % static_cast<int>(changes.size());
  Change& change = changes[newest_change];
  change.retrace = retrace;
  change.phase = phase;
  std::swap(change.picture, taken_picture);
}

// The kept picture a retrace shows: the newest change at or before it.
const Change& ChangeFor(int64_t retrace) {
  const Change* found = &changes[newest_change];
  for (size_t back = 0; back < changes.size(); ++back) {
    const size_t at = (newest_change + changes.size() - back) % changes.size();
    if (changes[at].retrace < 0) break;
    found = &changes[at];
    if (changes[at].retrace <= retrace) break;
  }
  return *found;
}

// Whether the next refresh has something to show: a newer picture than the
// texture's, or the window asked for it again.
bool PresentWanted() {
  return show_again || !texture_holds_picture || changes[newest_change].retrace != texture_retrace;
}

// On vsync: the picture of the retrace the pacer picks for the refresh.
void PresentNextRefresh(int64_t refresh) {
  decided_refresh_ns = refresh;
  const Change& change = ChangeFor(pacer.RetraceForNextRefresh(RealNow()));
  if (texture_holds_picture && change.retrace == texture_retrace && !show_again) return;
  texture_retrace = change.retrace;
  ShowPicture(*change.picture, change.phase, change.retrace);
}

// On vsync: when the next refresh is due: on the pacer's timeline, or
// before it has one, by the display's own rate from the last present's
// flip (-1 before the first).
int64_t NextRefresh(int64_t now) {
  if (pacer.RefreshPeriodNs() > 0) return pacer.NextRefreshAfter(now);
  if (last_present_ns <= 0) return -1;
  return last_present_ns + ((now - last_present_ns) / assumed_refresh_ns + 1) * assumed_refresh_ns;
}

// At every retrace, late or not: on vsync its picture is kept.
void OnRetrace(int64_t retrace) {
  if (vsync_presents && !ended) KeepRetrace(retrace);
}

// The run's draw, unless the clock is late: by the clock, the retrace's
// picture now; on vsync the refreshes show them, but after the end, when no
// wait of the intro's can be made late, each picture at once.
void OnDraw(int64_t retrace) {
  if (!vsync_presents || ended) Present(retrace);
}

// The intro polls the keyboard: a present may take until the refresh.
void OnPumpKeys() {
  PumpEvents();
  if (!vsync_presents || !PresentWanted()) return;
  const int64_t now = RealNow();
  const int64_t refresh = NextRefresh(now);
  if (refresh != decided_refresh_ns && (refresh < 0 || now >= refresh - kPresentLeadNs)) {
    PresentNextRefresh(refresh);
  }
}

void RealSleepUntil(int64_t target) {
  for (;;) {
    PumpEvents();
    const int64_t now = RealNow();
    if (now >= target) return;
    int64_t wake = target;
    if (vsync_presents && PresentWanted()) {
      const int64_t refresh = NextRefresh(now);
      if (refresh >= 0 && refresh == decided_refresh_ns) {
        // Decided already, with nothing to present: from the refresh on.
        wake = std::min(target, refresh + 1);
      } else if (refresh >= 0 && refresh <= target) {
        if (now >= refresh - kPresentLeadNs) {
          PresentNextRefresh(refresh);
          continue;
        }
        wake = refresh - kPresentLeadNs;
      } else if (refresh < 0 && target - now > assumed_refresh_ns + kPresentLeadNs) {
        // Nothing presented yet: a wait longer than a refresh has room for one.
        PresentNextRefresh(refresh);
        continue;
      }
    }
    WaitUntil(wake);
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

// In full screen at a refresh rate asked for: the display's mode of that
// rate (SDL counts whole hertz) with the most pixels; false when it has none.
bool FindModeAt(int refresh_hz, SDL_DisplayMode& found) {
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

void CloseSdlWindow();

// No display a person can see: the run ends, naming the way without one.
bool NoDisplay(std::string& error) {
  error = "no display could be opened (" + error + "); use --headless to run without a window";
  return false;
}

void CreateTextures() {
  graphics_texture = Sdl().CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  text_texture =
      Sdl().CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          kTextPixelWidth, kTextPixelHeight);
  // The pictures are opaque: copied, not blended over what was there.
  for (SDL_Texture* texture : {graphics_texture, text_texture}) {
    if (texture) Sdl().SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  }
}

// Whether the renderer is GL drawn by a rasterizer on the processor (Mesa's
// llvmpipe, softpipe or swrast): every present then wakes its threads to
// fill the whole window, many times what SDL's own software renderer costs.
// Its context is current right after the renderer is made.
bool RendererIsSoftwareGl() {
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

// After the end the window holds a still picture that only blinks: on a
// software GL, SDL's software renderer shows it at a fraction of the cost
// (into the window's own surface, not a GL texture). The picture is drawn
// anew at the next retrace; where that renderer cannot be made, GL stays.
void HoldWithSoftwareRenderer() {
  if (!software_gl) return;
  software_gl = false;
  if (text_texture) Sdl().DestroyTexture(text_texture);
  if (graphics_texture) Sdl().DestroyTexture(graphics_texture);
  text_texture = graphics_texture = nullptr;
  Sdl().DestroyRenderer(renderer);
  Sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer = Sdl().CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) renderer = Sdl().CreateRenderer(window, -1, 0);
  if (renderer) CreateTextures();
  vsync_presents = false;
  texture_holds_picture = false;
  show_again = true;
}

bool OpenSdlWindow(const DisplayOptions& options, std::string& error) {
  closed = false;
  key_seen = false;
  screenshot_failed = false;
  ended = false;
  if (!LoadSdl(error)) return NoDisplay(error);
  // SIGINT and SIGTERM are the program's own to handle.
  Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!InitVideo(error)) return NoDisplay(error);
  video_started = true;
  Sdl().SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const int scale = options.scale < 1 ? 1 : options.scale;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  window = Sdl().CreateWindow("COPPER WALRUSES!", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              320 * scale, 240 * scale, flags);
  if (window) SetWindowIcon(window);
  full_screen_flag = SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (window && options.refresh_hz > 0) {
    SDL_DisplayMode mode;
    if (FindModeAt(options.refresh_hz, mode) && Sdl().SetWindowDisplayMode(window, &mode) == 0) {
      full_screen_flag = SDL_WINDOW_FULLSCREEN;
    } else {
      std::fprintf(stderr,
                   "copper-walruses: the display has no %d Hz mode; full screen keeps the "
                   "desktop's\n",
                   options.refresh_hz);
    }
  }
  if (window && options.fullscreen) Sdl().SetWindowFullscreen(window, full_screen_flag);
  if (window && options.vsync) {
    renderer = Sdl().CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  }
  if (!renderer && window) renderer = Sdl().CreateRenderer(window, -1, 0);
  if (!renderer && window) renderer = Sdl().CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!window || !renderer) {
    error = Sdl().GetError();
    CloseSdlWindow();
    return NoDisplay(error);
  }
  SDL_RendererInfo info{};
  vsync_presents = options.vsync && Sdl().GetRendererInfo(renderer, &info) == 0 &&
                   (info.flags & SDL_RENDERER_PRESENTVSYNC);
  SDL_DisplayMode mode{};
  assumed_refresh_ns = Sdl().GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0
                           ? 1'000'000'000 / mode.refresh_rate
                           : 16'666'667;
  CreateTextures();
  software_gl = RendererIsSoftwareGl();
  pixels.assign(kTextPixelWidth * kTextPixelHeight, 0);
  taken_picture = std::make_unique<DisplayedPicture>();
  for (Change& change : changes) change.retrace = -1;
  newest_change = 0;
  texture_retrace = -1;
  pacer.Reset();
  pacer.SetExpectedPeriod(assumed_refresh_ns);
  texture_holds_picture = false;
  show_again = false;
  present_counts = {};
  start_time = std::chrono::steady_clock::now();
  last_present_ns = 0;
  decided_refresh_ns = -1;
  if (vsync_presents) {
    KeepRetrace(0);
    PresentNextRefresh(-1);
  } else {
    Present(0);
  }
  return true;
}

// From the end on, a key closes the window, and pictures are drawn at once.
void OnEnded(int) {
  key_seen = false;
  ended = true;
  HoldWithSoftwareRenderer();
}

// Between two held pictures: nothing changes any more but what blinks in
// the text mode, at every eighth retrace (the cursor; the characters at
// every sixteenth). A retrace between two of those draws what is up, so it
// passes at once, and the window sleeps from one to the next, in graphics
// too; an event wakes it (to show the texture again, or to end on a key or
// the window's close), but the held retrace never comes before its start.
bool HoldUntil(int64_t target) {
  constexpr int64_t kBlinkStep = 8;
  const bool blinks = RetraceIndexAt(target) % kBlinkStep == 0;
  for (;;) {
    if (!window || closed || key_seen) return false;
    if (!blinks) return true;
    PollWindowEvents();
    if (closed || key_seen) return false;
    if (show_again) ShowTexture(LastShownRetrace());
    if (RealNow() >= target) return true;
    WaitUntil(target, false);
  }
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
  vsync_presents = false;
  software_gl = false;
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
                                  .ended_by_viewer = [] { return closed; },
                                  .failed = ScreenshotFailed};
  return kWindow;
}

bool OpenWindow(const WindowOptions& options, std::string& error) {
  return OpenHost(WindowHost(), options, error);
}

void CloseWindow() { CloseHost(); }

WindowPresentCounts WindowPresents() { return present_counts; }
bool WindowPresentsOnVsync() { return vsync_presents; }
void SetWindowPresentLog(std::vector<WindowPresentTime>* log) { present_log = log; }
bool ScreenshotFailed() { return screenshot_failed; }

bool WindowFullscreen() { return window && (Sdl().GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN); }
