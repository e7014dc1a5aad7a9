// The window back-end: the display in an SDL2 window on the real clock.
#pragma once
#include <string>

struct WindowOptions {
  bool fullscreen = false;
  int scale = 3;  // window height is scale x 240 pixels (4:3)
};

// Opens the window and puts the real clock, the key pump and the presenter
// in place. On failure returns false with a reason.
bool OpenWindow(const WindowOptions& options, std::string& error);
// After the program has ended: keeps the last picture up until a key or
// the window's close.
void HoldLastPicture();
void CloseWindow();
