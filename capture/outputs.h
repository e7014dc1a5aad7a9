// The capture formats as outputs of a run (run/output.h), each in front of
// its own module: the frame dump, the WAV file and the video.
#pragma once
#include <memory>
#include <string>

#include "run/output.h"

// Every displayed picture into the folder (capture/frame_dump.h).
std::unique_ptr<Output> MakeFrameDumpOutput(const std::string& directory);
// The whole sound stream as a WAV file (capture/wav_file.h).
std::unique_ptr<Output> MakeWavOutput(const std::string& path);
// The run as a video with its sound (capture/recorder.h), holding the last
// picture for five seconds; with show_progress, a progress line on the
// terminal. Needs ffmpeg on PATH.
std::unique_ptr<Output> MakeVideoOutput(const std::string& path, bool show_progress);

// Capture back at its start: a dump, WAV or recording left over is
// discarded and no output failure stands. Added to ResetRun by each of the
// makers above.
void ResetCapture();
