// Integer drawing kit of the data generator: shapes are filled sample by sample, exactly.
#include "tools/raster.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int64_t kStep = kUnit / kSamples;  // sub-units between two samples

// Plain division rounds toward zero, this one downward: -7 by 2 gives -4, not -3. Coordinates left
// of or above the mask thus round the same way as those inside it.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Sample centre of sample index i, in sub-units.
int64_t SampleCentre(int64_t i) { return i * kStep + kStep / 2; }
// First sample index whose centre is at or right of position.
int64_t FirstSampleAtOrAfter(int64_t position) {
  // A ceiling division made from the floor. If kStep were 16, the centres would lie at 8, 24 and
  // so on: position 8 gives sample 0 and position 9 gives sample 1.
  return FloorDiv(position - kStep / 2 + kStep - 1, kStep);
}

// Does no bounds check; callers clamp their ranges to the mask first.
void SetSample(Mask& mask, int64_t sx, int64_t sy, bool erase) {
  mask.bits[sy * mask.width * kSamples + sx] = erase ? 0 : 1;
}

// Visits the samples of mask inside the box [x0, x1] x [y0, y1] (sub-units).
template <typename Inside>
void FillBox(Mask& mask, int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool erase,
             Inside inside) {
  const int64_t sw = int64_t{mask.width} * kSamples;
  const int64_t sh = int64_t{mask.height} * kSamples;
  // Clamping lets shapes hang over the edges. A box wholly outside leaves an empty range and draws
  // nothing.
  const int64_t sx0 = std::max<int64_t>(0, FirstSampleAtOrAfter(x0));
  const int64_t sy0 = std::max<int64_t>(0, FirstSampleAtOrAfter(y0));
  // The first sample past x1, less one, is the last sample at or before x1, so the box includes
  // both its edges.
  const int64_t sx1 = std::min<int64_t>(sw - 1, FirstSampleAtOrAfter(x1 + 1) - 1);
  const int64_t sy1 = std::min<int64_t>(sh - 1, FirstSampleAtOrAfter(y1 + 1) - 1);
  for (int64_t sy = sy0; sy <= sy1; ++sy) {
    const int64_t py = SampleCentre(sy);
    for (int64_t sx = sx0; sx <= sx1; ++sx) {
      if (inside(SampleCentre(sx), py)) SetSample(mask, sx, sy, erase);
    }
  }
}

}  // namespace

Mask MakeMask(int width, int height) {
  Mask mask;
  mask.width = width;
  mask.height = height;
  // One byte per sample, either 0 or 1. Grown and Coverage add these bytes up, so no other value
  // may be stored.
  mask.bits.assign(static_cast<size_t>(width) * height * kSamples * kSamples, 0);
  return mask;
}

// Non-zero winding fill, one sample row at a time.
void AddPolygon(Mask& mask, const std::vector<Vec>& points, bool erase) {
  if (points.size() < 3) return;
  const int64_t sw = int64_t{mask.width} * kSamples;
  const int64_t sh = int64_t{mask.height} * kSamples;
  int64_t min_y = points[0].y, max_y = points[0].y;
  for (const Vec& p : points) {
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  const int64_t sy0 = std::max<int64_t>(0, FirstSampleAtOrAfter(min_y));
  const int64_t sy1 = std::min<int64_t>(sh - 1, FirstSampleAtOrAfter(max_y) - 1);
  std::vector<std::pair<int64_t, int>> crossings;
  for (int64_t sy = sy0; sy <= sy1; ++sy) {
    const int64_t y = SampleCentre(sy);
    crossings.clear();
    for (size_t i = 0; i < points.size(); ++i) {
      const Vec& p = points[i];
      // The last point joins back to the first, so callers need not repeat it.
      const Vec& q = points[(i + 1) % points.size()];
      // A level edge has no single crossing, and its zero height would be a divisor below.
      if (p.y == q.y) continue;
      const bool down = q.y > p.y;
      const Vec& top = down ? p : q;
      const Vec& bottom = down ? q : p;
      // The top end counts and the bottom end does not, so a corner lying exactly on a sample row,
      // where one edge passes into the next, is crossed once rather than twice.
      if (y < top.y || y >= bottom.y) continue;
      // Measured from the upper end whichever way the edge runs, so two polygons sharing an edge
      // get the same crossing and meet without gap or overlap.
      const int64_t x = top.x + FloorDiv((y - top.y) * (bottom.x - top.x), bottom.y - top.y);
      crossings.emplace_back(x, down ? 1 : -1);
    }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].second;
      // Only stretches with winding zero stay empty, so an outline that overlaps itself in the
      // same direction is filled there too.
      if (winding == 0) continue;
      const int64_t from = std::max<int64_t>(0, FirstSampleAtOrAfter(crossings[i].first));
      // This end is exclusive, hence the clamp to sw and not sw - 1. A sample centred on the
      // right-hand crossing stays out.
      const int64_t to = std::min<int64_t>(sw, FirstSampleAtOrAfter(crossings[i + 1].first));
      for (int64_t sx = from; sx < to; ++sx) SetSample(mask, sx, sy, erase);
    }
  }
}

