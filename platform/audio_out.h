// The sound output: one 48 kHz stereo stream from time 0, fed to the audio
// device (window) or mixed in step with the virtual clock (headless), and
// copied to the WAV file and the recorder's tap.
#pragma once
#include <cstdint>
#include <string>

constexpr int kOutputRateHz = 48000;
constexpr int kOutputChannels = 2;

// Fills frame_count interleaved stereo frames. Called with the output lock
// held, on the audio thread in a window.
using SoundSource = void (*)(int16_t* frames, int frame_count);

// Opens the output: the default SDL audio device in a window, the virtual
// output headless. False when no device can be had.
bool OpenSoundOutput();
// Closes the device; the stream goes on as silence.
void CloseSoundOutput();
bool SoundOutputOpen();
// What the output plays from now on; nullptr plays silence. When this
// returns, the previous source is no longer being called.
void SetSoundSource(SoundSource source);

// The host: call before the intro runs. The WAV holds the whole output
// stream from time 0, silence included, as 16-bit stereo PCM at 48 kHz.
bool StartWavOutput(const std::string& path);
// The host, at the very end, with the final clock time: brings the stream
// up to that time, closes the WAV and the device.
void FinishSoundOutput(int64_t end_ns);

// Receives every frame of the output stream in order from time 0. In a
// window it is called on the audio thread.
using SoundTap = void (*)(const int16_t* frames, int frame_count);
void SetSoundTap(SoundTap tap);

// Frames of the stream handed out so far, and the frame count the stream
// has at a clock time.
int64_t SoundFramesWritten();
constexpr int64_t SoundFramesAt(int64_t ns) { return ns * kOutputRateHz / 1'000'000'000; }

// Tests: the next OpenSoundOutput fails as if there were no device.
void SetSoundOutputFailsForTesting(bool fails);
// Back to the start: no device, no WAV, no tap, nothing written.
void ResetSoundOutput();
