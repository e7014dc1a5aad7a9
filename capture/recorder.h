// Recording the whole run as a video with its sound, through ffmpeg.
#pragma once
#include <cstdint>
#include <string>

// The formats --record writes, as the help and the refusal of another
// extension name them: ".mp4 or .mov (H.264 and AAC), .mkv (...), ...".
std::string RecordFormatsText();

// The ffmpeg program on PATH, or "" when there is none.
std::string FindFfmpeg();

// Starts the recording: from now on every picture the display shows
// becomes a frame of 1600x1200 (4:3, crisp pixels) at the retrace it first
// shows, and the sound output is kept beside it. The extension chooses the
// format: .mp4 and .mov H.264 and AAC, .mkv lossless FFV1 (RGB) and FLAC,
// .webm VP9 and Opus. False with the reason, before anything is written,
// for another extension, an encoder this ffmpeg lacks, or a target that
// cannot be written.
bool StartRecording(const std::string& path, std::string& error);
bool Recording();
// Ends the video. With keep, puts picture and sound together into the file
// and renames it into place (false, reported as the run's output failure,
// when ffmpeg failed; false without a report when an end was asked for
// meanwhile). Without keep, stops ffmpeg and removes what was written. The
// scratch files are gone either way.
bool FinishRecording(bool keep);

// Shows "recording: N s of M s" on the terminal while recording, when
// stdout is one; total_ms is the expected length of the run.
void SetRecordingProgress(bool on_terminal, int64_t total_ms);
