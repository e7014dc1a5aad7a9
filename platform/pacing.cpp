// The display pacing rule.
#include "platform/pacing.h"

#include "platform/clock.h"

int64_t RefreshPacer::RetraceFor(int64_t refresh_ns) {
  const int64_t retrace = refresh_ns < 0 ? 0 : RetraceIndexAt(refresh_ns);
  if (retrace > last_retrace_) last_retrace_ = retrace;
  return last_retrace_;
}
