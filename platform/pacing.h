// Which retrace a real display shows at each of its refreshes. The retrace
// clock never follows the display: a refresh shows the newest retrace whose
// start is not later than the moment the refresh reaches the screen.
//
// Measured refresh times jitter (a thread wakes late, a timestamp is taken
// after the flip), so the pacer locks onto the display: it estimates the
// refresh period and phase from the times it is given, and decides on that
// steady timeline, moved earlier by the jitter it has seen, so that the
// jitter neither shows a retrace before its start nor turns the regular
// pattern of held and skipped retraces into stutter.
#pragma once
#include <cstdint>

class RefreshPacer {
 public:
  // One display refresh, at the time (on the retrace clock, in ns) it
  // reaches the screen: the retrace it shows. Never older than the one the
  // refresh before showed, never one whose start is later than refresh_ns.
  int64_t RetraceFor(int64_t refresh_ns);
  // The same for a host that learns a refresh's time only once it has come
  // (a present that returns at the flip): it reports each refresh it saw,
  // and before the next one asks for that refresh's retrace, at the moment
  // it draws it (now_ns: only a retrace begun by then has its picture).
  void FollowRefresh(int64_t refresh_ns);
  int64_t RetraceForNextRefresh(int64_t now_ns);
  // The refresh period the display says it has (0: none): the first two
  // refreshes given may then lie some refreshes apart.
  void SetExpectedPeriod(int64_t period_ns) {
    expected_period_ns_ = static_cast<double>(period_ns);
  }
  // The retrace the last refresh showed, -1 before the first.
  int64_t LastRetrace() const { return last_retrace_; }
  // Forgets the display and the retrace shown.
  void Reset() { *this = RefreshPacer(); }

  // Whether the refresh times given so far follow one steady period.
  bool Locked() const { return samples_ >= kLockSamples; }
  // The display's refresh period as measured, 0 while unknown.
  int64_t RefreshPeriodNs() const;
  // When the next refresh is due, from the steady timeline (or the last
  // time given plus the period); -1 while no period is known.
  int64_t NextRefreshNs() const;
  // The first refresh of the timeline after ns (-1 while no period is
  // known), for a host that leaves still pictures out.
  int64_t NextRefreshAfter(int64_t ns) const;
  // How much earlier than the steady timeline a refresh is decided: the
  // jitter seen.
  int64_t MarginNs() const;

 private:
  static constexpr int kLockSamples = 8;
  // Starts measuring again from this refresh (the display changed, the
  // refreshes paused, or the times went back).
  void Restart(int64_t refresh_ns);
  void Follow(int64_t refresh_ns);
  // The retrace for a refresh decided at decided_ns on the timeline.
  int64_t Pick(int64_t decided_ns);

  int64_t last_retrace_ = -1;
  // Refreshes followed since the last restart.
  int samples_ = 0;
  // The steady timeline: the last refresh's estimated time and the period.
  int64_t estimate_ns_ = 0;
  double period_ns_ = 0;
  int64_t last_refresh_ns_ = 0;
  // The mean distance of the refreshes from the timeline, and the margin
  // that follows it.
  double mean_jitter_ns_ = 0;
  double margin_ns_ = 0;
  int outliers_ = 0;
  int misses_ = 0;
  // The timeline has just been found: one catch-up skip is allowed.
  bool just_locked_ = false;
  double expected_period_ns_ = 0;
};
