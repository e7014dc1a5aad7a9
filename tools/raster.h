// Integer drawing kit of the data generator: supersampled shape masks, coverage and blending.
#pragma once
#include <cstdint>
#include <vector>

// Positions are in sub-units: kUnit of them make one pixel.
constexpr int64_t kUnit = 64;
// Each pixel is sampled kSamples x kSamples times when shapes are filled.
constexpr int kSamples = 8;
constexpr int kFullCoverage = kSamples * kSamples;

struct Vec {
  int64_t x = 0;
  int64_t y = 0;
};
constexpr Vec Px(int64_t x, int64_t y) { return Vec{x * kUnit, y * kUnit}; }

// One bit (a byte) per sample of a width x height picture.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;
};

Mask MakeMask(int width, int height);
// Shapes set their samples, or clear them when erase is true.
void AddPolygon(Mask& mask, const std::vector<Vec>& points, bool erase = false);
void AddEllipse(Mask& mask, Vec center, int64_t radius_x, int64_t radius_y, bool erase = false);
void AddCapsule(Mask& mask, Vec a, Vec b, int64_t radius, bool erase = false);
void AddPolyline(Mask& mask, const std::vector<Vec>& points, int64_t radius, bool erase = false);
// Union of mask with a copy of itself moved by (dx, dy) samples, for outlines and extrusions.
Mask Grown(const Mask& mask, int radius_samples);
Mask Shifted(const Mask& mask, int dx_samples, int dy_samples);
void Unite(Mask& mask, const Mask& more);
void Subtract(Mask& mask, const Mask& cut);
void Intersect(Mask& mask, const Mask& keep);

// Covered samples per pixel, 0..kFullCoverage, row-major.
std::vector<uint16_t> Coverage(const Mask& mask);

// Sine of a 16-bit angle (65536 steps a turn), scaled by 2^30.
int64_t SinQ30(uint32_t angle);
int64_t CosQ30(uint32_t angle);
// Angle of whole degrees as a 16-bit turn fraction (exact for multiples of 45).
uint32_t DegreesToAngle(int64_t degrees_x16);

// Points of an elliptical arc from degree a0 to a1 (both x16), y pointing down.
std::vector<Vec> ArcPoints(Vec center, int64_t radius_x, int64_t radius_y, int64_t a0_x16,
                           int64_t a1_x16);

int64_t IntSqrt(int64_t value);
// Linear interpolation of integers, t of t_max, rounded to nearest.
int64_t Lerp(int64_t a, int64_t b, int64_t t, int64_t t_max);

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};
bool operator==(const Rgb& a, const Rgb& b);
Rgb LerpRgb(Rgb a, Rgb b, int64_t t, int64_t t_max);
// Colour at t of t_max along evenly spaced stops.
Rgb Gradient(const std::vector<Rgb>& stops, int64_t t, int64_t t_max);

// A true-colour canvas with 8-bit channels, and a one-channel canvas of 0..255 values.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
};
struct ValueImage {
  int width = 0;
  int height = 0;
  std::vector<int> pixels;
};
RgbImage MakeRgbImage(int width, int height, Rgb fill);
ValueImage MakeValueImage(int width, int height, int fill);

// Blends colour(x, y) over every pixel in proportion to its coverage.
template <typename ColourAt>
void PaintRgb(RgbImage& image, const std::vector<uint16_t>& coverage, ColourAt colour_at) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int i = y * image.width + x;
      const int c = coverage[i];
      if (c == 0) continue;
      image.pixels[i] = LerpRgb(image.pixels[i], colour_at(x, y), c, kFullCoverage);
    }
  }
}
template <typename ValueAt>
void PaintValue(ValueImage& image, const std::vector<uint16_t>& coverage, ValueAt value_at) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int i = y * image.width + x;
      const int c = coverage[i];
      if (c == 0) continue;
      image.pixels[i] = static_cast<int>(Lerp(image.pixels[i], value_at(x, y), c, kFullCoverage));
    }
  }
}
