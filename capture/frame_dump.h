// The frame dump: every displayed picture that differs from the one before.
#pragma once
#include <memory>
#include <string>

#include "run/output.h"

// An output (run/output.h) that writes every displayed picture that differs
// from the last one into the folder (made when it is not there, with the
// folders above it), as frames.tsv and one PNG per line (.cells beside a
// text picture). The pictures go into a scratch folder beside it first
// (ScratchName, locked while the run lives): kept, it takes the folder's
// place in one step, exchanged for an earlier dump (which is then removed)
// with the earlier folder's permissions and owner; discarded, it is gone
// with the folders the run made. Its Start fails with the reason when the
// folder cannot be written or replaced so: a folder holding anything but an
// earlier dump's files, a mount point, a folder whose own folder cannot
// take the scratch folder, a link to nothing, a file system that cannot
// exchange two folders, a folder another run is writing.
std::unique_ptr<Output> MakeFrameDumpOutput(const std::string& directory);

// For tests: called before each step of putting a finished dump in place,
// with its name ("index", then "rename" for a new folder, or "check",
// "attributes", "exchange", "remove" and "removing", after the first of the
// earlier files is gone); a false return fails the step as the system
// would.
using DumpStepHook = bool (*)(const char* step);
void SetDumpStepHook(DumpStepHook hook);
