// Indexed pictures of the data set, the palette reduction that makes them, and their files.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/raster.h"

// 256 colour-register values, 6 bits a channel.
using Palette = std::array<Rgb, 256>;

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  Palette palette{};
};

// Piecewise-linear ramp through (index, colour) stops, written into palette[first..last].
struct RampStop {
  int index;
  Rgb colour;
};
void FillRamp(Palette& palette, const std::vector<RampStop>& stops);

// Six-bit value of an 8-bit channel, rounded.
int To6(int v8);
int To8(int v6);

// Reduces a true-colour picture to 256 register colours by median cut, then maps every pixel
// to its nearest colour. The busiest colours take the indices below 192, which the PCX coder
// writes in one byte.
IndexedPicture Quantise(const RgbImage& image);

// 8-bit PCX, one plane, run-length coded rows, marker 12 and the 8-bit palette at the end.
std::string PcxFile(const IndexedPicture& picture);
// Raw image: leading bytes, the 768 palette bytes (6-bit), then the pixels.
std::string SciFile(const std::string& leading, const IndexedPicture& picture);
