// The display pacing rule, on a timeline locked to the display's refreshes.
#include "platform/pacing.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

namespace {
constexpr double kRetracePeriodNs = 1e12 / kRetraceRateMilliHz;
// Refresh rates from 10 to 500 Hz.
constexpr double kMinPeriodNs = 2'000'000;
constexpr double kMaxPeriodNs = 100'000'000;
// Before the timeline is known, refreshes are decided this much early.
constexpr int64_t kStartMarginNs = 1'000'000;
// A host may leave refreshes out (a still picture needs no present): the
// timeline carries on across them, up to this many; a refresh off the
// timeline after more than a few of them means the display changed.
constexpr double kMaxMissedRefreshes = 1000;
constexpr double kFewMissedRefreshes = 8;
// The timeline is the least-squares line through the refreshes, the
// latest this many weighing most: a few seconds of refreshes, so that
// jitter hardly moves it and a drifting display clock is still followed.
constexpr double kSteadySamples = 1024;
// The margin: two and a half times the mean distance of the refreshes from
// the timeline (the whole jitter when it is spread evenly), changed only in
// steps of a quarter millisecond or more, so that it holds still.
constexpr double kMarginPerMeanJitter = 2.5;
constexpr double kMarginStepNs = 250'000;
// A refresh this far off the timeline (beyond the jitter seen) is left out;
// three in a row mean the display changed.
constexpr double kOutlierSlackNs = 1'000'000;
constexpr int kOutliersToRestart = 3;
// Refreshes left out between those given, off the timeline by more than
// the margin, so many times in a row: the display is faster than it was.
constexpr int kMissesToRestart = 3;
}  // namespace

void RefreshPacer::Restart(int64_t refresh_ns) {
  samples_ = 1;
  estimate_ns_ = refresh_ns;
  period_ns_ = 0;
  last_refresh_ns_ = refresh_ns;
  mean_jitter_ns_ = 0;
  margin_ns_ = 0;
  outliers_ = 0;
  misses_ = 0;
}

void RefreshPacer::Follow(int64_t refresh_ns) {
  if (samples_ == 0 || refresh_ns < last_refresh_ns_) return Restart(refresh_ns);
  if (samples_ == 1) {
    double gap = static_cast<double>(refresh_ns - last_refresh_ns_);
    // Some refreshes apart, by the period the display says it has.
    if (expected_period_ns_ > 0) {
      const double refreshes = std::max(1.0, std::round(gap / expected_period_ns_));
      if (std::abs(gap / refreshes - expected_period_ns_) < expected_period_ns_ / 4) {
        gap /= refreshes;
      }
    }
    if (gap < kMinPeriodNs || gap > kMaxPeriodNs) return Restart(refresh_ns);
    period_ns_ = gap;
    estimate_ns_ = last_refresh_ns_ = refresh_ns;
    samples_ = 2;
    return;
  }
  // The refreshes since the last one given (more than one when some were
  // not reported), and how far this one lies off the timeline.
  const double ahead = static_cast<double>(refresh_ns - estimate_ns_);
  const double refreshes = std::max(1.0, std::round(ahead / period_ns_));
  if (refreshes > kMaxMissedRefreshes) return Restart(refresh_ns);
  const double error = ahead - refreshes * period_ns_;
  last_refresh_ns_ = refresh_ns;
  misses_ = refreshes > 1 && std::abs(error) > margin_ns_ ? misses_ + 1 : 0;
  if (misses_ >= kMissesToRestart) return Restart(refresh_ns);
  if (Locked() && std::abs(error) > 4 * margin_ns_ + kOutlierSlackNs) {
    if (++outliers_ >= kOutliersToRestart || refreshes > kFewMissedRefreshes) {
      return Restart(refresh_ns);
    }
    estimate_ns_ += std::llround(refreshes * period_ns_);
    return;
  }
  outliers_ = 0;
  // The gains of a least-squares line through the refreshes so far (the
  // first ones set it up quickly), down to those of the steady one.
  const double n = std::min<double>(samples_ + 1, kSteadySamples);
  const double phase_gain = 2 * (2 * n - 1) / (n * (n + 1));
  const double period_gain = 6 / (n * (n + 1));
  estimate_ns_ += std::llround(refreshes * period_ns_ + phase_gain * error);
  period_ns_ = std::clamp(period_ns_ + period_gain * error / refreshes, kMinPeriodNs, kMaxPeriodNs);
  mean_jitter_ns_ += (std::abs(error) - mean_jitter_ns_) / n;
  const double wanted = std::min(kMarginPerMeanJitter * mean_jitter_ns_, period_ns_ / 2);
  if (!Locked() || std::abs(wanted - margin_ns_) >= kMarginStepNs) margin_ns_ = wanted;
  if (samples_ < kSteadySamples) ++samples_;
}

int64_t RefreshPacer::RefreshPeriodNs() const {
  return samples_ >= 2 ? std::llround(period_ns_) : 0;
}

int64_t RefreshPacer::NextRefreshNs() const {
  return samples_ >= 2 ? estimate_ns_ + std::llround(period_ns_) : -1;
}

int64_t RefreshPacer::NextRefreshAfter(int64_t ns) const {
  if (samples_ < 2) return -1;
  if (ns < estimate_ns_) return estimate_ns_;
  const double refreshes = std::floor(static_cast<double>(ns - estimate_ns_) / period_ns_) + 1;
  return estimate_ns_ + std::llround(refreshes * period_ns_);
}

int64_t RefreshPacer::MarginNs() const {
  return Locked() ? std::llround(margin_ns_) : kStartMarginNs;
}

void RefreshPacer::FollowRefresh(int64_t refresh_ns) {
  const bool was_locked = Locked();
  Follow(refresh_ns);
  if (!was_locked && Locked()) just_locked_ = true;
}

int64_t RefreshPacer::RetraceFor(int64_t refresh_ns) {
  FollowRefresh(refresh_ns);
  return Pick(Locked() ? std::min(refresh_ns, estimate_ns_ - MarginNs())
                       : refresh_ns - kStartMarginNs);
}

int64_t RefreshPacer::RetraceForNextRefresh(int64_t now_ns) {
  return Pick(Locked() ? std::min(now_ns, NextRefreshAfter(now_ns) - MarginNs()) : now_ns);
}

int64_t RefreshPacer::Pick(int64_t decided_ns) {
  const int64_t newest = RetraceIndexAt(decided_ns);
  int64_t retrace = newest;
  // A display about as fast as the retraces, or faster, has no retrace to
  // skip: where the timeline lies close to a retrace's start and the rule
  // would skip one, the retrace after the last is shown instead, one behind
  // the newest until a refresh would show the same retrace twice. So a
  // retrace is skipped only when the display falls two behind, or once
  // when the timeline has just been found.
  if (last_retrace_ >= 0 && Locked() && !just_locked_ && period_ns_ < kRetracePeriodNs * 17 / 16) {
    retrace = std::min(newest, std::max(last_retrace_ + 1, newest - 1));
  }
  just_locked_ = false;
  last_retrace_ = std::max(last_retrace_, retrace);
  return last_retrace_;
}
