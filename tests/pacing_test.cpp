// Which retrace a display shows at each refresh, on simulated displays:
// steady or with jittering refresh times, slower and faster than the
// retraces, and ones that change or pause.
#include "platform/pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace {
constexpr double kRetraceHz = 70.086;
constexpr int64_t kMs = 1'000'000;

// The same jitter on every machine: uniform in [-jitter, +jitter].
class Jitter {
 public:
  explicit Jitter(int64_t amplitude_ns) : amplitude_(amplitude_ns) {}
  int64_t Next() {
    if (amplitude_ == 0) return 0;
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<int64_t>(state_ % static_cast<uint64_t>(2 * amplitude_ + 1)) - amplitude_;
  }

 private:
  int64_t amplitude_;
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

struct Refresh {
  int64_t at_ns;  // when the refresh really reaches the screen
  int64_t shown;  // the retrace the pacer picked for it
};

// A display at hz whose first refresh comes at first_ns; the pacer is told
// each refresh's time with the jitter added.
std::vector<Refresh> Simulate(RefreshPacer& pacer, double hz, int64_t first_ns, double seconds,
                              int64_t jitter_ns) {
  Jitter jitter(jitter_ns);
  std::vector<Refresh> refreshes;
  const int count = static_cast<int>(seconds * hz);
  for (int n = 0; n < count; ++n) {
    const int64_t at = first_ns + std::llround(n * 1e9 / hz);
    refreshes.push_back({at, pacer.RetraceFor(at + jitter.Next())});
  }
  return refreshes;
}

// What a viewer of the refreshes from index `from` on would notice.
struct Seen {
  bool shown_early = false;    // a retrace before its start
  bool went_back = false;      // an older retrace after a newer one
  int most_behind = 0;         // retraces behind the rule at the true time
  int skipped = 0;             // retraces never shown
  int skipped_in_a_row = 0;    // the longest run of them
  std::set<int> skip_spacing;  // retraces from one skipped to the next
  std::set<int> held;          // refreshes a retrace stays up
};

Seen Watch(const std::vector<Refresh>& refreshes, size_t from) {
  Seen seen;
  for (size_t i = 0; i < refreshes.size(); ++i) {
    const Refresh& r = refreshes[i];
    if (RetraceStartNs(r.shown) > r.at_ns) seen.shown_early = true;
    if (i > 0 && r.shown < refreshes[i - 1].shown) seen.went_back = true;
  }
  int64_t last_skipped = -1;
  size_t run_start = from;
  for (size_t i = from; i < refreshes.size(); ++i) {
    // Against the rule, give or take the nanoseconds the timeline is
    // rounded to.
    const int behind =
        static_cast<int>(RetraceIndexAt(refreshes[i].at_ns - 16) - refreshes[i].shown);
    seen.most_behind = std::max(seen.most_behind, behind);
    if (i == from) continue;
    const int64_t previous = refreshes[i - 1].shown;
    const int64_t now = refreshes[i].shown;
    if (now == previous) continue;
    // A retrace held from run_start to here; the first one may be cut.
    if (run_start > from) seen.held.insert(static_cast<int>(i - run_start));
    run_start = i;
    seen.skipped_in_a_row = std::max(seen.skipped_in_a_row, static_cast<int>(now - previous - 1));
    for (int64_t k = previous + 1; k < now; ++k) {
      ++seen.skipped;
      if (last_skipped >= 0) seen.skip_spacing.insert(static_cast<int>(k - last_skipped));
      last_skipped = k;
    }
  }
  return seen;
}

std::string Show(const std::set<int>& values) {
  std::string text;
  for (int v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return "{" + text + "}";
}

TEST(RefreshPacer, EachDisplayShowsTheRetracesInItsRegularPattern) {
  // Per display: the spacing of skipped retraces (empty: none skipped) and
  // how many refreshes each retrace stays up.
  const struct {
    double hz;
    std::set<int> skip_spacing;
    std::set<int> held;
  } displays[] = {
      {59.94, {6, 7}, {1}}, {60, {6, 7}, {1}}, {70.086, {}, {1}}, {75, {}, {1, 2}},
      {120, {}, {1, 2}},    {144, {}, {2, 3}}, {165, {}, {2, 3}}, {240, {}, {3, 4}},
  };
  const double seconds = 60;
  for (const auto& d : displays) {
    for (const int64_t jitter : {int64_t{0}, kMs}) {
      // Refreshes at several phases against the retraces, the first some
      // seconds into the run.
      for (const double phase : {0.13, 0.5, 0.91}) {
        SCOPED_TRACE(testing::Message()
                     << d.hz << " Hz, jitter " << jitter << " ns, phase " << phase);
        RefreshPacer pacer;
        const int64_t first = 3'000 * kMs + 777 + std::llround(phase * 1e9 / kRetraceHz);
        const auto refreshes = Simulate(pacer, d.hz, first, seconds, jitter);
        EXPECT_TRUE(pacer.Locked());
        EXPECT_NEAR(static_cast<double>(pacer.RefreshPeriodNs()), 1e9 / d.hz, 1'000);
        // Judged from the first second on, once the pacer knows the display.
        const Seen seen = Watch(refreshes, static_cast<size_t>(d.hz));
        EXPECT_FALSE(seen.shown_early);
        EXPECT_FALSE(seen.went_back);
        EXPECT_EQ(Show(seen.skip_spacing), Show(d.skip_spacing));
        EXPECT_LE(seen.skipped_in_a_row, 1);
        EXPECT_EQ(Show(seen.held), Show(d.held));
        // The retraces a display too slow for them cannot show: 70.086 - hz
        // a second, give or take one.
        const double expected_skips = d.hz < kRetraceHz ? (kRetraceHz - d.hz) * (seconds - 1) : 0;
        EXPECT_NEAR(seen.skipped, expected_skips, 1.5);
        // Steady refreshes show exactly the rule's retrace; jittering ones
        // at most one older, never a newer one.
        EXPECT_LE(seen.most_behind, jitter == 0 ? 0 : 1);
      }
    }
  }
}

// The hardest case for jitter: refreshes at the retraces' own rate, right at
// their starts, where the rule flips between a retrace and the one before.
TEST(RefreshPacer, ARefreshAtEachRetracesStartShowsEachOnce) {
  for (const int64_t jitter : {int64_t{0}, kMs / 10, kMs / 2, kMs}) {
    for (const int64_t offset : {-kMs, -kMs / 4, int64_t{0}, kMs / 4, kMs, 2 * kMs}) {
      SCOPED_TRACE(testing::Message() << "jitter " << jitter << ", offset " << offset);
      RefreshPacer pacer;
      Jitter noise(jitter);
      std::vector<Refresh> refreshes;
      for (int64_t k = 200; k < 200 + 70 * 60; ++k) {
        const int64_t at = RetraceStartNs(k) + offset;
        refreshes.push_back({at, pacer.RetraceFor(at + noise.Next())});
      }
      const Seen seen = Watch(refreshes, 70);
      EXPECT_FALSE(seen.shown_early);
      EXPECT_FALSE(seen.went_back);
      EXPECT_EQ(seen.skipped, 0);
      EXPECT_EQ(Show(seen.held), "{1}");
      EXPECT_LE(seen.most_behind, 1);
    }
  }
}

// A window moved to another display, a tab hidden for a while, a clock that
// was set back: the pacer measures again and never shows an older retrace
// or one before its time.
TEST(RefreshPacer, MeasuresAgainWhenTheDisplayChanges) {
  const struct {
    const char* name;
    double first_hz, second_hz;
    int64_t pause_ns;
  } changes[] = {
      {"60 Hz to 144 Hz", 60, 144, 0},
      {"144 Hz to 60 Hz", 144, 60, 0},
      {"a pause of two seconds", 60, 60, 2'000 * kMs},
      {"75 Hz to 70.086 Hz after a frame's pause", 75, kRetraceHz, 20 * kMs},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    RefreshPacer pacer;
    auto refreshes = Simulate(pacer, c.first_hz, 1'000 * kMs, 10, kMs / 2);
    const int64_t resume = refreshes.back().at_ns + std::llround(1e9 / c.first_hz) + c.pause_ns;
    const auto after = Simulate(pacer, c.second_hz, resume, 10, kMs / 2);
    refreshes.insert(refreshes.end(), after.begin(), after.end());
    const Seen seen = Watch(refreshes, 0);
    EXPECT_FALSE(seen.shown_early);
    EXPECT_FALSE(seen.went_back);
    EXPECT_TRUE(pacer.Locked());
    EXPECT_NEAR(static_cast<double>(pacer.RefreshPeriodNs()), 1e9 / c.second_hz, 5'000);
    // Settled on the new display, its own pattern again.
    const Seen settled = Watch(after, static_cast<size_t>(c.second_hz));
    EXPECT_LE(settled.skipped_in_a_row, 1);
    EXPECT_LE(settled.most_behind, 1);
    if (c.second_hz > kRetraceHz) {
      EXPECT_EQ(settled.skipped, 0);
    }
  }

  // Refresh times that go back start the measuring over; the retrace shown
  // stays where it was until the clock passes it again.
  RefreshPacer pacer;
  Simulate(pacer, 60, 5'000 * kMs, 2, 0);
  const int64_t shown = pacer.LastRetrace();
  EXPECT_EQ(pacer.RetraceFor(1'000 * kMs), shown);
  EXPECT_FALSE(pacer.Locked());
  pacer.Reset();
  EXPECT_EQ(pacer.LastRetrace(), -1);
  EXPECT_EQ(pacer.NextRefreshNs(), -1);
  EXPECT_EQ(pacer.RetraceFor(0), 0);
}

// A window whose present returns at the flip: it reports each refresh late
// by up to 1.5 ms, picks the next refresh's retrace 2 ms before that refresh
// is due, and presents nothing for two seconds of a still picture.
TEST(RefreshPacer, AHostThatLearnsEachRefreshAfterItKeepsThePattern) {
  const struct {
    double hz;
    std::set<int> skip_spacing;
    std::set<int> held;
  } displays[] = {{60, {6, 7}, {1}}, {75, {}, {1, 2}}, {144, {}, {2, 3}}};
  for (const auto& d : displays) {
    SCOPED_TRACE(d.hz);
    RefreshPacer pacer;
    Jitter late(750'000);
    const double period = 1e9 / d.hz;
    std::vector<Refresh> refreshes;
    bool kept_lock = true;
    for (int n = 0; n < static_cast<int>(40 * d.hz); ++n) {
      const int64_t at = 2'000 * kMs + 321 + std::llround(n * period);
      // The still picture: from the 10th second, two seconds without a present.
      const bool still = n >= 10 * d.hz && n < 12 * d.hz;
      if (still) continue;
      if (n > 12 * d.hz) kept_lock = kept_lock && pacer.Locked();
      refreshes.push_back({at, pacer.RetraceForNextRefresh(at - 2 * kMs)});
      pacer.FollowRefresh(at + 750'000 + late.Next());
    }
    EXPECT_TRUE(kept_lock);
    // Before the still picture and after it, each judged from a second on.
    const auto still_start = refreshes.begin() + static_cast<int>(10 * d.hz);
    const std::vector<Refresh> before(refreshes.begin(), still_start);
    const std::vector<Refresh> after(still_start, refreshes.end());
    for (const auto& part : {before, after}) {
      const Seen seen = Watch(part, static_cast<size_t>(d.hz));
      EXPECT_FALSE(seen.shown_early);
      EXPECT_FALSE(seen.went_back);
      EXPECT_EQ(Show(seen.skip_spacing), Show(d.skip_spacing));
      EXPECT_EQ(Show(seen.held), Show(d.held));
    }
  }
}

TEST(RefreshPacer, ForetellsTheNextRefresh) {
  for (const double hz : {60.0, 144.0}) {
    SCOPED_TRACE(hz);
    RefreshPacer pacer;
    const auto refreshes = Simulate(pacer, hz, 1'000 * kMs, 5, kMs);
    const int64_t next = refreshes.back().at_ns + std::llround(1e9 / hz);
    EXPECT_NEAR(static_cast<double>(pacer.NextRefreshNs()), static_cast<double>(next), 300'000);
    // The margin covers the jitter seen, and not much more.
    EXPECT_GE(pacer.MarginNs(), 900'000);
    EXPECT_LE(pacer.MarginNs(), 2 * kMs);
  }
}
}  // namespace
