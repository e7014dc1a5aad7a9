// The window's icon, set from the picture compiled in.
#include "host/sdl/window_icon.h"

#include "host/sdl/sdl_library.h"

void SetWindowIcon(SDL_Window* window) {
  // SDL copies the pixels for the window system; the surface only lends them.
  SDL_Surface* icon = Sdl().CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(kWindowIconRgba), kWindowIconSide, kWindowIconSide, 32,
      4 * kWindowIconSide, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  Sdl().SetWindowIcon(window, icon);
  Sdl().FreeSurface(icon);
}
