// The SDL audio device: SDL asks for the next block on its own thread and
// the machine's stream fills it.
#include "host/sdl/audio_device.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/sdl/held_stderr.h"
#include "host/sdl/sdl_library.h"
#include "platform/sound_stream.h"

namespace {
constexpr int kDeviceBlockFrames = 1024;

SDL_AudioDeviceID device = 0;

void DeviceCallback(void*, Uint8* stream, int length) {
  MixSoundFrames(reinterpret_cast<int16_t*>(stream), length / (2 * kOutputChannels));
}

// Starts SDL's audio and its default device; false with why not. What the
// drivers and the libraries under them (ALSA, PulseAudio) write to standard
// error on the way is held: it is part of that reason, or passed on when the
// device opens.
bool StartDevice(std::string& why) {
  if (!LoadSdl(why)) return false;
  HeldStderr held;
  bool started = Sdl().InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (started) {
    SDL_AudioSpec want{};
    want.freq = kOutputRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = kOutputChannels;
    want.samples = kDeviceBlockFrames;
    want.callback = DeviceCallback;
    SDL_AudioSpec have{};
    device = Sdl().OpenAudioDevice(nullptr, 0, &want, &have, 0);
    started = device != 0;
    if (!started) {
      why = Sdl().GetError();
      Sdl().QuitSubSystem(SDL_INIT_AUDIO);
    }
  } else {
    why = Sdl().GetError();
  }
  const std::string said = held.Release();
  if (started) {
    std::fputs(said.c_str(), stderr);
    return true;
  }
  if (const std::string line = HeldStderr::OneLine(said); !line.empty()) {
    why += (why.empty() ? "" : ": ") + line;
  }
  return false;
}
}  // namespace

bool OpenSdlAudio() {
  std::string why;
  if (!StartDevice(why)) {
    // The emulated card plays on regardless; only the speakers are missing.
    std::fprintf(stderr,
                 "copper-walruses: no audio output opened (%s); the intro plays on without "
                 "sound\n",
                 why.empty() ? "SDL gave no reason" : why.c_str());
    return false;
  }
  Sdl().PauseAudioDevice(device, 0);
  return true;
}

void PauseSdlAudio(bool paused) {
  if (device != 0) Sdl().PauseAudioDevice(device, paused ? 1 : 0);
}

void CloseSdlAudio() {
  if (device == 0) return;
  // Closing waits for a running callback.
  Sdl().CloseAudioDevice(device);
  device = 0;
  Sdl().QuitSubSystem(SDL_INIT_AUDIO);
}
