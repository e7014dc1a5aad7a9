// tezt.sci and light.sci: a moonlit night over the ice whose message, painted in colour 8,
// glows where the travelling light spot falls; and the spot itself.
#include <algorithm>
#include <cstdint>

#include "tools/letters.h"
#include "tools/pictures.h"
#include "tools/pictures_data.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kSkyFirst = 16, kSkyLast = 79;
constexpr int kStarFirst = 80, kStarLast = 87;
constexpr int kShadow = 88;
constexpr int kMoonFirst = 96, kMoonLast = 111;
constexpr int kIceFirst = 112, kIceLast = 127;
constexpr int kHorizon = 176;
constexpr int kLightWidth = 129, kLightHeight = 77;

void Put(IndexedPicture& p, int x, int y, int index) {
  if (x >= 0 && x < p.width && y >= 0 && y < p.height) {
    p.pixels[static_cast<size_t>(y) * p.width + x] = static_cast<uint8_t>(index);
  }
}

// Pixels at least half covered take colour_at(x, y).
template <typename IndexAt>
void PaintSolid(IndexedPicture& p, const Mask& mask, IndexAt index_at) {
  const auto cover = Coverage(mask);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (cover[y * p.width + x] * 2 >= kFullCoverage) Put(p, x, y, index_at(x, y));
    }
  }
}

void Sky(IndexedPicture& p) {
  for (int y = 0; y < kHeight; ++y) {
    const int index = static_cast<int>(Lerp(kSkyFirst, kSkyLast, y, kHorizon));
    for (int x = 0; x < kWidth; ++x) Put(p, x, y, std::min(index, kSkyLast));
  }
  // Stars scattered by a fixed-seed generator, brighter ones rarer.
  uint32_t seed = 0x5EED1234u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int k = 0; k < 90; ++k) {
    const int x = static_cast<int>(next() % kWidth);
    const int y = static_cast<int>(next() % (kHorizon - 12));
    const int level = static_cast<int>(next() % 8);
    const int index = std::min(kStarLast, kStarFirst + level * level / 8);
    Put(p, x, y, index);
    if (level == 7) {
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        Put(p, x + dx, y + dy, kStarFirst + 2);
      }
    }
  }
}

// A crescent moon high on the right, where the light never reaches.
void Moon(IndexedPicture& p) {
  Mask moon = MakeMask(kWidth, kHeight);
  AddEllipse(moon, Px(276, 34), 17 * kUnit, 17 * kUnit);
  AddEllipse(moon, Px(284, 29), 15 * kUnit, 15 * kUnit, true);
  PaintSolid(p, moon, [](int x, int y) {
    const int t = std::clamp((x - 259) + (50 - y), 0, 50);
    return static_cast<int>(Lerp(kMoonLast, kMoonFirst, t, 50));
  });
}

// Floes of ice along the horizon, lit along their tops.
void Ice(IndexedPicture& p) {
  for (const FloeShape& f : kNightFloes) {
    Mask floe = MakeMask(kWidth, kHeight);
    AddPolygon(floe, {Px(f.x0 + 4, f.top), Px(f.x1 - 4, f.top), Px(f.x1, f.top + f.thickness),
                      Px(f.x0, f.top + f.thickness + 1)});
    PaintSolid(p, floe, [&](int, int y) {
      if (y == f.top) return kIceLast;
      return static_cast<int>(Lerp(kIceLast - 4, kIceFirst, y - f.top, f.thickness));
    });
  }
  for (int y = 190; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) Put(p, x, y, kIceFirst + (y - 190) / 4);
  }
}

