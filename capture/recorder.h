// Recording the whole run as a video with its sound, through ffmpeg.
#pragma once
#include <cstdint>
#include <string>

// The ffmpeg program on PATH, or "" when there is none.
std::string FindFfmpeg();

// Starts the recording: every retrace from now on becomes a frame of
// 1600x1200 (4:3, crisp pixels), and the sound output is kept beside it.
bool StartRecording(const std::string& path, std::string& error);
bool Recording();
// Ends the video and puts picture and sound together into the file.
// Returns false (with a reason) when ffmpeg failed.
bool FinishRecording(std::string& error);

// Shows "recording: N s of M s" on the terminal while recording, when
// stdout is one; total_ms is the expected length of the run.
void SetRecordingProgress(bool on_terminal, int64_t total_ms);
