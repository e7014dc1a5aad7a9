// cw_page_pictures: the web page's icons and its preview picture for shared
// links, made from the title picture of the data set (cop_wl.pcx).
//   cw_page_pictures DATA_DIR SITE_DIR
// writes icon-32.png (the favicon), icon-180.png (the home-screen icon) and
// preview.png (1200x630, the picture three times its size on black).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/png_file.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Picture {
  std::vector<uint8_t> pixels;   // 320x200 indices
  std::vector<uint8_t> palette;  // 256 RGB entries, 8 bits each
};

// The one PCX form the intro reads: 8 bits, one plane, 320 bytes a row,
// its 256-colour palette at the end.
bool ReadPcx(const std::string& path, Picture& picture) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < 128 + 769 || bytes[bytes.size() - 769] != 12) return false;
  picture.pixels.assign(kWidth * kHeight, 0);
  const size_t end = bytes.size() - 769;
  size_t at = 128, written = 0;
  while (at < end && written < picture.pixels.size()) {
    uint8_t value = bytes[at++];
    int run = 1;
    if (value >= 192) {
      run = value & 63;
      if (at >= end) break;
      value = bytes[at++];
    }
    for (int k = 0; k < run && written < picture.pixels.size(); ++k)
      picture.pixels[written++] = value;
  }
  picture.palette.assign(bytes.end() - 768, bytes.end());
  return written == picture.pixels.size();
}

// The picture 3 times its size on black: every pixel a 3x3 block.
PngImage Preview(const Picture& picture) {
  constexpr int kScale = 3, kOutWidth = 1200, kOutHeight = 630;
  PngImage image;
  image.width = kOutWidth;
  image.height = kOutHeight;
  image.indexed = true;
  image.palette = picture.palette;
  // The darkest entry is the border's colour.
  int black = 0, darkest = 3 * 255 + 1;
  for (int i = 0; i < 256; ++i) {
    const int sum =
        picture.palette[3 * i] + picture.palette[3 * i + 1] + picture.palette[3 * i + 2];
    if (sum < darkest) darkest = sum, black = i;
  }
  image.pixels.assign(kOutWidth * kOutHeight, static_cast<uint8_t>(black));
  const int left = (kOutWidth - kWidth * kScale) / 2, top = (kOutHeight - kHeight * kScale) / 2;
  for (int y = 0; y < kHeight * kScale; ++y) {
    for (int x = 0; x < kWidth * kScale; ++x) {
      image.pixels[(top + y) * kOutWidth + left + x] =
          picture.pixels[(y / kScale) * kWidth + x / kScale];
    }
  }
  return image;
}

// A square of the picture (the walruses on their sun) brought down to
// size x size, each output pixel the mean of the area it covers.
PngImage Icon(const Picture& picture, int size) {
  constexpr int kLeft = 103, kTop = 86, kSide = 114;
  PngImage image;
  image.width = image.height = size;
  image.pixels.assign(size * size * 3, 0);
  for (int oy = 0; oy < size; ++oy) {
    for (int ox = 0; ox < size; ++ox) {
      // The covered area in units of 1/size of a source pixel.
      uint64_t sum[3] = {0, 0, 0}, weight_sum = 0;
      const int x0 = ox * kSide, x1 = (ox + 1) * kSide, y0 = oy * kSide, y1 = (oy + 1) * kSide;
      for (int sy = y0 / size; sy * size < y1; ++sy) {
        const int wy = std::min((sy + 1) * size, y1) - std::max(sy * size, y0);
        for (int sx = x0 / size; sx * size < x1; ++sx) {
          const int wx = std::min((sx + 1) * size, x1) - std::max(sx * size, x0);
          const uint8_t index = picture.pixels[(kTop + sy) * kWidth + kLeft + sx];
          for (int c = 0; c < 3; ++c) sum[c] += uint64_t{picture.palette[3 * index + c]} * wx * wy;
          weight_sum += uint64_t(wx) * wy;
        }
      }
      for (int c = 0; c < 3; ++c) {
        image.pixels[(oy * size + ox) * 3 + c] =
            static_cast<uint8_t>((sum[c] + weight_sum / 2) / weight_sum);
      }
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cw_page_pictures DATA_DIR SITE_DIR\n");
    return 64;
  }
  const std::string data = argv[1], site = argv[2];
  Picture title;
  if (!ReadPcx(data + "/cop_wl.pcx", title)) {
    std::fprintf(stderr, "cw_page_pictures: %s/cop_wl.pcx is not the title picture\n",
                 data.c_str());
    return 1;
  }
  const struct {
    const char* name;
    PngImage image;
  } outputs[] = {{"icon-32.png", Icon(title, 32)},
                 {"icon-180.png", Icon(title, 180)},
                 {"preview.png", Preview(title)}};
  for (const auto& [name, image] : outputs) {
    const std::string path = site + "/" + name;
    if (!WritePng(path, image)) {
      std::fprintf(stderr, "cw_page_pictures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
