// The window's icon: the program's own icon picture (the one the desktop
// shows), compiled into the program by the build.
#pragma once
#include <SDL.h>

#include <cstdint>

// The picture: side x side pixels, RGBA, row by row (written by
// tools/make_icons.cpp).
extern const int kWindowIconSide;
extern const uint8_t kWindowIconRgba[];

// Gives the window its icon (on X11 its _NET_WM_ICON).
void SetWindowIcon(SDL_Window* window);
