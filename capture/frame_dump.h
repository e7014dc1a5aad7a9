// The frame dump: every displayed picture that differs from the one before.
#pragma once
#include <string>

// Starts the dump into the folder (made when it is not there, with the
// folders above it); false with the reason when it cannot be written. The
// pictures go into a scratch folder first: an earlier dump in the folder
// stays as it was until this one is whole.
bool StartFrameDump(const std::string& directory, std::string& error);
// At the end of the program: what is shown now, if it differs from the
// last line, as one more line; then every picture is written and the dump
// put in place. In a folder that held an earlier dump, its index and
// pictures (NNNNNN.png, NNNNNN.cells, frames.tsv) give way to the new ones;
// other files stay. False (reported as the run's output failure) when a
// file could not be written; the earlier dump then stays.
bool FinishFrameDump();
// Stops the dump and removes what it wrote, and the folders it made; the
// folder asked for stays as it was.
void DiscardFrameDump();
