// slevor.sci: a copper ladle, its round bowl lit from the upper left and its handle rising to
// the right, on the transparent colour 0. The scene only ever shows it scaled down, so the
// shapes are big and the outline dark.
#include <algorithm>

#include "tools/pictures.h"
#include "tools/pictures_data.h"

namespace {

constexpr int kWidth = 158;
constexpr int kHeight = 88;
constexpr int kOutline = 31;
constexpr int kRampFirst = 32;
constexpr int kRampLast = 95;
constexpr int kSparkle = 15;  // the scene keeps colour 15 white
constexpr int kShades = kRampLast - kRampFirst;

constexpr int kBowlX = 46, kBowlY = 44, kBowlRx = 40, kBowlRy = 38, kRimRy = 11;
const Vec kHandle[] = {Px(76, 44), Px(90, 32), Px(143, 13)};
constexpr int64_t kHandleRadius = kUnit * 13 / 2;

// Lambert light from the upper left and in front, with a tight highlight, 0..kShades.
int SphereShade(int x, int y) {
  const int64_t u = (x - kBowlX) * 1024 / kBowlRx, v = (y - kBowlY) * 1024 / kBowlRy;
  const int64_t r2 = u * u + v * v;
  if (r2 >= 1024 * 1024) return 6;
  const int64_t n = IntSqrt(1024 * 1024 - r2);
  const int64_t lambert = std::max<int64_t>(0, (-55 * u - 15 * v + 82 * n) / 100);  // of 1024
  int64_t shade = 4 + lambert * (kShades - 22) / 1024;
  if (lambert > 820) shade += (lambert - 820) * 22 / 204;
  return static_cast<int>(std::clamp<int64_t>(shade, 0, kShades));
}

// A bar lit across its width: bright along the upper side, dark below.
int HandleShade(int x, int y) {
  const Vec a = kHandle[1], b = kHandle[2];
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const int64_t length = IntSqrt(dx * dx + dy * dy);
  const int64_t px = x * kUnit + kUnit / 2 - a.x, py = y * kUnit + kUnit / 2 - a.y;
  const int64_t across = (px * dy - py * dx) / length;  // sub-units, negative above the bar
  const int64_t t = std::clamp<int64_t>(across * 1024 / kHandleRadius, -1024, 1024);
  int64_t shade = kShades * 2 / 3 - t * kShades / 2 / 1024;
  if (t > -700 && t < -250) shade += 10;
  return static_cast<int>(std::clamp<int64_t>(shade, 0, kShades));
}

void Sparkle(IndexedPicture& p, int cx, int cy, int arm) {
  for (int d = -arm; d <= arm; ++d) {
    p.pixels[cy * kWidth + cx + d] = kSparkle;
    p.pixels[(cy + d) * kWidth + cx] = kSparkle;
  }
}

}  // namespace

IndexedPicture MakeLadlePicture() {
  Mask bowl = MakeMask(kWidth, kHeight);
  AddEllipse(bowl, Px(kBowlX, kBowlY), kBowlRx * kUnit, kBowlRy * kUnit);
  AddPolygon(bowl, {Px(0, 0), Px(kWidth, 0), Px(kWidth, kBowlY), Px(0, kBowlY)}, true);
  AddEllipse(bowl, Px(kBowlX, kBowlY), kBowlRx * kUnit, kRimRy * kUnit);
  Mask lip = MakeMask(kWidth, kHeight);
  AddEllipse(lip, Px(kBowlX, kBowlY), kBowlRx * kUnit, kRimRy * kUnit);
  Mask opening = MakeMask(kWidth, kHeight);
  AddEllipse(opening, Px(kBowlX, kBowlY), (kBowlRx - 4) * kUnit, (kRimRy - 3) * kUnit);
  Mask handle = MakeMask(kWidth, kHeight);
  AddPolyline(handle, {kHandle[0], kHandle[1], kHandle[2]}, kHandleRadius);
  AddEllipse(handle, kHandle[2], kHandleRadius + kUnit * 2, kHandleRadius + kUnit * 2);
  AddEllipse(handle, kHandle[2], 2 * kUnit, 2 * kUnit, true);  // the hanging hole
  Mask all = bowl;
  Unite(all, handle);
  Mask outline = Grown(all, 2 * kSamples);

  // Shades 0..kShades in a value canvas, -1 for the outline, -2 for the transparent ground.
  ValueImage shade = MakeValueImage(kWidth, kHeight, -2);
  const auto outline_cover = Coverage(outline);
  const auto handle_cover = Coverage(handle);
  const auto bowl_cover = Coverage(bowl);
  const auto opening_cover = Coverage(opening);
  const auto lip_cover = Coverage(lip);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int i = y * kWidth + x;
      if (outline_cover[i] * 2 >= kFullCoverage) shade.pixels[i] = -1;
      if (handle_cover[i] * 2 >= kFullCoverage) shade.pixels[i] = HandleShade(x, y);
      if (bowl_cover[i] * 2 >= kFullCoverage) {
        shade.pixels[i] = SphereShade(x, y);
        // The rim: a bright lip round the opening, lit from the left.
        if (lip_cover[i] * 2 >= kFullCoverage) {
          shade.pixels[i] =
              static_cast<int>(Lerp(kShades - 6, kShades / 2, x - (kBowlX - kBowlRx), 2 * kBowlRx));
        }
      }
      if (opening_cover[i] > 0) {
        // Inside the bowl: the back wall catches the light, the front lies in shadow.
        const int inside =
            static_cast<int>(Lerp(kShades / 2, 3, y - (kBowlY - kRimRy + 3), 2 * (kRimRy - 3)));
        shade.pixels[i] =
            static_cast<int>(Lerp(shade.pixels[i], inside, opening_cover[i], kFullCoverage));
      }
    }
  }

  IndexedPicture p;
  p.width = kWidth;
  p.height = kHeight;
  p.pixels.resize(shade.pixels.size());
  for (size_t i = 0; i < shade.pixels.size(); ++i) {
    const int s = shade.pixels[i];
    p.pixels[i] = static_cast<uint8_t>(s == -2 ? 0 : s == -1 ? kOutline : kRampFirst + s);
  }
  Sparkle(p, 25, 55, 3);

  p.palette[0] = kLadleBackground;
  p.palette[kSparkle] = Rgb{63, 63, 63};
  p.palette[kStripInk] = Rgb{52, 52, 52};
  p.palette[kOutline] = Rgb{6, 1, 4};
  FillRamp(p.palette, kLadleRamp);
  return p;
}
