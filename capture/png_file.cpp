// PNG files through libpng, encoded in memory.
#include "capture/png_file.h"

#include <png.h>

#include <vector>

#include "platform/vga.h"

namespace {
// Turns pixels into PNG bytes in memory. The public functions describe a picture as an Image,
// whose rows only point into pixel buffers owned elsewhere, and pass it to Encode, which drives
// libpng and collects the output in a vector. Those buffers must therefore outlive the Encode
// call. Displayed pictures take the indexed path in graphics mode; in text mode they are first
// drawn to ARGB and then reduced to a palette when their colours are few enough.
struct Image {
  int width = 0;
  int height = 0;
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  std::vector<const uint8_t*> rows;
  std::vector<png_color> palette;
};

// libpng calls this with each finished piece; the io pointer is the vector that Encode registered.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Passing null instead would select libpng's own flush, which takes the io pointer for a FILE*.
void NoFlush(png_structp) {}

bool Encode(const Image& image, std::vector<uint8_t>& out) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // A libpng error jumps back to this point with a nonzero value, so ok turns false, the writing
  // block is skipped and the structs are still freed. The vector may then hold part of a PNG.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    // Flat areas of few colours: fast deflate does as well as slow here, and
    // unfiltered rows compress best for indices.
    png_set_compression_level(png, 1);
    png_set_compression_buffer_size(png, 1 << 17);
    if (image.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, image.width, image.height, image.bit_depth, image.colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!image.palette.empty()) {
      png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
    }
    png_write_info(png, info);
    // Indices are given one a byte; libpng packs them to the bit depth.
    if (image.bit_depth < 8) png_set_packing(png);
    for (const uint8_t* row : image.rows) png_write_row(png, row);
    png_write_end(png, nullptr);
  }
  // Either struct may be missing when its creation failed, so null is passed in its place.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return ok;
}
}  // namespace

bool EncodeIndexedPng(const uint8_t* pixels, int width, int height, const uint8_t* palette6,
                      std::vector<uint8_t>& png) {
  Image image;
  image.width = width;
  image.height = height;
  image.colour_type = PNG_COLOR_TYPE_PALETTE;
  // The whole palette is stored, used or not, so any pixel byte is a valid index.
  image.palette.resize(256);
  for (int index = 0; index < 256; ++index) {
    // The mask drops the two high bits, keeping the value within 0 to 63.
    image.palette[index].red = Rgb6To8(palette6[3 * index] & 63);
    image.palette[index].green = Rgb6To8(palette6[3 * index + 1] & 63);
    image.palette[index].blue = Rgb6To8(palette6[3 * index + 2] & 63);
  }
  for (int y = 0; y < height; ++y) image.rows.push_back(pixels + y * width);
  return Encode(image, png);
}

bool EncodeArgbPng(const uint32_t* argb, int width, int height, std::vector<uint8_t>& png) {
  const size_t count = static_cast<size_t>(width) * height;
  // The colours in the order they first appear, while there are few.
  std::vector<uint32_t> colours;
  std::vector<uint8_t> indices(count);
  uint32_t last_colour = 0;
  uint8_t last_index = 0;
  bool have_last = false;
  bool too_many = false;
  for (size_t i = 0; i < count && !too_many; ++i) {
    // Alpha is dropped, so pixels that differ only in alpha share one palette entry.
    const uint32_t colour = argb[i] & 0xFFFFFF;
    // Runs of one colour reuse the last index and skip the linear search through the palette.
    if (!have_last || colour != last_colour) {
      size_t at = 0;
      while (at < colours.size() && colours[at] != colour) ++at;
      if (at == colours.size()) {
        // The 257th distinct colour ends the scan, since an index byte reaches only 255; the
        // indices gathered so far are then left unused.
        too_many = colours.size() == 256;
        if (too_many) break;
        colours.push_back(colour);
      }
      last_colour = colour;
      last_index = static_cast<uint8_t>(at);
      have_last = true;
    }
    indices[i] = last_index;
  }
  Image image;
  image.width = width;
  image.height = height;
  // Declared outside the branch because image.rows points into it until Encode returns.
  std::vector<uint8_t> rgb;
  if (!too_many) {
    image.colour_type = PNG_COLOR_TYPE_PALETTE;
    // 16 colours still fit indices 0 to 15 in 4 bits; a 17th needs 8.
    image.bit_depth = colours.size() <= 16 ? 4 : 8;
    for (uint32_t colour : colours) {
      image.palette.push_back({static_cast<png_byte>(colour >> 16),
                               static_cast<png_byte>(colour >> 8), static_cast<png_byte>(colour)});
    }
    for (int y = 0; y < height; ++y) image.rows.push_back(indices.data() + size_t(y) * width);
  } else {
    rgb.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
      rgb[3 * i] = static_cast<uint8_t>(argb[i] >> 16);
      rgb[3 * i + 1] = static_cast<uint8_t>(argb[i] >> 8);
      rgb[3 * i + 2] = static_cast<uint8_t>(argb[i]);
    }
    for (int y = 0; y < height; ++y) image.rows.push_back(rgb.data() + size_t(y) * width * 3);
  }
  return Encode(image, png);
}

bool EncodeRgbPng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>& png) {
  Image image;
  image.width = width;
  image.height = height;
  // The colour type and depth stay at the Image defaults, 8-bit RGB.
  for (int y = 0; y < height; ++y) image.rows.push_back(rgb + static_cast<size_t>(y) * width * 3);
  return Encode(image, png);
}

bool EncodePicturePng(const DisplayedPicture& picture, BlinkPhase phase,
                      std::vector<uint8_t>& png) {
  // The blink phase plays no part in graphics mode; it matters only when text cells are drawn.
  if (picture.mode == DisplayMode::kGraphics) {
    return EncodeIndexedPng(picture.pixels, kScreenWidth, kScreenHeight, picture.palette, png);
  }
  std::vector<uint32_t> argb(kTextPixelWidth * kTextPixelHeight);
  RenderTextCells(picture.cells, picture.cursor, phase, argb.data());
  return EncodeArgbPng(argb.data(), kTextPixelWidth, kTextPixelHeight, png);
}