// Tests the ellipse equation multiplied through by the squares of both radii, which avoids
// division and rounding. The sum can reach about twice the square of rx * ry, so that product must
// stay below 2^31.
void AddEllipse(Mask& mask, Vec c, int64_t rx, int64_t ry, bool erase) {
  if (rx <= 0 || ry <= 0) return;
  const int64_t limit = rx * ry;
  FillBox(mask, c.x - rx, c.y - ry, c.x + rx, c.y + ry, erase, [&](int64_t x, int64_t y) {
    const int64_t dx = (x - c.x) * ry;
    const int64_t dy = (y - c.y) * rx;
    return dx * dx + dy * dy <= limit * limit;
  });
}

// Fills the samples within r of the segment. The dot product t tells which part is nearest: end a,
// end b or the line between. With a = (0,0), b = (10,0) and r = 3, the sample (4,3) has t = 40 of
// 100 and cross = -30; 900 <= 9 * 100 puts it just inside.
void AddCapsule(Mask& mask, Vec a, Vec b, int64_t r, bool erase) {
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const int64_t length2 = dx * dx + dy * dy;
  FillBox(mask, std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
          std::max(a.y, b.y) + r, erase, [&](int64_t x, int64_t y) {
            const int64_t px = x - a.x, py = y - a.y;
            const int64_t t = px * dx + py * dy;
            // Coinciding ends land here too and give a disc.
            if (length2 == 0 || t <= 0) return px * px + py * py <= r * r;
            if (t >= length2) {
              const int64_t qx = x - b.x, qy = y - b.y;
              return qx * qx + qy * qy <= r * r;
            }
            // The squared cross product over length2 is the squared distance to the line.
            // Multiplying out keeps it exact, but needs 128 bits.
            const __int128 cross = static_cast<__int128>(px) * dy - static_cast<__int128>(py) * dx;
            return cross * cross <= static_cast<__int128>(r * r) * length2;
          });
}

void AddPolyline(Mask& mask, const std::vector<Vec>& points, int64_t radius, bool erase) {
  // A single point has no segment for the loop, so it is drawn as a disc. An empty list draws
  // nothing.
  if (points.size() == 1) AddCapsule(mask, points[0], points[0], radius, erase);
  for (size_t i = 1; i < points.size(); ++i) {
    AddCapsule(mask, points[i - 1], points[i], radius, erase);
  }
}

