// PNG files through libpng.
#include "capture/png_file.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/vga.h"

namespace {
// Writes rows of the given colour type; the caller fills the PLTE if any.
bool WritePng(const std::string& path, int width, int height, int colour_type,
              const std::vector<const uint8_t*>& rows, const png_color* plte) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (plte) png_set_PLTE(png, info, plte, 256);
    png_write_info(png, info);
    for (const uint8_t* row : rows) png_write_row(png, row);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return std::fclose(file) == 0 && ok;
}
}  // namespace

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const uint8_t* palette6) {
  png_color plte[256];
  for (int index = 0; index < 256; ++index) {
    plte[index].red = Rgb6To8(palette6[3 * index] & 63);
    plte[index].green = Rgb6To8(palette6[3 * index + 1] & 63);
    plte[index].blue = Rgb6To8(palette6[3 * index + 2] & 63);
  }
  std::vector<const uint8_t*> rows;
  for (int y = 0; y < height; ++y) rows.push_back(pixels + y * width);
  return WritePng(path, width, height, PNG_COLOR_TYPE_PALETTE, rows, plte);
}

bool WriteArgbPng(const std::string& path, const uint32_t* argb, int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(argb[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(argb[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(argb[i]);
  }
  std::vector<const uint8_t*> rows;
  for (int y = 0; y < height; ++y) rows.push_back(rgb.data() + static_cast<size_t>(y) * width * 3);
  return WritePng(path, width, height, PNG_COLOR_TYPE_RGB, rows, nullptr);
}

bool WriteRgbPng(const std::string& path, const uint8_t* rgb, int width, int height) {
  std::vector<const uint8_t*> rows;
  for (int y = 0; y < height; ++y) rows.push_back(rgb + static_cast<size_t>(y) * width * 3);
  return WritePng(path, width, height, PNG_COLOR_TYPE_RGB, rows, nullptr);
}

bool WritePicturePng(const std::string& path, const DisplayedPicture& picture, BlinkPhase phase) {
  if (picture.mode == DisplayMode::kGraphics) {
    return WriteIndexedPng(path, picture.pixels, kScreenWidth, kScreenHeight, picture.palette);
  }
  std::vector<uint32_t> argb(kTextPixelWidth * kTextPixelHeight);
  RenderTextCells(picture.cells, picture.cursor, phase, argb.data());
  return WriteArgbPng(path, argb.data(), kTextPixelWidth, kTextPixelHeight);
}
