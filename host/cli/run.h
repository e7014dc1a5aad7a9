// One run of the program: the host and the outputs the options ask for,
// the intro, and the end of the run.
#pragma once

#include "host/cli/options.h"

// Runs the intro under the options and returns the program's exit code.
int PlayIntro(const Options& options);
