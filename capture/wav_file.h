// The WAV file of a run: the whole sound stream from the moment it starts.
#pragma once
#include <string>

// Starts the file and taps the sound stream: 16-bit stereo PCM at 48 kHz.
// False when the file cannot be created.
bool StartWavOutput(const std::string& path);
// After the stream's last frame: writes the header's lengths and closes
// the file.
void FinishWavOutput();
