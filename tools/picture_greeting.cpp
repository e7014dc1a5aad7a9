// hej.pcx: a bright greeting, "HEJ!" standing before copper bars in a blue sky above a
// checkered floor, with the group's name beneath.
#include <string>

#include "tools/letters.h"
#include "tools/pictures.h"
#include "tools/pictures_data.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kHorizon = 160;
constexpr int kBarHeight = 14;

void SkyAndBars(RgbImage& image) {
  for (int y = 0; y < kHorizon; ++y) {
    Rgb colour = Gradient(kGreetingSky, y, kHorizon - 1);
    for (const CopperBar& bar : kGreetingBars) {
      if (y < bar.top || y >= bar.top + kBarHeight) continue;
      // A lit cylinder: dark at its edges, full colour towards the middle, a sheen on top.
      const int64_t t = 2 * (y - bar.top) + 1 - kBarHeight;
      const int64_t s = kBarHeight * kBarHeight - t * t;  // of kBarHeight^2
      const int64_t full = kBarHeight * kBarHeight;
      colour = LerpRgb(bar.edge, bar.body, s, full);
      const int64_t sheen = s * 10 - full * 7;
      if (sheen > 0) colour = LerpRgb(colour, bar.highlight, sheen, full * 3);
    }
    for (int x = 0; x < kWidth; ++x) image.pixels[y * kWidth + x] = colour;
  }
}

// Checkered floor in perspective, each pixel averaged over 4x4 samples, hazing into the
// horizon.
void Floor(RgbImage& image) {
  constexpr int64_t kDepth = 20480, kTile = 32, kHazeDepth = 700;
  for (int y = kHorizon; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int sum[3] = {0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        const int64_t dy8 = (y - kHorizon) * 8 + 2 * j + 1;
        const int64_t z = kDepth / dy8;
        for (int i = 0; i < 4; ++i) {
          const int64_t dx8 = x * 8 + 2 * i + 1 - kWidth * 4;
          const int64_t wx = dx8 * z / 640 + 16 * kTile;
          const bool light = ((wx / kTile) + (z / kTile)) % 2 == 0;
          Rgb c = light ? kGreetingFloor[0] : kGreetingFloor[1];
          c = LerpRgb(c, kGreetingFloor[2], std::min(z, kHazeDepth), kHazeDepth);
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
        }
      }
      image.pixels[y * kWidth + x] = Rgb{(sum[0] + 8) / 16, (sum[1] + 8) / 16, (sum[2] + 8) / 16};
    }
  }
}

// Lettering with a dark outline, a deep extrusion down and to the right, and a graded face.
void Lettering(RgbImage& image, const std::string& text, int top, const TextStyle& style,
               int64_t outline, int depth, const std::vector<Rgb>& face) {
  const Vec origin = CentredOrigin(text, style, kWidth / 2 * kUnit, top * kUnit);
  Mask rim = MakeMask(kWidth, kHeight);
  AddText(rim, text, origin, style, outline);
  Mask extrusion = MakeMask(kWidth, kHeight);
  for (int k = 1; k <= depth; ++k) Unite(extrusion, Shifted(rim, k * kSamples, k * kSamples));
  Mask extrusion_rim = Grown(extrusion, kSamples);
  const int64_t height = style.cap_height / kUnit + depth + 2 * outline / kUnit;
  PaintRgb(image, Coverage(extrusion_rim), [&](int, int) { return kGreetingInk; });
  PaintRgb(image, Coverage(extrusion),
           [&](int, int y) { return Gradient(kGreetingExtrusion, y - top, height); });
  PaintRgb(image, Coverage(rim), [&](int, int) { return kGreetingInk; });
  Mask letters = MakeMask(kWidth, kHeight);
  AddText(letters, text, origin, style);
  const int64_t cap = style.cap_height / kUnit;
  PaintRgb(image, Coverage(letters), [&](int, int y) { return Gradient(face, y - top, cap); });
}

}  // namespace

IndexedPicture MakeGreetingPicture() {
  RgbImage image = MakeRgbImage(kWidth, kHeight, Rgb{});
  SkyAndBars(image);
  Floor(image);

  TextStyle big;
  big.cap_height = 74 * kUnit;
  big.pen = 8 * kUnit;
  big.gap = 7 * kUnit;
  Lettering(image, "HEJ!", 26, big, 3 * kUnit, 7, kGreetingFace);

  TextStyle name;
  name.cap_height = 15 * kUnit;
  name.pen = kUnit * 9 / 4;
  name.gap = kUnit * 2;
  Lettering(image, "COPPER WALRUSES", 135, name, 2 * kUnit, 2,
            {{255, 255, 255}, {210, 235, 255}, {150, 200, 255}});
  return Quantise(image);
}
