// The window host: the display in an SDL2 window on the real clock, the
// keyboard, and the default audio device.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct WindowOptions {
  bool fullscreen = false;
  int scale = 3;  // window height is scale x 240 pixels (4:3)
  // Present on the display's refreshes where the renderer can, each showing
  // the retrace the pacer picks; otherwise each retrace at its start.
  bool vsync = true;
  // In full screen, the display's mode of this refresh rate (0: the
  // desktop's own).
  int refresh_hz = 0;
};

// Opens the window and installs it as the machine's host (real clock, key
// pump, presenter, audio device). Only a display a person can see will do:
// unless SDL_VIDEODRIVER names one, SDL's offscreen and dummy drivers are
// no display. On failure returns false with a reason.
bool OpenWindow(const WindowOptions& options, std::string& error);
// After the program has ended: keeps the last picture up until a key, the
// window's close or a signal.
void HoldLastPicture();
// Whether a screenshot (Ctrl+F5) could not be written.
bool ScreenshotFailed();
void CloseWindow();

// How many pictures the window has drawn into its texture and how often it
// has put the texture on the screen since it opened (for tests).
struct WindowPresentCounts {
  int64_t drawn = 0;
  int64_t shown = 0;
};
WindowPresentCounts WindowPresents();
// Whether the window presents on the display's refreshes.
bool WindowPresentsOnVsync();
// Each present from now on, with the retrace it shows and the clock's time
// when RenderPresent was called and when it returned (for benchmarks);
// nullptr stops the log.
struct WindowPresentTime {
  int64_t retrace;
  int64_t called_ns;
  int64_t returned_ns;
};
void SetWindowPresentLog(std::vector<WindowPresentTime>* log);
