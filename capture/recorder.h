// Recording the whole run as a video with its sound, through ffmpeg.
#pragma once
#include <memory>
#include <string>

#include "run/output.h"

// The formats --record writes, as the help and the refusal of another
// extension name them: ".mp4 or .mov (H.264 and AAC), .mkv (...), ...".
std::string RecordFormatsText();

// The ffmpeg program on PATH, or "" when there is none.
std::string FindFfmpeg();

// An output (run/output.h) that records the run: every picture the display
// shows becomes a frame of 1600x1200 (4:3, crisp pixels) at the retrace it
// first shows, the sound beside it, and the last picture stays for five
// seconds. The extension chooses the format: .mp4 and .mov H.264 and AAC,
// .mkv lossless PNG (by palette index) and FLAC, .webm VP9 and Opus. Its Start fails
// with the reason, before anything is written, without ffmpeg, for another
// extension, an encoder this ffmpeg lacks, or a target that cannot be
// written. Kept, picture and sound are put together into the file, which is
// renamed into place; the scratch files are gone either way. With
// show_progress, "recording: N s of M s" on standard output meanwhile.
std::unique_ptr<Output> MakeVideoOutput(const std::string& path, bool show_progress);
