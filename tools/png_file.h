// PNG files written without a library: the page's icons and preview picture
// are made by the web build, where libpng is not at hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
  int width = 0, height = 0;
  // Indexed (8 bits a pixel, palette of 3-byte entries) or RGB (3 bytes a pixel).
  bool indexed = false;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;
};

// The zlib stream of the bytes: LZ77 matches under the fixed Huffman codes.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes);

// The PNG file of the image, each row with the filter that suits it best.
std::vector<uint8_t> EncodePng(const PngImage& image);

// Writes the PNG file; false when it cannot be written.
bool WritePng(const std::string& path, const PngImage& image);
