// SDL2, loaded when the window or the audio device first opens: a headless
// run never maps SDL nor the many libraries SDL itself needs.
#pragma once
#include <SDL.h>

#include <string>

// The SDL functions that the window, the audio device and their tests call,
// each named without its SDL_ prefix.
struct SdlFunctions {
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_GetError) GetError = nullptr;
  decltype(&SDL_SetHint) SetHint = nullptr;
  decltype(&SDL_SetHintWithPriority) SetHintWithPriority = nullptr;
  decltype(&SDL_ResetHint) ResetHint = nullptr;
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
  decltype(&SDL_GetNumVideoDrivers) GetNumVideoDrivers = nullptr;
  decltype(&SDL_GetVideoDriver) GetVideoDriver = nullptr;
  decltype(&SDL_CreateWindow) CreateWindow = nullptr;
  decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
  decltype(&SDL_GetWindowFlags) GetWindowFlags = nullptr;
  decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen = nullptr;
  decltype(&SDL_GetWindowDisplayIndex) GetWindowDisplayIndex = nullptr;
  decltype(&SDL_GetWindowDisplayMode) GetWindowDisplayMode = nullptr;
  decltype(&SDL_SetWindowDisplayMode) SetWindowDisplayMode = nullptr;
  decltype(&SDL_GetNumDisplayModes) GetNumDisplayModes = nullptr;
  decltype(&SDL_GetDisplayMode) GetDisplayMode = nullptr;
  decltype(&SDL_CreateRenderer) CreateRenderer = nullptr;
  decltype(&SDL_DestroyRenderer) DestroyRenderer = nullptr;
  decltype(&SDL_GetRendererOutputSize) GetRendererOutputSize = nullptr;
  decltype(&SDL_GetRendererInfo) GetRendererInfo = nullptr;
  decltype(&SDL_CreateTexture) CreateTexture = nullptr;
  decltype(&SDL_DestroyTexture) DestroyTexture = nullptr;
  decltype(&SDL_UpdateTexture) UpdateTexture = nullptr;
  decltype(&SDL_SetTextureBlendMode) SetTextureBlendMode = nullptr;
  decltype(&SDL_GL_GetProcAddress) GL_GetProcAddress = nullptr;
  decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor = nullptr;
  decltype(&SDL_RenderClear) RenderClear = nullptr;
  decltype(&SDL_RenderCopy) RenderCopy = nullptr;
  decltype(&SDL_RenderPresent) RenderPresent = nullptr;
  decltype(&SDL_PollEvent) PollEvent = nullptr;
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout = nullptr;
  decltype(&SDL_PushEvent) PushEvent = nullptr;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&SDL_CreateRGBSurfaceWithFormatFrom) CreateRGBSurfaceWithFormatFrom = nullptr;
  decltype(&SDL_FreeSurface) FreeSurface = nullptr;
  decltype(&SDL_SetWindowIcon) SetWindowIcon = nullptr;
  decltype(&SDL_SetWindowTitle) SetWindowTitle = nullptr;
  decltype(&SDL_GetWindowTitle) GetWindowTitle = nullptr;
};

// Loads SDL2 the first time and finds its functions; false with the reason
// when the library or one of them is missing. Later calls only answer.
bool LoadSdl(std::string& error);
// The functions, once LoadSdl has succeeded.
const SdlFunctions& Sdl();