// Round dilation: each row takes the horizontal dilation of its neighbour rows, each by the
// half-width of the disc at that distance.
Mask Grown(const Mask& mask, int radius) {
  const int sw = mask.width * kSamples, sh = mask.height * kSamples;
  // Each row's entry x counts the set samples left of x. The extra entry lets any span be tested
  // with one subtraction, however wide it is.
  std::vector<int32_t> prefix(static_cast<size_t>(sh) * (sw + 1), 0);
  for (int y = 0; y < sh; ++y) {
    int32_t* row = &prefix[static_cast<size_t>(y) * (sw + 1)];
    for (int x = 0; x < sw; ++x) row[x + 1] = row[x] + mask.bits[static_cast<size_t>(y) * sw + x];
  }
  Mask out = MakeMask(mask.width, mask.height);
  for (int dy = -radius; dy <= radius; ++dy) {
    // The radius is in samples, not pixels. For radius 5, a row 3 away is widened by 4.
    const int w = static_cast<int>(IntSqrt(int64_t{radius} * radius - int64_t{dy} * dy));
    for (int y = 0; y < sh; ++y) {
      const int src = y + dy;
      if (src < 0 || src >= sh) continue;
      const int32_t* row = &prefix[static_cast<size_t>(src) * (sw + 1)];
      uint8_t* dst = &out.bits[static_cast<size_t>(y) * sw];
      for (int x = 0; x < sw; ++x) {
        const int lo = std::max(0, x - w), hi = std::min(sw, x + w + 1);
        if (row[hi] - row[lo] > 0) dst[x] = 1;
      }
    }
  }
  return out;
}

// The offsets are in samples. What moves over an edge is lost, and uncovered samples are 0.
Mask Shifted(const Mask& mask, int dx, int dy) {
  const int sw = mask.width * kSamples, sh = mask.height * kSamples;
  Mask out = MakeMask(mask.width, mask.height);
  for (int y = 0; y < sh; ++y) {
    const int src_y = y - dy;
    if (src_y < 0 || src_y >= sh) continue;
    for (int x = 0; x < sw; ++x) {
      const int src_x = x - dx;
      if (src_x < 0 || src_x >= sw) continue;
      out.bits[static_cast<size_t>(y) * sw + x] =
          mask.bits[static_cast<size_t>(src_y) * sw + src_x];
    }
  }
  return out;
}

// Both masks must have the same size, as in Subtract and Intersect: the loop indexes the second by
// the length of the first.
void Unite(Mask& mask, const Mask& more) {
  for (size_t i = 0; i < mask.bits.size(); ++i) mask.bits[i] |= more.bits[i];
}

void Subtract(Mask& mask, const Mask& cut) {
  for (size_t i = 0; i < mask.bits.size(); ++i) mask.bits[i] &= static_cast<uint8_t>(!cut.bits[i]);
}

void Intersect(Mask& mask, const Mask& keep) {
  for (size_t i = 0; i < mask.bits.size(); ++i) mask.bits[i] &= keep.bits[i];
}

// Counts the set samples of each pixel, from 0 to kSamples squared.
std::vector<uint16_t> Coverage(const Mask& mask) {
  const int sw = mask.width * kSamples;
  std::vector<uint16_t> out(static_cast<size_t>(mask.width) * mask.height, 0);
  for (int y = 0; y < mask.height * kSamples; ++y) {
    for (int x = 0; x < sw; ++x) {
      out[static_cast<size_t>(y / kSamples) * mask.width + x / kSamples] +=
          mask.bits[static_cast<size_t>(y) * sw + x];
    }
  }
  return out;
}

