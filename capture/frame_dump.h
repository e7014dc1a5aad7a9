// The frame dump: every displayed picture that differs from the one before.
#pragma once
#include <string>

// Creates the folder and starts frames.tsv; false when it cannot.
bool StartFrameDump(const std::string& directory);
// At the end of the program: what is shown now, if it differs from the
// last line, as one more line.
void FinishFrameDump();
