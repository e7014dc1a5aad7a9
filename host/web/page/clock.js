// The run's clock, in milliseconds since its start: it stands still while
// the run is paused, and the paused time never counts. The run, its
// pictures and its sound all read it.
'use strict';

const CwClock = (() => {
  let startMs = 0;
  let pausedMs = 0;
  let pausedAt = null;

  return {
    // A new run's clock from now, standing still if the run is paused.
    Start(paused) {
      startMs = performance.now();
      pausedMs = 0;
      pausedAt = paused ? startMs : null;
    },
    // The run's time at the page's time stamp (now, by default).
    Ms(at = performance.now()) {
      return (pausedAt ?? at) - startMs - pausedMs;
    },
    Stop() {
      if (pausedAt === null) pausedAt = performance.now();
    },
    Go() {
      if (pausedAt === null) return;
      pausedMs += performance.now() - pausedAt;
      pausedAt = null;
    },
    // A seek: the run's time is ms from now on, standing still if paused.
    Set(ms) {
      startMs = (pausedAt ?? performance.now()) - pausedMs - ms;
    },
  };
})();