// Taylor series of sin on the first quarter turn, in 2^30 fixed point.
int64_t SinQ30(uint32_t angle) {
  // A full turn is 65536 steps, so the mask wraps any angle and the top two bits give the
  // quadrant.
  angle &= 0xFFFF;
  const uint32_t quadrant = angle >> 14;
  uint32_t f = angle & 0x3FFF;
  // Odd quadrants run the curve backwards. Angle 0x4000 gives f = 0x4000, the peak.
  if (quadrant & 1) f = 0x4000 - f;
  constexpr __int128 kHalfPiQ30 = 1686629713;
  const __int128 t = (kHalfPiQ30 * f) >> 14;
  const __int128 t2 = (t * t) >> 30;
  __int128 term = t, sum = t;
  for (int k = 1; k <= 7; ++k) {
    // Each term follows from the one before, so no powers or factorials have to be held.
    term = -((term * t2) >> 30) / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  // Rounding must not push the result above one.
  if (sum > (int64_t{1} << 30)) sum = int64_t{1} << 30;
  return static_cast<int64_t>(quadrant >= 2 ? -sum : sum);
}

int64_t CosQ30(uint32_t angle) { return SinQ30(angle + 0x4000); }

// Takes sixteenths of a degree, 5760 to the turn, and rounds to the nearest step. 90 degrees,
// passed as 1440, gives 0x4000; -90 degrees wraps to 0xC000.
uint32_t DegreesToAngle(int64_t degrees_x16) {
  const int64_t a = FloorDiv(degrees_x16 * 65536 * 2 + 5760, 5760 * 2);
  return static_cast<uint32_t>(a & 0xFFFF);
}

// Angles are in sixteenths of a degree, with about one step per 4 degrees and at least four. Both
// ends are included: a quarter turn of 1440 takes 22 steps and gives 23 points. If a1 is below a0
// the arc runs backwards.
std::vector<Vec> ArcPoints(Vec c, int64_t rx, int64_t ry, int64_t a0, int64_t a1) {
  const int64_t span = a1 > a0 ? a1 - a0 : a0 - a1;
  const int64_t steps = std::max<int64_t>(4, span / (4 * 16));
  std::vector<Vec> points;
  for (int64_t k = 0; k <= steps; ++k) {
    const uint32_t angle = DegreesToAngle(a0 + FloorDiv((a1 - a0) * k, steps));
    const int64_t x = c.x + FloorDiv(rx * CosQ30(angle) + (int64_t{1} << 29), int64_t{1} << 30);
    const int64_t y = c.y + FloorDiv(ry * SinQ30(angle) + (int64_t{1} << 29), int64_t{1} << 30);
    points.push_back(Vec{x, y});
  }
  return points;
}

// Finds the root, rounded down, one binary digit at a time from the top. For 10, bit 4 leaves 6
// and bit 1 leaves 1, giving 3. Zero and negative values give 0.
int64_t IntSqrt(int64_t value) {
  if (value <= 0) return 0;
  int64_t r = 0;
  int64_t bit = int64_t{1} << 62;
  while (bit > value) bit >>= 2;
  while (bit != 0) {
    if (value >= r + bit) {
      value -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

// Rounds to the nearest whole number, halves upward: from 0 to 10 at 1 of 4 is 2.5 and gives 3.
// t_max must be positive.
int64_t Lerp(int64_t a, int64_t b, int64_t t, int64_t t_max) {
  return a + FloorDiv(2 * (b - a) * t + t_max, 2 * t_max);
}

bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

Rgb LerpRgb(Rgb a, Rgb b, int64_t t, int64_t t_max) {
  return Rgb{static_cast<int>(Lerp(a.r, b.r, t, t_max)), static_cast<int>(Lerp(a.g, b.g, t, t_max)),
             static_cast<int>(Lerp(a.b, b.b, t, t_max))};
}

// The stops are evenly spaced and there must be at least one. With three stops, t = 75 of 100
// scales to 150: segment 1, halfway along.
Rgb Gradient(const std::vector<Rgb>& stops, int64_t t, int64_t t_max) {
  t = std::clamp<int64_t>(t, 0, t_max);
  const int64_t segments = static_cast<int64_t>(stops.size()) - 1;
  if (segments <= 0) return stops.front();
  const int64_t scaled = t * segments;
  // At t = t_max the quotient equals the segment count; the minimum keeps it in the last segment,
  // so stops[k + 1] exists.
  const int64_t k = std::min(segments - 1, scaled / t_max);
  return LerpRgb(stops[k], stops[k + 1], scaled - k * t_max, t_max);
}

RgbImage MakeRgbImage(int width, int height, Rgb fill) {
  return RgbImage{width, height, std::vector<Rgb>(static_cast<size_t>(width) * height, fill)};
}

ValueImage MakeValueImage(int width, int height, int fill) {
  return ValueImage{width, height, std::vector<int>(static_cast<size_t>(width) * height, fill)};
}
