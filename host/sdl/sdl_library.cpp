// Loading SDL2 by its library name and finding the functions the host uses.
#include "host/sdl/sdl_library.h"

#include <dlfcn.h>

namespace {
SdlFunctions functions;
bool loaded = false;
std::string load_error;

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (!function) load_error = std::string("SDL2 has no ") + name;
  return function != nullptr;
}

bool FindAll(void* library, SdlFunctions& f) {
  // Each member under its own SDL name, so no two can be mixed up.
#define CW_FIND(name) Find(library, "SDL_" #name, f.name)
  return CW_FIND(InitSubSystem) && CW_FIND(QuitSubSystem) && CW_FIND(GetError) &&
         CW_FIND(SetHint) && CW_FIND(SetHintWithPriority) && CW_FIND(ResetHint) &&
         CW_FIND(GetCurrentVideoDriver) && CW_FIND(GetNumVideoDrivers) && CW_FIND(GetVideoDriver) &&
         CW_FIND(CreateWindow) && CW_FIND(DestroyWindow) && CW_FIND(GetWindowFlags) &&
         CW_FIND(SetWindowFullscreen) && CW_FIND(GetWindowDisplayIndex) &&
         CW_FIND(GetWindowDisplayMode) && CW_FIND(SetWindowDisplayMode) &&
         CW_FIND(GetNumDisplayModes) && CW_FIND(GetDisplayMode) && CW_FIND(CreateRenderer) &&
         CW_FIND(DestroyRenderer) && CW_FIND(GetRendererOutputSize) && CW_FIND(GetRendererInfo) &&
         CW_FIND(CreateTexture) && CW_FIND(DestroyTexture) && CW_FIND(UpdateTexture) &&
         CW_FIND(SetTextureBlendMode) && CW_FIND(GL_GetProcAddress) &&
         CW_FIND(SetRenderDrawColor) && CW_FIND(RenderClear) && CW_FIND(RenderCopy) &&
         CW_FIND(RenderPresent) && CW_FIND(PollEvent) && CW_FIND(WaitEventTimeout) &&
         CW_FIND(PushEvent) && CW_FIND(OpenAudioDevice) && CW_FIND(PauseAudioDevice) &&
         CW_FIND(CloseAudioDevice) && CW_FIND(CreateRGBSurfaceWithFormatFrom) &&
         CW_FIND(FreeSurface) && CW_FIND(SetWindowIcon) && CW_FIND(SetWindowTitle) &&
         CW_FIND(GetWindowTitle);
#undef CW_FIND
}
}  // namespace

bool LoadSdl(std::string& error) {
  if (!loaded && load_error.empty()) {
    // The runtime library's own name, as the system's loader finds it; it
    // stays loaded until the program ends (the audio device has a thread).
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      load_error = std::string("cannot load SDL2: ") + (why ? why : "libSDL2-2.0.so.0");
    } else if (FindAll(library, functions)) {
      loaded = true;
    }
  }
  if (!loaded) error = load_error;
  return loaded;
}

const SdlFunctions& Sdl() { return functions; }
