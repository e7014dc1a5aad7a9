// The sound stream's timeline: what has been mixed up to which frame, from
// the source or as silence, and the taps that see every frame.
#include "platform/sound_stream.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/host.h"

namespace {
std::mutex stream_lock;
SoundSource source = nullptr;
std::vector<SoundTap> taps;
int64_t frames_written = 0;
bool output_open = false;
// True while the host's device pulls frames on its own thread.
bool device_pulls = false;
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

void CloseDevice() {
  if (!device_pulls) return;
  // The host's close waits for a running pull, which takes the lock itself.
  InstalledHost().close_sound();
  std::lock_guard<std::mutex> hold(stream_lock);
  device_pulls = false;
  // The stream so far was what the device took; from here it is silence.
  FillUpTo(SoundFramesAt(ClockNowNs()), false);
}
}  // namespace

bool OpenSoundOutput() {
  if (fails_for_testing) return false;
  if (output_open) return true;
  const Host& host = InstalledHost();
  if (host.open_sound) {
    {
      // The device starts now: the stream so far was silence.
      std::lock_guard<std::mutex> hold(stream_lock);
      FillUpTo(SoundFramesAt(ClockNowNs()), false);
      device_pulls = true;
    }
    // A host without speakers leaves the card as it is: the stream then
    // follows the clock, as it does headless, and the host says why.
    if (!host.open_sound()) {
      std::lock_guard<std::mutex> hold(stream_lock);
      device_pulls = false;
    }
  }
  output_open = true;
  return true;
}

void CloseSoundOutput() {
  SetSoundSource(nullptr);
  output_open = false;
  CloseDevice();
}

bool SoundOutputOpen() { return output_open; }

void SetSoundSource(SoundSource new_source) {
  std::lock_guard<std::mutex> hold(stream_lock);
  source = new_source;
}

void MixSoundFrames(int16_t* frames, int frame_count) {
  std::lock_guard<std::mutex> hold(stream_lock);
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
  CloseDevice();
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

void SetSoundOutputFailsForTesting(bool fails) { fails_for_testing = fails; }

void ResetSoundStream() {
  CloseDevice();
  std::lock_guard<std::mutex> hold(stream_lock);
  source = nullptr;
  taps.clear();
  frames_written = 0;
  output_open = false;
  fails_for_testing = false;
}
