// The retrace clock. Time only moves inside the waits; every retrace that a
// wait passes is shown through the retrace hooks, in order.
#include "platform/clock.h"

#include <vector>

#include "platform/host.h"
#include "platform/sound_stream.h"

namespace {
// 70086 retraces take exactly 1000 s, so both conversions split their
// argument into whole 1000 s spans and a rest: no product leaves 64 bits
// before the clock itself does (292 years).
constexpr int64_t kSpanNs = 1'000'000'000'000LL;

int64_t virtual_now_ns = 0;
int64_t last_shown_retrace = 0;
std::vector<RetraceHook> retrace_hooks;

void SleepUntil(int64_t ns) {
  if (const Host& host = InstalledHost(); host.sleep_until) {
    host.sleep_until(ns);
  } else if (ns > virtual_now_ns) {
    virtual_now_ns = ns;
  }
}

void ShowRetrace(int64_t retrace) {
  if (const Host& host = InstalledHost(); host.present) host.present(retrace);
  for (RetraceHook hook : retrace_hooks) hook(retrace);
}
}  // namespace

int64_t RetraceStartNs(int64_t retrace) {
  const int64_t spans = retrace / kRetraceRateMilliHz;
  const int64_t rest = retrace % kRetraceRateMilliHz;
  return spans * kSpanNs + rest * kSpanNs / kRetraceRateMilliHz;
}

int64_t RetraceIndexAt(int64_t ns) {
  if (ns < 0) return 0;
  // The largest k with k x 10^12 < (ns + 1) x 70086, the product taken in
  // whole spans and a rest.
  int64_t spans = ns / kSpanNs;
  int64_t rest = ns % kSpanNs + 1;
  if (rest == kSpanNs) {
    ++spans;
    rest = 0;
  }
  return spans * kRetraceRateMilliHz + (rest * kRetraceRateMilliHz - 1) / kSpanNs -
         (rest == 0 ? 1 : 0);
}

int64_t ClockNowNs() {
  const Host& host = InstalledHost();
  return host.now_ns ? host.now_ns() : virtual_now_ns;
}

int64_t LastShownRetrace() { return last_shown_retrace; }

void LetClockRunTo(int64_t target) {
  // Show every retrace up to the target at its own moment; the display
  // memory cannot change while the clock runs.
  for (;;) {
    const int64_t next = last_shown_retrace + 1;
    const int64_t start = RetraceStartNs(next);
    if (start > target) break;
    SleepUntil(start);
    last_shown_retrace = next;
    SoundStreamFollowClock(start);
    ShowRetrace(next);
  }
  SleepUntil(target);
  // A late real clock may already be past further retraces: show them too.
  const int64_t now = ClockNowNs();
  while (RetraceStartNs(last_shown_retrace + 1) <= now) {
    ++last_shown_retrace;
    ShowRetrace(last_shown_retrace);
  }
  SoundStreamFollowClock(now);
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

void AddRetraceHook(RetraceHook hook) { retrace_hooks.push_back(hook); }

void ResetClock() {
  virtual_now_ns = 0;
  last_shown_retrace = 0;
  retrace_hooks.clear();
}