// A walrus at half size on the right-hand floe, a dark shape rimmed by the moonlight.
void Walrus(IndexedPicture& p) {
  constexpr int kOriginX = 302, kOriginY = 151;
  auto at = [](int x, int y) {
    return Vec{kOriginX * kUnit - x * kUnit / 2, kOriginY * kUnit + y * kUnit / 2};
  };
  Mask body = MakeMask(kWidth, kHeight);
  for (const auto* shapes : {&kWalrusBody, &kWalrusMuzzle}) {
    for (const EllipseShape& e : *shapes) {
      AddEllipse(body, at(e.cx, e.cy), e.rx * kUnit / 2, e.ry * kUnit / 2);
    }
  }
  for (const auto& flipper : kWalrusFlippers) {
    std::vector<Vec> points;
    for (const PointShape& q : flipper) points.push_back(at(q.x, q.y));
    AddPolygon(body, points);
  }
  AddPolygon(body, {at(-20, 57), at(130, 57), at(130, 80), at(-20, 80)}, true);
  Mask rim = body;
  Subtract(rim, Shifted(body, -kSamples, kSamples));
  Mask tusks = MakeMask(kWidth, kHeight);
  for (const auto& tusk : kWalrusTusks) {
    std::vector<Vec> points;
    for (const PointShape& q : tusk) points.push_back(at(q.x, q.y));
    AddPolygon(tusks, points);
  }
  PaintSolid(p, body, [](int, int) { return kIceFirst; });
  PaintSolid(p, rim, [](int, int) { return kMoonFirst + 2; });
  PaintSolid(p, tusks, [](int, int) { return kMoonFirst + 8; });
}

void Message(IndexedPicture& p) {
  for (const MessageLine& line : kSpotMessageLines) {
    TextStyle style;
    style.cap_height = line.cap_height * kUnit;
    style.pen = style.cap_height / 7;
    style.gap = style.cap_height / 8;
    const Vec origin = CentredOrigin(line.text, style, line.centre_x * kUnit, line.top * kUnit);
    Mask letters = MakeMask(kWidth, kHeight);
    AddText(letters, line.text, origin, style);
    // Cut into the night: a dark shadow below and to the right, then the letters in colour 8.
    PaintSolid(p, Shifted(letters, 2 * kSamples, 2 * kSamples), [](int, int) { return kShadow; });
    PaintSolid(p, letters, [](int, int) { return kSpotMessage; });
  }
}

}  // namespace

IndexedPicture MakeSpotPicture() {
  IndexedPicture p;
  p.width = kWidth;
  p.height = kHeight;
  p.pixels.assign(kWidth * kHeight, 0);
  Sky(p);
  Moon(p);
  Ice(p);
  Walrus(p);
  Message(p);
  p.palette[0] = Rgb{0, 0, 0};
  p.palette[kSpotMessage] = kSpotMessageGrey;
  p.palette[kShadow] = Rgb{0, 0, 1};
  FillRamp(p.palette, kNightRamp);
  FillRamp(p.palette, kStarRamp);
  FillRamp(p.palette, kMoonRamp);
  FillRamp(p.palette, kIceRamp);
  FillRamp(p.palette, kLightRamp);
  return p;
}

// A soft elliptical spot filling its 129x77 box: with s = 1 - d^2 for the distance d from the
// centre (1 at the rim), brightness is the smoothstep 3s^2 - 2s^3, flat in the middle and
// easing out at the rim, in the ramp's 40 steps; outside it, colour 8 itself, so the box
// leaves no trace on the grey message.
IndexedPicture MakeLightPicture() {
  IndexedPicture p;
  p.width = kLightWidth;
  p.height = kLightHeight;
  p.pixels.resize(kLightWidth * kLightHeight);
  p.palette = MakeSpotPicture().palette;
  constexpr int64_t kRx2 = kLightWidth * kLightWidth, kRy2 = kLightHeight * kLightHeight;
  constexpr int64_t kFull = kRx2 * kRy2;
  constexpr int64_t kSteps = kLightRampLast - kLightRampFirst + 1;
  for (int r = 0; r < kLightHeight; ++r) {
    for (int c = 0; c < kLightWidth; ++c) {
      const int64_t dx = 2 * c - (kLightWidth - 1), dy = 2 * r - (kLightHeight - 1);
      const int64_t rest = std::max<int64_t>(0, kFull - dx * dx * kRy2 - dy * dy * kRx2);
      const __int128 s = rest, full = kFull;
      const __int128 smooth = s * s * (3 * full - 2 * s);  // of full^3
      const __int128 level = (smooth * kSteps * 2 + full * full * full) / (full * full * full * 2);
      p.pixels[r * kLightWidth + c] =
          static_cast<uint8_t>(level == 0 ? kSpotMessage : kLightRampFirst - 1 + level);
    }
  }
  return p;
}
