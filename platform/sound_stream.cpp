// The sound stream's timeline: what has been mixed up to which frame, from
// the source or as silence, and the taps that see every frame.
#include "platform/sound_stream.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/host.h"

namespace {
std::mutex stream_lock;
SoundSource source = nullptr;
std::vector<SoundTap> taps;
int64_t frames_written = 0;
bool output_open = false;
// True while the host's device pulls frames on its own thread.
bool device_pulls = false;
// The device is set aside for a seek: it pulls silence, and nobody counts it.
bool device_parked = false;
// How the device opened is closed again (the host that opened it may be
// replaced by then), and whether one opened in this run.
void (*device_close)() = nullptr;
bool device_opened = false;
bool fails_for_testing = false;

// Every frame of the stream passes here, in order; the lock is held.
void Emit(const int16_t* frames, int count) {
  for (SoundTap tap : taps) tap(frames, count);
  frames_written += count;
}

// Mixes count frames from the source, or silence; the lock is held.
void Mix(int16_t* frames, int count, bool from_source) {
  if (from_source && source) {
    source(frames, count);
  } else {
    std::memset(frames, 0, sizeof(int16_t) * count * kOutputChannels);
  }
  Emit(frames, count);
}

// Brings the stream up to the given frame; the lock is held. With no tap
// and no device nobody takes these frames, so they are counted, not mixed.
void FillUpTo(int64_t target, bool from_source) {
  if (taps.empty()) {
    frames_written = std::max(frames_written, target);
    return;
  }
  int16_t chunk[kSoundChunkFrames * kOutputChannels];
  while (frames_written < target) {
    const int count =
        static_cast<int>(std::min<int64_t>(kSoundChunkFrames, target - frames_written));
    Mix(chunk, count, from_source);
  }
}

// Closes the device at the clock's time now_ns; with now_ns < 0 (a reset)
// nothing more of the stream is made.
void CloseDevice(int64_t now_ns) {
  if (!device_pulls && !device_parked) return;
  // The host's close waits for a running pull, which takes the lock itself.
  if (device_close) device_close();
  std::lock_guard<std::mutex> hold(stream_lock);
  const bool pulled = device_pulls;
  device_pulls = device_parked = false;
  device_close = nullptr;
  // The stream so far was what the device took; from here it is silence.
  if (pulled && now_ns >= 0) FillUpTo(SoundFramesAt(now_ns), false);
}

// Opens the host's device from the stream's frame now; false when it does
// not open (the stream then follows the clock).
bool OpenDevice(const Host& host) {
  {
    std::lock_guard<std::mutex> hold(stream_lock);
    device_pulls = true;
  }
  if (host.open_sound()) {
    device_close = host.close_sound;
    device_opened = true;
    return true;
  }
  std::lock_guard<std::mutex> hold(stream_lock);
  device_pulls = false;
  return false;
}
}  // namespace

bool OpenSoundOutput(int64_t now_ns) {
  if (fails_for_testing) return false;
  if (output_open) return true;
  const Host& host = InstalledHost();
  if (host.open_sound) {
    {
      // The device starts now: the stream so far was silence.
      std::lock_guard<std::mutex> hold(stream_lock);
      FillUpTo(SoundFramesAt(now_ns), false);
    }
    // A host without speakers leaves the card as it is: the stream then
    // follows the clock, as it does headless, and the host says why.
    OpenDevice(host);
  }
  output_open = true;
  return true;
}

void CloseSoundOutput(int64_t now_ns) {
  SetSoundSource(nullptr);
  output_open = false;
  CloseDevice(now_ns);
}

bool SoundOutputOpen() { return output_open; }

int64_t SetSoundSource(SoundSource new_source) {
  std::lock_guard<std::mutex> hold(stream_lock);
  source = new_source;
  return frames_written;
}

void MixSoundFrames(int16_t* frames, int frame_count) {
  std::lock_guard<std::mutex> hold(stream_lock);
  if (device_parked) {
    std::memset(frames, 0, sizeof(int16_t) * frame_count * kOutputChannels);
    return;
  }
  while (frame_count > 0) {
    const int count = std::min(frame_count, kSoundChunkFrames);
    Mix(frames, count, true);
    frames += count * kOutputChannels;
    frame_count -= count;
  }
}

void SoundStreamFollowClock(int64_t now_ns) {
  std::lock_guard<std::mutex> hold(stream_lock);
  if (!device_pulls) FillUpTo(SoundFramesAt(now_ns), true);
}

void FinishSoundStream(int64_t end_ns) {
  CloseDevice(end_ns);
  std::lock_guard<std::mutex> hold(stream_lock);
  FillUpTo(SoundFramesAt(end_ns), true);
  output_open = false;
}

void AddSoundTap(SoundTap tap) {
  std::lock_guard<std::mutex> hold(stream_lock);
  taps.push_back(tap);
}

void RemoveSoundTap(SoundTap tap) {
  std::lock_guard<std::mutex> hold(stream_lock);
  taps.erase(std::remove(taps.begin(), taps.end(), tap), taps.end());
}

int64_t SoundFramesWritten() {
  std::lock_guard<std::mutex> hold(stream_lock);
  return frames_written;
}

void ParkSoundDevice() {
  std::lock_guard<std::mutex> hold(stream_lock);
  if (!device_pulls) return;
  device_pulls = false;
  device_parked = true;
}

void ContinueSoundStreamAt(int64_t frame) {
  const Host& host = InstalledHost();
  {
    std::lock_guard<std::mutex> hold(stream_lock);
    frames_written = frame;
    if (device_parked) {
      device_parked = false;
      device_pulls = output_open;
      if (device_pulls) return;
    }
  }
  // Set aside with the output closed since, or closed by the run's end.
  if (!output_open) {
    CloseDevice(-1);
  } else if (device_opened && !device_pulls && host.open_sound) {
    OpenDevice(host);
  }
}

void SetSoundOutputFailsForTesting(bool fails) { fails_for_testing = fails; }

void RestartSoundStream() {
  // A device set aside stays so: CloseDevice leaves it.
  if (device_pulls) CloseDevice(-1);
  std::lock_guard<std::mutex> hold(stream_lock);
  source = nullptr;
  taps.clear();
  frames_written = 0;
  output_open = false;
  fails_for_testing = false;
}

void ResetSoundStream() {
  CloseDevice(-1);
  RestartSoundStream();
  device_opened = false;
}
