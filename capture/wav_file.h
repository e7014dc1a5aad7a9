// The WAV file of a run: the whole sound stream from the moment it starts.
#pragma once
#include <memory>
#include <string>

#include "run/output.h"

// An output (run/output.h) that writes the sound stream as 16-bit stereo PCM
// at 48 kHz, under a temporary name beside its target (or straight into a
// device or a pipe), on a thread of its own; kept, the header's lengths are
// written and the file is put in place. Its Start fails with the reason when
// the file cannot be created.
std::unique_ptr<Output> MakeWavOutput(const std::string& path);
