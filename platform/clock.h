// The retrace clock: every wait and every timestamp of the program.
#pragma once
#include <cstdint>

// The VGA's vertical refresh: 70.086 Hz.
constexpr int64_t kRetraceRateMilliHz = 70086;
// A retrace (the status bit set) lasts two scan lines of 449.
constexpr int64_t kRetraceLengthNs = 63'500;

// Retrace k begins at k / rate seconds after the program started.
int64_t RetraceStartNs(int64_t retrace);
// The last retrace that began at or before the given time.
int64_t RetraceIndexAt(int64_t ns);

int64_t ClockNowNs();

// Returns at the start of a retrace; first waits out one in progress.
void WaitVerticalRetrace();
// Returns just after the end of a retrace; one frame per call.
void WaitRetraceEnd();
// Returns after ms x 1000 microseconds.
void DelayMs(uint16_t ms);
// Lets the clock run to the given time (key polls use this).
void LetClockRunTo(int64_t ns);

// Called at every retrace the clock passes, with the retrace number, after
// the clock has reached its start and the host has presented it: capture
// takes its picture then. The clock is the host's (platform/host.h), or a
// virtual one that jumps to the end of every wait.
using RetraceHook = void (*)(int64_t retrace);
void AddRetraceHook(RetraceHook hook);

// The last retrace that has been shown.
int64_t LastShownRetrace();

// Start of the program: virtual time 0, retrace 0 shown, no hooks.
void ResetClock();
