// Which retrace a real display shows at each of its refreshes. The retrace
// clock never follows the display: a refresh shows the newest retrace whose
// start is not later than the moment the refresh reaches the screen.
#pragma once
#include <cstdint>

class RefreshPacer {
 public:
  // One display refresh, at the time (on the retrace clock, in ns) it
  // reaches the screen: the retrace it shows. Never older than the one the
  // refresh before showed, never one whose start is later than refresh_ns.
  int64_t RetraceFor(int64_t refresh_ns);
  // The retrace the last refresh showed, -1 before the first.
  int64_t LastRetrace() const { return last_retrace_; }
  void Reset() { last_retrace_ = -1; }

 private:
  int64_t last_retrace_ = -1;
};
