// The retrace clock. Time only moves inside the waits; every retrace that a
// wait passes is shown through the retrace hooks, in order.
#include "platform/clock.h"

#include <vector>

namespace {
int64_t virtual_now_ns = 0;
int64_t VirtualNow() { return virtual_now_ns; }
void VirtualSleepUntil(int64_t ns) {
  if (ns > virtual_now_ns) virtual_now_ns = ns;
}

ClockBackend backend{VirtualNow, VirtualSleepUntil};
int64_t last_shown_retrace = 0;
std::vector<RetraceHook> retrace_hooks;
std::vector<AdvanceHook> advance_hooks;

void NotifyAdvance(int64_t now) {
  for (AdvanceHook hook : advance_hooks) hook(now);
}
}  // namespace

int64_t RetraceStartNs(int64_t retrace) {
  return retrace * 1'000'000'000'000LL / kRetraceRateMilliHz;
}

int64_t RetraceIndexAt(int64_t ns) {
  // The largest k with RetraceStartNs(k) <= ns.
  int64_t k = ns * kRetraceRateMilliHz / 1'000'000'000'000LL;
  while (RetraceStartNs(k + 1) <= ns) ++k;
  while (k > 0 && RetraceStartNs(k) > ns) --k;
  return k;
}

int64_t ClockNowNs() { return backend.now_ns(); }

int64_t LastShownRetrace() { return last_shown_retrace; }

void LetClockRunTo(int64_t target) {
  // Show every retrace up to the target at its own moment; the display
  // memory cannot change while the clock runs.
  for (;;) {
    const int64_t next = last_shown_retrace + 1;
    const int64_t start = RetraceStartNs(next);
    if (start > target) break;
    backend.sleep_until(start);
    last_shown_retrace = next;
    NotifyAdvance(start);
    for (RetraceHook hook : retrace_hooks) hook(next);
  }
  backend.sleep_until(target);
  // A late real clock may already be past further retraces: show them too.
  const int64_t now = backend.now_ns();
  while (RetraceStartNs(last_shown_retrace + 1) <= now) {
    ++last_shown_retrace;
    for (RetraceHook hook : retrace_hooks) hook(last_shown_retrace);
  }
  NotifyAdvance(now);
}

void WaitVerticalRetrace() {
  const int64_t now = ClockNowNs();
  // In a retrace (or exactly at its start): wait it out, then the next.
  const int64_t k = RetraceIndexAt(now);
  LetClockRunTo(RetraceStartNs(k + 1));
}

void WaitRetraceEnd() {
  const int64_t now = ClockNowNs();
  const int64_t k = RetraceIndexAt(now);
  const int64_t end = RetraceStartNs(k) + kRetraceLengthNs;
  LetClockRunTo(now < end ? end : RetraceStartNs(k + 1) + kRetraceLengthNs);
}

void DelayMs(uint16_t ms) {
  const uint32_t microseconds = uint32_t{ms} * 1000u;
  if (microseconds == 0) return;
  LetClockRunTo(ClockNowNs() + int64_t{microseconds} * 1000);
}

void InstallClockBackend(const ClockBackend& installed) { backend = installed; }

void AddRetraceHook(RetraceHook hook) { retrace_hooks.push_back(hook); }
void AddAdvanceHook(AdvanceHook hook) { advance_hooks.push_back(hook); }

void ResetClock() {
  virtual_now_ns = 0;
  backend = ClockBackend{VirtualNow, VirtualSleepUntil};
  last_shown_retrace = 0;
  retrace_hooks.clear();
  advance_hooks.clear();
}
