// The frame dump: every displayed picture that differs from the one before.
#pragma once
#include <string>

// Creates the folder and starts the dump; false with the reason when it
// cannot. An earlier frames.tsv in the folder is removed: the index stands
// only beside a complete dump.
bool StartFrameDump(const std::string& directory, std::string& error);
// At the end of the program: what is shown now, if it differs from the
// last line, as one more line; then every picture is written and
// frames.tsv put in place. False (reported as the run's output failure)
// when a file could not be written; the dump is then removed.
bool FinishFrameDump();
// Stops the dump and removes the files it wrote (and the folder, when it
// made it and nothing else is in it).
void DiscardFrameDump();
