// The sound output stream: SDL's audio callback in a window, the clock's
// advance hook headless; both hand their frames to the WAV file and the tap.
#include "platform/audio_out.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/backend.h"
#include "platform/clock.h"

namespace {
// Produces one unbroken stereo stream, counted in frames from time 0. In a window SDL's callback
// pulls blocks from the current source, and headless the clock's hook pushes the stream up to the
// current time. Both ways end in Emit, which feeds the WAV file and the tap and moves the count
// on. FillUpTo closes gaps against the clock, with silence while no device plays. One lock guards
// the source, tap, file and count, since the callback runs on SDL's thread.
constexpr int kChunkFrames = 4096;
// 1024 frames are about 21 ms at 48 kHz.
constexpr int kDeviceBlockFrames = 1024;

// Not recursive: Emit and FillUpTo expect it held and do not take it, and CloseDevice must be
// called without it.
std::mutex output_lock;
SoundSource source = nullptr;
SoundTap tap = nullptr;
int64_t frames_written = 0;
bool headless_hook_added = false;
bool headless_open = false;
bool fails_for_testing = false;
SDL_AudioDeviceID device = 0;
bool audio_subsystem_up = false;

std::FILE* wav_file = nullptr;
int64_t wav_data_bytes = 0;

// Stores the low byte first whatever the machine's own order: 48000, or 0xBB80, in four bytes
// becomes 80 BB 00 00.
void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The canonical 44-byte header of 16-bit stereo PCM at the output rate.
void WriteWavHeader(std::FILE* file, uint32_t data_bytes) {
  uint8_t header[44] = {};
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, so 44 header bytes count as 36.
  PutLe(header + 4, 36 + data_bytes, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe(header + 16, 16, 4);
  PutLe(header + 20, 1, 2);
  PutLe(header + 22, kOutputChannels, 2);
  PutLe(header + 24, kOutputRateHz, 4);
  PutLe(header + 28, kOutputRateHz * kOutputChannels * 2, 4);
  PutLe(header + 32, kOutputChannels * 2, 2);
  PutLe(header + 34, 16, 2);
  std::memcpy(header + 36, "data", 4);
  PutLe(header + 40, data_bytes, 4);
  std::fwrite(header, 1, sizeof header, file);
}

// Every frame of the stream passes here, in order; the lock is held.
void Emit(const int16_t* frames, int count) {
  if (wav_file) {
    // Holds one chunk at 4 bytes a frame, so count must not exceed kChunkFrames. Both callers
    // split longer stretches.
    uint8_t bytes[kChunkFrames * 4];
    for (int i = 0; i < count * kOutputChannels; ++i) {
      const auto sample = static_cast<uint16_t>(frames[i]);
      bytes[2 * i] = static_cast<uint8_t>(sample);
      bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    std::fwrite(bytes, 1, static_cast<std::size_t>(count) * 4, wav_file);
    wav_data_bytes += int64_t{count} * 4;
  }
  if (tap) tap(frames, count);
  frames_written += count;
}

// Brings the stream up to the given frame, from the source or as silence.
void FillUpTo(int64_t target, bool from_source) {
  int16_t chunk[kChunkFrames * kOutputChannels];
  while (frames_written < target) {
    // A gap of 10000 frames goes out as 4096, 4096 and 1808. A target already reached adds
    // nothing.
    const int count = static_cast<int>(std::min<int64_t>(kChunkFrames, target - frames_written));
    if (from_source && source) {
      source(chunk, count);
    } else {
      std::memset(chunk, 0, sizeof(int16_t) * count * kOutputChannels);
    }
    Emit(chunk, count);
  }
}

// Headless: the stream follows the virtual clock sample for sample.
void FollowClock(int64_t now_ns) {
  std::lock_guard<std::mutex> hold(output_lock);
  FillUpTo(SoundFramesAt(now_ns), true);
}

// Called wherever a listener may appear, so a WAV file or tap gets the headless stream even if the
// intro never opens the sound. The flag keeps the hook from being added twice.
void EnsureHeadlessHook() {
  if (ActiveBackend() != BackendKind::kHeadless || headless_hook_added) return;
  AddAdvanceHook(FollowClock);
  headless_hook_added = true;
}

// Window: SDL asks for the next block on its own thread.
void DeviceCallback(void*, Uint8* stream, int length) {
  std::lock_guard<std::mutex> hold(output_lock);
  auto* frames = reinterpret_cast<int16_t*>(stream);
  // SDL gives the length in bytes, 4 to a frame: 4096 bytes are 1024 frames.
  int left = length / (2 * kOutputChannels);
  while (left > 0) {
    const int count = std::min(left, kChunkFrames);
    if (source) {
      source(frames, count);
    } else {
      std::memset(frames, 0, sizeof(int16_t) * count * kOutputChannels);
    }
    Emit(frames, count);
    frames += count * kOutputChannels;
    left -= count;
  }
}

bool OpenDevice() {
  if (!audio_subsystem_up) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    audio_subsystem_up = true;
  }
  SDL_AudioSpec want{};
  want.freq = kOutputRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = kOutputChannels;
  want.samples = kDeviceBlockFrames;
  want.callback = DeviceCallback;
  SDL_AudioSpec have{};
  // Allowing no changes makes SDL convert to the device's format itself, so the obtained spec
  // needs no check. The device opens paused, which leaves time to pad the stream before the first
  // callback.
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return false;
  {
    // The device starts now: the stream so far was silence.
    std::lock_guard<std::mutex> hold(output_lock);
    FillUpTo(SoundFramesAt(ClockNowNs()), false);
  }
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void CloseDevice() {
  if (device == 0) return;
  // Closing waits for a running callback, which takes the lock itself.
  SDL_CloseAudioDevice(device);
  device = 0;
}
}  // namespace

bool OpenSoundOutput() {
  if (fails_for_testing) return false;
  if (ActiveBackend() == BackendKind::kHeadless) {
    EnsureHeadlessHook();
    headless_open = true;
    return true;
  }
  return device != 0 || OpenDevice();
}

void CloseSoundOutput() {
  SetSoundSource(nullptr);
  headless_open = false;
  // Headless there is no device to close, and the clock hook carries the stream on as silence.
  if (device == 0) return;
  CloseDevice();
  std::lock_guard<std::mutex> hold(output_lock);
  // Catches up with the clock. If the device had run ahead of it, nothing is added.
  FillUpTo(SoundFramesAt(ClockNowNs()), false);
}

bool SoundOutputOpen() { return headless_open || device != 0; }

void SetSoundSource(SoundSource new_source) {
  std::lock_guard<std::mutex> hold(output_lock);
  source = new_source;
}

bool StartWavOutput(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // The length is not known yet, so a header with 0 holds the place until FinishSoundOutput
  // rewrites it.
  WriteWavHeader(file, 0);
  std::lock_guard<std::mutex> hold(output_lock);
  if (wav_file) std::fclose(wav_file);
  wav_file = file;
  wav_data_bytes = 0;
  EnsureHeadlessHook();
  return true;
}

void FinishSoundOutput(int64_t end_ns) {
  // Closed before the lock is taken, since a callback still running needs that lock to finish.
  CloseDevice();
  std::lock_guard<std::mutex> hold(output_lock);
  // Headless the source may still play up to the end time. In a window the device is gone, so the
  // rest is silence.
  FillUpTo(SoundFramesAt(end_ns), ActiveBackend() == BackendKind::kHeadless);
  if (wav_file) {
    std::fflush(wav_file);
    // The final header has the same 44 bytes, so it replaces the first one without touching the
    // samples.
    std::fseek(wav_file, 0, SEEK_SET);
    WriteWavHeader(wav_file, static_cast<uint32_t>(wav_data_bytes));
    std::fclose(wav_file);
    wav_file = nullptr;
  }
  if (audio_subsystem_up) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_subsystem_up = false;
  }
  headless_open = false;
}

void SetSoundTap(SoundTap new_tap) {
  std::lock_guard<std::mutex> hold(output_lock);
  tap = new_tap;
  EnsureHeadlessHook();
}

int64_t SoundFramesWritten() {
  std::lock_guard<std::mutex> hold(output_lock);
  return frames_written;
}

void SetSoundOutputFailsForTesting(bool fails) { fails_for_testing = fails; }

void ResetSoundOutput() {
  CloseDevice();
  std::lock_guard<std::mutex> hold(output_lock);
  if (wav_file) std::fclose(wav_file);
  wav_file = nullptr;
  wav_data_bytes = 0;
  if (audio_subsystem_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_subsystem_up = false;
  source = nullptr;
  tap = nullptr;
  frames_written = 0;
  headless_hook_added = false;
  headless_open = false;
  fails_for_testing = false;
}
