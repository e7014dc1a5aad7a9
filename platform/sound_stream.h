// The sound stream: one 48 kHz stereo stream from time 0, mixed from the
// current source (or silence), pulled by the host's audio device or mixed
// in step with the clock, and copied to every tap (WAV, video). Following
// the clock with no tap, nobody hears it: its frames are counted, not mixed.
#pragma once
#include <cstdint>

constexpr int kOutputRateHz = 48000;
constexpr int kOutputChannels = 2;

// Fills frame_count interleaved stereo frames. Called with the stream's
// lock held, on the device's thread when the host's device pulls.
using SoundSource = void (*)(int16_t* frames, int frame_count);

// Opens the output at the clock's time now_ns: the host's audio device, or
// the virtual one that follows the clock (headless, or where the host's
// device does not open). False only when the card itself fails
// (SetSoundOutputFailsForTesting).
bool OpenSoundOutput(int64_t now_ns);
// Closes the device at the clock's time now_ns; the stream goes on as
// silence, following the clock.
void CloseSoundOutput(int64_t now_ns);
bool SoundOutputOpen();
// What the output plays from now on; nullptr plays silence. When this
// returns, the previous source is no longer being called. Returns the
// stream frame the new source begins at.
int64_t SetSoundSource(SoundSource source);

// For a device that pulls: the next frame_count frames of the stream.
void MixSoundFrames(int16_t* frames, int frame_count);
// The clock has reached now_ns: unless a device pulls, the stream is
// brought up to that moment.
void SoundStreamFollowClock(int64_t now_ns);
// At the very end, with the final clock time: closes the device and brings
// the stream up to that time.
void FinishSoundStream(int64_t end_ns);

// Receives every frame of the stream in order from the moment it is added,
// at most kSoundChunkFrames at a time; on the device's thread when a device
// pulls. Add taps before the sound starts: a source that played unheard
// (no tap, no device) goes on from where it stood, not from the clock.
constexpr int kSoundChunkFrames = 4096;
using SoundTap = void (*)(const int16_t* frames, int frame_count);
void AddSoundTap(SoundTap tap);
void RemoveSoundTap(SoundTap tap);

// Frames of the stream handed out so far, and the frame count the stream
// has at a clock time.
int64_t SoundFramesWritten();
// Whole seconds and the rest apart, so that the product fits for centuries.
constexpr int64_t SoundFramesAt(int64_t ns) {
  return ns / 1'000'000'000 * kOutputRateHz + ns % 1'000'000'000 * kOutputRateHz / 1'000'000'000;
}

// A seek: the host's device, when one pulls, is set aside while the machine
// starts again and runs unheard to the moment sought; it plays silence
// meanwhile, and the stream behaves as headless (ResetSoundStream leaves
// the device as it is; closing the output closes it).
void ParkSoundDevice();
// At the moment sought: the stream goes on from the frame, and the host's
// device pulls it again if the output is open and a device opened for it
// in this run (set aside, or closed by the run's end since).
void ContinueSoundStreamAt(int64_t frame);

// Tests: the next OpenSoundOutput fails as the card itself would.
void SetSoundOutputFailsForTesting(bool fails);
// Back to the start: no device, no taps, nothing written.
void ResetSoundStream();
// The same for a seek's start: a device set aside stays so, and a device
// that opened in this run is opened again when the stream goes on.
void RestartSoundStream();
