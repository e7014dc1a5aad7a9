// cop_wl.pcx: "COPPER WALRUSES!" over two walruses on an ice floe before a striped copper sun.
// The picture is painted in brightness values 0..255 that are its palette indices.
#include <algorithm>
#include <string>

#include "tools/letters.h"
#include "tools/pictures.h"
#include "tools/pictures_data.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kSunX = 160, kSunY = 124, kSunRadius = 54;
constexpr int kHorizon = 160;

struct Placement {
  int x, y;
  bool mirrored;
};

Vec At(const Placement& at, int x, int y) { return Px(at.x + (at.mirrored ? -x : x), at.y + y); }

std::vector<Vec> Polygon(const Placement& at, const std::vector<PointShape>& points) {
  std::vector<Vec> out;
  for (const PointShape& p : points) out.push_back(At(at, p.x, p.y));
  if (at.mirrored) std::reverse(out.begin(), out.end());
  return out;
}

void AddEllipses(Mask& mask, const Placement& at, const std::vector<EllipseShape>& shapes) {
  for (const EllipseShape& e : shapes)
    AddEllipse(mask, At(at, e.cx, e.cy), e.rx * kUnit, e.ry * kUnit);
}

void PaintFlat(ValueImage& image, const Mask& mask, int value) {
  PaintValue(image, Coverage(mask), [&](int, int) { return value; });
}

// Glow round the sun, fading with the square of the distance still to go to its outer edge.
void SunGlow(ValueImage& image) {
  constexpr int64_t kReach = 60 * 256;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int64_t dx = x - kSunX, dy = y - kSunY;
      const int64_t d = IntSqrt((dx * dx + dy * dy) * 65536) - kSunRadius * 256;
      if (d < 0 || d >= kReach) continue;
      const int64_t rest = kReach - d;
      image.pixels[y * kWidth + x] = static_cast<int>(78 * rest * rest / (kReach * kReach));
    }
  }
}

// The disc, bright at the top and deep orange below, cut by widening bands towards the horizon.
void Sun(ValueImage& image) {
  Mask disc = MakeMask(kWidth, kHeight);
  AddEllipse(disc, Px(kSunX, kSunY), kSunRadius * kUnit, kSunRadius * kUnit);
  for (int k = 0; k < 5; ++k) {
    const int64_t top = (kSunY + 4 + k * 9) * kUnit;
    const int64_t gap = (k + 1) * kUnit * 3 / 2;
    AddPolygon(
        disc,
        {Vec{0, top}, Vec{kWidth * kUnit, top}, Vec{kWidth * kUnit, top + gap}, Vec{0, top + gap}},
        true);
  }
  const int top = kSunY - kSunRadius;
  PaintValue(image, Coverage(disc),
             [&](int, int y) { return static_cast<int>(Lerp(246, 150, y - top, 2 * kSunRadius)); });
}

void Sea(ValueImage& image) {
  for (int y = kHorizon; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      image.pixels[y * kWidth + x] =
          static_cast<int>(Lerp(16, 4, y - kHorizon, kHeight - kHorizon));
    }
  }
  // The sun's reflection: short bright strokes that thin out towards the viewer.
  for (int k = 0; k < 6; ++k) {
    Mask streak = MakeMask(kWidth, kHeight);
    const int y = 174 + k * 4;
    const int half = 46 - k * 6;
    AddCapsule(streak, Px(kSunX - half, y), Px(kSunX + half, y), kUnit * 3 / 4);
    PaintFlat(image, streak, 150 - k * 16);
  }
}

void Floe(ValueImage& image) {
  Mask floe = MakeMask(kWidth, kHeight);
  std::vector<Vec> outline, top_edge;
  for (size_t i = 0; i < kFloe.size(); ++i) {
    outline.push_back(Px(kFloe[i].x, kFloe[i].y));
    if (i < 8) top_edge.push_back(Px(kFloe[i].x, kFloe[i].y));
  }
  AddPolygon(floe, outline);
  PaintValue(image, Coverage(floe),
             [](int, int y) { return static_cast<int>(Lerp(46, 18, y - 155, 17)); });
  // Its sunlit top edge.
  Mask rim = MakeMask(kWidth, kHeight);
  AddPolyline(rim, top_edge, kUnit * 2 / 3);
  PaintFlat(image, rim, 150);
}

