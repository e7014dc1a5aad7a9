// The window host: the display in an SDL2 window on the real clock, the
// keyboard, and the default audio device.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/sdl/presenter.h"
#include "run/host_module.h"

// The window as a host module (run/host_module.h). Only a display a person
// can see will do: unless SDL_VIDEODRIVER names one, SDL's offscreen and
// dummy drivers are no display, and opening fails with the reason. After
// the end it holds the last picture until a key or the window's close.
const HostModule& WindowHost();

using WindowOptions = DisplayOptions;
// Opens the window as a run does (OpenHost) and closes it (CloseHost).
bool OpenWindow(const WindowOptions& options, std::string& error);
void CloseWindow();
// Whether a screenshot (Ctrl+F5) could not be written.
bool ScreenshotFailed();

// How many pictures the window has drawn into its texture and how often it
// has put the texture on the screen since it opened (for tests).
WindowPresentCounts WindowPresents();
// Whether the window is full screen, and its title (for tests).
bool WindowFullscreen();
std::string WindowTitle();
// Whether the window presents on the display's refreshes.
bool WindowPresentsOnVsync();
// Each present from now on (host/sdl/presenter.h), for benchmarks; nullptr
// stops the log.
void SetWindowPresentLog(std::vector<WindowPresentTime>* log);
