// The smoke picture scene and its filter pass.
#include "scenes/smoke_picture.h"

#include <array>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "images/pcx.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "screen/pages.h"

uint8_t* SmokePage = nullptr;

namespace {
std::unique_ptr<uint8_t[]> smoke_area;

// 206 stretches of 360 visits, 320 apart: columns 230..269 of every row are
// filtered twice, and the last two stretches wrap round onto offsets 0..333.
constexpr int kStretches = 206;
constexpr int kStretchVisits = 360;
constexpr int kStretchStart = -90;

uint8_t Filtered(const uint8_t* area, uint16_t o) {
  const uint16_t s = static_cast<uint16_t>(area[o] + area[static_cast<uint16_t>(o + 318)] +
                                           area[static_cast<uint16_t>(o + 321)] +
                                           area[static_cast<uint16_t>(o + 640)]);
  uint16_t v = s >> 2;
  if (v != 0) --v;
  return static_cast<uint8_t>(v);
}

// The visits of a stretch that store, as offsets first..end-1 of the page.
// Visits past the page store nothing, so only these change the area; each
// stretch holds at most one such run, before its wrap or after it.
struct StoredRun {
  uint16_t first = 0;
  uint16_t end = 0;
};

constexpr std::array<StoredRun, kStretches> StoredRuns() {
  std::array<StoredRun, kStretches> runs{};
  for (int r = 0; r < kStretches; ++r) {
    const int start = (320 * r + kStretchStart + 65536) % 65536;
    const int stop = start + kStretchVisits;
    // Before the wrap and after it, each cut at the end of the page.
    const int before_end = stop < kPageBytes ? stop : kPageBytes;
    const int after_end = stop - 65536 < kPageBytes ? stop - 65536 : kPageBytes;
    if (start < before_end) {
      runs[r] = {static_cast<uint16_t>(start), static_cast<uint16_t>(before_end)};
    } else if (after_end > 0) {
      runs[r] = {0, static_cast<uint16_t>(after_end)};
    }
  }
  return runs;
}
constexpr std::array<StoredRun, kStretches> kStoredRuns = StoredRuns();

// A run's neighbours lie at most 640 past its end, inside the area, so
// its visits never wrap and can be read as plain rows of bytes.
static_assert(kPageBytes - 1 + 640 < kSmokeAreaBytes);

#if defined(__SSE2__)
// Sixteen visits from o on, from the area as it stands.
__m128i Filtered16(const uint8_t* area, int o) {
  auto load = [area](int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + at));
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i self = load(o), down_left = load(o + 318), down_right = load(o + 321),
                two_down = load(o + 640);
  const __m128i low = _mm_add_epi16(
      _mm_add_epi16(_mm_unpacklo_epi8(self, zero), _mm_unpacklo_epi8(down_left, zero)),
      _mm_add_epi16(_mm_unpacklo_epi8(down_right, zero), _mm_unpacklo_epi8(two_down, zero)));
  const __m128i high = _mm_add_epi16(
      _mm_add_epi16(_mm_unpackhi_epi8(self, zero), _mm_unpackhi_epi8(down_left, zero)),
      _mm_add_epi16(_mm_unpackhi_epi8(down_right, zero), _mm_unpackhi_epi8(two_down, zero)));
  // The quarter sums fit a byte; lowering by one stops at 0.
  const __m128i quarter = _mm_packus_epi16(_mm_srli_epi16(low, 2), _mm_srli_epi16(high, 2));
  return _mm_subs_epu8(quarter, _mm_set1_epi8(1));
}
#endif

// Every neighbour lies 318 or more past its visit, so no visit of a run
// reads what the run has already written: each result depends only on the
// area as it stood before the run, and 16 visits can be done at once.
void FilterRun(uint8_t* area, int first, int end) {
#if defined(__SSE2__)
  if (end - first >= 16) {
    // The last 16 first, before the run writes over them; stored at the
    // end, they cover the run's remainder, and the visits they repeat get
    // the same values again.
    const __m128i last = Filtered16(area, end - 16);
    for (int o = first; o + 16 <= end; o += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(area + o), Filtered16(area, o));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(area + end - 16), last);
    return;
  }
#endif
  for (int o = first; o < end; ++o) area[o] = Filtered(area, static_cast<uint16_t>(o));
}
}  // namespace

void SmokePassPortable(uint8_t* area) {
  // Every neighbour lies below and to the side, so the picture climbs.
  for (uint16_t r = 0; r < kStretches; ++r) {
    uint16_t o = static_cast<uint16_t>(320 * r + kStretchStart);
    for (int visit = 0; visit < kStretchVisits; ++visit, ++o) {
      const uint8_t v = Filtered(area, o);
      // Visits past the page store nothing: the hidden tail stays black.
      if (o < kPageBytes) area[o] = v;
    }
  }
}

void SmokePass(uint8_t* area) {
  for (const StoredRun& run : kStoredRuns) FilterRun(area, run.first, run.end);
}

void SmokePictureScene() {
  // The hidden tail (offsets 64000..65535) is black and stays black, since
  // visits there store nothing: rows 198 and 199 draw black from below, and
  // what leaves the top is gone, not fed back in at the bottom.
  smoke_area = AllocateBlock(kSmokeAreaBytes);
  std::memset(smoke_area.get(), 0, kSmokeAreaBytes);
  SmokePage = smoke_area.get();

  ShowPicture(2);
  CopyBlock(VisibleScreen, SmokePage, kPageBytes);
  ClearPage(0, VisibleScreen);
  CopyBlock(SmokePage, VisibleScreen, kPageBytes);
  DelayMs(5000);

  uint16_t frame = 1;
  do {
    SmokePass(SmokePage);
    CopyBlock(SmokePage, VisibleScreen, kPageBytes);
    ++frame;
    WaitVerticalRetrace();
  } while (frame != 100);
}

void ResetSmokePage() {
  smoke_area.reset();
  SmokePage = nullptr;
}