// One walrus, dark against the sun with a bright rim, its muzzle paler and its tusks ivory.
void Walrus(ValueImage& image, const Placement& at) {
  Mask body = MakeMask(kWidth, kHeight);
  AddEllipses(body, at, kWalrusBody);
  AddEllipses(body, at, kWalrusMuzzle);
  for (const auto& flipper : kWalrusFlippers) AddPolygon(body, Polygon(at, flipper));
  // It lies flat on the ice.
  AddPolygon(body, {At(at, -20, 57), At(at, 130, 57), At(at, 130, 90), At(at, -20, 90)}, true);

  const int top = at.y + 7;
  PaintValue(image, Coverage(body),
             [&](int, int y) { return static_cast<int>(Lerp(54, 22, y - top, 50)); });
  // Rim light on the edges that face the sun behind the walrus.
  const int toward_sun_x = at.mirrored ? -kSamples * 2 : kSamples * 2;
  Mask rim = body;
  Subtract(rim, Shifted(body, -toward_sun_x, kSamples * 2));
  PaintFlat(image, rim, 196);

  // Folds of skin round the neck.
  Mask folds = MakeMask(kWidth, kHeight);
  for (const auto& f : kWalrusFolds) {
    int64_t a0 = f[4] * 16, a1 = f[5] * 16;
    if (at.mirrored) {
      a0 = (180 - f[4]) * 16;
      a1 = (180 - f[5]) * 16;
    }
    AddPolyline(folds, ArcPoints(At(at, f[0], f[1]), f[2] * kUnit, f[3] * kUnit, a0, a1),
                kUnit / 2);
  }
  Intersect(folds, body);
  PaintFlat(image, folds, 12);

  // The muzzle's whisker pads a shade lighter, with whisker roots on them.
  Mask muzzle = MakeMask(kWidth, kHeight);
  AddEllipses(muzzle, at, kWalrusMuzzle);
  Intersect(muzzle, body);
  PaintFlat(image, muzzle, 70);
  Mask whiskers = MakeMask(kWidth, kHeight);
  for (const PointShape& w : kWalrusWhiskers) {
    AddEllipse(whiskers, At(at, w.x, w.y), kUnit * 3 / 4, kUnit * 3 / 4);
  }
  PaintFlat(image, whiskers, 28);

  Mask eye = MakeMask(kWidth, kHeight);
  AddEllipse(eye, At(at, kWalrusEye.x, kWalrusEye.y), kUnit * 5 / 2, kUnit * 2);
  PaintFlat(image, eye, 4);
  Mask glint = MakeMask(kWidth, kHeight);
  AddEllipse(glint, At(at, kWalrusEye.x + 1, kWalrusEye.y - 1), kUnit * 3 / 4, kUnit * 3 / 4);
  PaintFlat(image, glint, 220);

  // Ivory tusks, lit at the root and warmer towards the tip.
  Mask tusks = MakeMask(kWidth, kHeight);
  for (const auto& tusk : kWalrusTusks) AddPolygon(tusks, Polygon(at, tusk));
  const int root = at.y + 32;
  PaintValue(image, Coverage(tusks),
             [&](int, int y) { return static_cast<int>(Lerp(242, 176, y - root, 30)); });
}

// A title line: a soft halo, then the face running from white down to warm yellow.
void TitleLine(ValueImage& image, const std::string& text, int top, const TextStyle& style) {
  const Vec origin = CentredOrigin(text, style, kWidth / 2 * kUnit, top * kUnit);
  const int halo[][2] = {{5, 18}, {3, 42}, {1, 80}};
  for (const auto& [reach, value] : halo) {
    Mask glow = MakeMask(kWidth, kHeight);
    AddText(glow, text, origin, style, reach * kUnit);
    PaintFlat(image, glow, value);
  }
  Mask face = MakeMask(kWidth, kHeight);
  AddText(face, text, origin, style);
  const int64_t height = style.cap_height / kUnit;
  PaintValue(image, Coverage(face),
             [&](int, int y) { return static_cast<int>(Lerp(255, 204, y - top, height)); });
}

}  // namespace

IndexedPicture MakeTitlePicture() {
  ValueImage image = MakeValueImage(kWidth, kHeight, 0);
  SunGlow(image);
  Sun(image);
  Sea(image);
  Floe(image);
  Walrus(image, Placement{40, 99, false});
  Walrus(image, Placement{280, 99, true});
  TextStyle style;
  style.cap_height = 28 * kUnit;
  style.pen = kUnit * 13 / 4;
  style.gap = kUnit * 3;
  TitleLine(image, "COPPER", 10, style);
  TitleLine(image, "WALRUSES!", 50, style);

  IndexedPicture p;
  p.width = kWidth;
  p.height = kHeight;
  p.pixels.resize(image.pixels.size());
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    p.pixels[i] = static_cast<uint8_t>(std::min(255, std::max(0, image.pixels[i])));
  }
  FillRamp(p.palette, kTitleRamp);
  return p;
}
