// The window's video: an SDL driver that shows a person the picture, the
// window, its renderer and the two textures the pictures are drawn into.
#pragma once
#include <cstdint>
#include <string>

#include "host/sdl/sdl_library.h"
#include "run/host_module.h"

struct SdlDisplay {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  // 320x200 for graphics, 720x400 for text, both ARGB.
  SDL_Texture* graphics_texture = nullptr;
  SDL_Texture* text_texture = nullptr;
  // The renderer presents on the display's refreshes.
  bool vsync = false;
  // The renderer is GL drawn by a rasterizer on the processor.
  bool software_gl = false;
  // The display's refresh period as its mode says (60 Hz without one).
  int64_t refresh_ns = 16'666'667;
  // Full screen on the desktop, or in a display mode of the rate asked for.
  Uint32 full_screen_flag = SDL_WINDOW_FULLSCREEN_DESKTOP;
};

// Loads SDL, starts a video driver that shows a person something (unless
// SDL_VIDEODRIVER names one, SDL's offscreen and dummy drivers do not),
// opens the window and its renderer. False with the reason, and nothing
// left open.
bool OpenSdlDisplay(const DisplayOptions& options, SdlDisplay& display, std::string& error);
void CloseSdlDisplay(SdlDisplay& display);
// Alt+Enter.
void ToggleFullscreen(SdlDisplay& display);
// On a software GL, changes to SDL's software renderer, which shows the
// same pixels into the window's own surface at a fraction of the cost (for
// a picture that only blinks); the textures are new and empty. False when
// nothing changed.
bool ChangeToSoftwareRenderer(SdlDisplay& display);
