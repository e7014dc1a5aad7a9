// What each exit code means.
#include "run/exit_codes.h"

namespace {
// Holds the exit codes and their meanings as text rows and hands them to other code as one
// read-only span. The codes are strings, not numbers, because a row may stand for several, as the
// last one does. A code is no unique key either: 131 is both a run-time error and SIGQUIT (128 +
// 3), so a search that stops at the first match finds only the former. Adjacent literals join with
// nothing between them, so each piece of a meaning carries its own space at the break.
const ExitCodeMeaning kTable[] = {
    {"0",
     "the normal end, and after each of the intro's own messages; also the window closed "
     "before the end, which keeps no unfinished output"},
    {"1", "the point store overflowed"},
    {"2", "run-time error: a data file is missing"},
    {"3",
     "run-time error: a data file's path leads nowhere (a link loop, a name too long, a file "
     "where a folder should be)"},
    {"4", "run-time error: too many open files"},
    {"5",
     "run-time error: a data file cannot be read (access denied: unreadable, a folder, a device, "
     "a pipe)"},
    {"100", "run-time error: a data file is shorter than it should be"},
    {"131", "run-time error: a seek before the start of a data file (the file is too short)"},
    {"203", "run-time error: out of memory"},
    {"64",
     "bad command line: an unknown option or value, an output that cannot be created (a loop of "
     "links, a dump folder that holds files other than an earlier dump's or cannot be replaced as "
     "a whole), an output another run is writing, a video format that cannot be written, two "
     "outputs on one path, a data folder that does not exist, an empty name for a folder or a "
     "file"},
    {"65",
     "--headless ran out of scripted keys while the intro waits for one, which keeps no "
     "unfinished output; the line names keys that answer every prompt"},
    {"69", "no display a person can see (use --headless)"},
    {"70",
     "an output (dump, WAV, video) could not be written or the program failed inside, which "
     "ends the run at once; or a screenshot could not be written, which the run outlasts; one "
     "line on standard error says which"},
    {"129, 130, 131, 141, 143",
     "ended by SIGHUP, SIGINT (Ctrl+C), SIGQUIT (Ctrl+\\), SIGPIPE or SIGTERM (128 + the "
     "signal's number, as for every signal that ends a program, e.g. 138 for SIGUSR1), through "
     "the normal end: sound released, scratch files removed, unfinished outputs gone, one line "
     "naming the signal; SIGQUIT's 131 is told from the run-time error's by that line and by the "
     "outputs, which the run-time error keeps"},
};
}  // namespace

// The span takes its length from the array, so a new row needs no count changed here. It copies
// nothing and points into kTable, which lives as long as the program.
const std::span<const ExitCodeMeaning> kExitCodes(kTable);
