// The WAV file of a run: the whole sound stream from the moment it starts.
#pragma once
#include <string>

// Starts the file (under a temporary name beside its target, or straight
// into a device) and taps the sound stream: 16-bit stereo PCM at 48 kHz.
// False with the reason when the file cannot be created.
bool StartWavOutput(const std::string& path, std::string& error);
bool StartWavOutput(const std::string& path);
// After the stream's last frame: writes the header's lengths, closes the
// file and puts it in place. False with the reason (also reported as the
// run's output failure) when a write failed on the way.
bool FinishWavOutput(std::string& error);
void FinishWavOutput();
// Stops the tap and removes the unfinished file.
void DiscardWavOutput();
