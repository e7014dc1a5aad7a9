// The frame dump: every displayed picture that differs from the one before.
#pragma once
#include <memory>
#include <string>

#include "run/output.h"

// An output (run/output.h) that writes every displayed picture that differs
// from the last one into the folder (made when it is not there, with the
// folders above it), as frames.tsv and one PNG per line (.cells beside a
// text picture); its Start fails with the reason when the folder cannot be
// written. The pictures go into a scratch folder first: an earlier dump in
// the folder stays as it was until this one is whole. Kept, the earlier
// dump's index and pictures (NNNNNN.png, NNNNNN.cells, frames.tsv) give
// way to the new ones; other files stay. Discarded, what it wrote and the
// folders it made are gone.
std::unique_ptr<Output> MakeFrameDumpOutput(const std::string& directory);
