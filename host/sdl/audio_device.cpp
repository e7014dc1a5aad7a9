// The SDL audio device: SDL asks for the next block on its own thread and
// the machine's stream fills it.
#include "host/sdl/audio_device.h"

#include <cstdint>
#include <string>

#include "host/sdl/sdl_library.h"
#include "platform/sound_stream.h"

namespace {
constexpr int kDeviceBlockFrames = 1024;

SDL_AudioDeviceID device = 0;

void DeviceCallback(void*, Uint8* stream, int length) {
  MixSoundFrames(reinterpret_cast<int16_t*>(stream), length / (2 * kOutputChannels));
}
}  // namespace

bool OpenSdlAudio() {
  std::string error;
  if (!LoadSdl(error)) return false;
  if (Sdl().InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = kOutputRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = kOutputChannels;
  want.samples = kDeviceBlockFrames;
  want.callback = DeviceCallback;
  SDL_AudioSpec have{};
  device = Sdl().OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    Sdl().QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Sdl().PauseAudioDevice(device, 0);
  return true;
}

void CloseSdlAudio() {
  if (device == 0) return;
  // Closing waits for a running callback.
  Sdl().CloseAudioDevice(device);
  device = 0;
  Sdl().QuitSubSystem(SDL_INIT_AUDIO);
}
