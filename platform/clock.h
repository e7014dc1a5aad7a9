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

// What a back-end does for the clock. The headless one jumps a virtual
// time; the window sleeps in real time and keeps its window alive.
struct ClockBackend {
  int64_t (*now_ns)();
  void (*sleep_until)(int64_t ns);
};
void InstallClockBackend(const ClockBackend& backend);

// Called at every retrace the clock passes, with the retrace number, after
// the clock has reached its start: the display takes its picture then.
using RetraceHook = void (*)(int64_t retrace);
// Called whenever the clock has moved on (sound output follows it).
using AdvanceHook = void (*)(int64_t now_ns);
void AddRetraceHook(RetraceHook hook);
void AddAdvanceHook(AdvanceHook hook);

// The last retrace that has been shown.
int64_t LastShownRetrace();

// Start of the program: time 0, retrace 0 shown, no hooks, virtual time.
void ResetClock();
