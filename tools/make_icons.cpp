// cw_make_icons: the program's icon in the sizes asked for, cut from the title picture (the two
// walruses before the copper sun) and written as OUTPUT/NxN/apps/copper-walruses.png; with
// --cpp FILE SIZE, as the C++ source of the window's icon (host/sdl/window_icon.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/pictures.h"
#include "tools/png_file.h"

namespace {

// The square of the title picture that the icon shows: the sun, the walruses' heads and tusks,
// the floe and the sun's stripes in the water, below the lettering.
constexpr int kCropX = 104, kCropY = 84, kCropSide = 112;

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// The crop averaged into size x size pixels: each icon pixel is the mean of the picture's
// pixels under it, weighted by how much of each it covers (exact integer areas).
std::vector<Rgba> Resample(const IndexedPicture& picture, int size) {
  std::vector<Rgba> out(static_cast<size_t>(size) * size);
  const int64_t s = kCropSide;
  // Along one axis, in units of 1/(s * size) of the crop: source pixel i spans
  // [i * size, (i + 1) * size), icon pixel j spans [j * s, (j + 1) * s).
  auto overlap = [&](int64_t i, int64_t j) {
    const int64_t low = std::max(i * size, j * s), high = std::min((i + 1) * size, (j + 1) * s);
    return high > low ? high - low : 0;
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int64_t sum[3] = {0, 0, 0};
      for (int64_t sy = y * s / size; sy < s && sy * size < (y + 1) * s; ++sy) {
        for (int64_t sx = x * s / size; sx < s && sx * size < (x + 1) * s; ++sx) {
          const int64_t weight = overlap(sy, y) * overlap(sx, x);
          const int index = picture.pixels[(kCropY + sy) * picture.width + kCropX + sx];
          const Rgb& c = picture.palette[index];
          sum[0] += weight * To8(c.r);
          sum[1] += weight * To8(c.g);
          sum[2] += weight * To8(c.b);
        }
      }
      const int64_t total = s * s;
      Rgba& p = out[static_cast<size_t>(y) * size + x];
      p.r = static_cast<uint8_t>((sum[0] + total / 2) / total);
      p.g = static_cast<uint8_t>((sum[1] + total / 2) / total);
      p.b = static_cast<uint8_t>((sum[2] + total / 2) / total);
    }
  }
  return out;
}

// A rounded square: the corners, a circle of a fifth of the side, fade out over 4x4 samples a
// pixel.
void RoundCorners(std::vector<Rgba>& icon, int size) {
  constexpr int kSub = 4;
  const int64_t side = int64_t{size} * kSub * 2;  // in half-samples, so centres are whole
  const int64_t radius = side / 5;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const int64_t px = (int64_t{x} * kSub + sx) * 2 + 1,
                        py = (int64_t{y} * kSub + sy) * 2 + 1;
          const int64_t dx = std::max<int64_t>({0, radius - px, px - (side - radius)});
          const int64_t dy = std::max<int64_t>({0, radius - py, py - (side - radius)});
          if (dx * dx + dy * dy <= radius * radius) ++inside;
        }
      }
      icon[static_cast<size_t>(y) * size + x].a =
          static_cast<uint8_t>((inside * 255 + kSub * kSub / 2) / (kSub * kSub));
    }
  }
}

bool WriteIcon(const std::vector<Rgba>& icon, int size, const std::string& path) {
  PngImage image;
  image.width = image.height = size;
  image.alpha = true;
  for (const Rgba& p : icon) image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b, p.a});
  return WritePng(path, image);
}

// The icon's pixels as the window's icon source: its side and its RGBA bytes.
bool WriteIconSource(const std::vector<Rgba>& icon, int size, const std::string& path) {
  std::string text = "// The window's icon, " + std::to_string(size) + "x" + std::to_string(size) +
                     " RGBA: written by cw_make_icons (tools/make_icons.cpp).\n"
                     "#include \"host/sdl/window_icon.h\"\n\n"
                     "const int kWindowIconSide = " +
                     std::to_string(size) + ";\nconst uint8_t kWindowIconRgba[] = {";
  size_t count = 0;
  for (const Rgba& p : icon) {
    for (const uint8_t byte : {p.r, p.g, p.b, p.a}) {
      text += (count++ % 16 == 0 ? "\n    " : " ") + std::to_string(byte) + ",";
    }
  }
  text += "\n};\n";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--cpp") {
    const int size = std::atoi(argv[3]);
    if (size < 1 || size > 1024) return 2;
    std::vector<Rgba> icon = Resample(MakeTitlePicture(), size);
    RoundCorners(icon, size);
    if (WriteIconSource(icon, size, argv[2])) return 0;
    std::fprintf(stderr, "cw_make_icons: cannot write %s\n", argv[2]);
    return 1;
  }
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size >= 1 && size <= 1024) sizes.push_back(size);
  }
  if (argc < 3 || sizes.size() != static_cast<size_t>(argc - 2)) {
    std::fprintf(stderr,
                 "usage: cw_make_icons OUTPUT_FOLDER SIZE...  (sizes 1 to 1024)\n"
                 "       cw_make_icons --cpp FILE SIZE\n");
    return 2;
  }
  const IndexedPicture title = MakeTitlePicture();
  bool ok = true;
  for (const int size : sizes) {
    const std::filesystem::path folder = std::filesystem::path(argv[1]) /
                                         (std::to_string(size) + "x" + std::to_string(size)) /
                                         "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::vector<Rgba> icon = Resample(title, size);
    RoundCorners(icon, size);
    const std::string path = (folder / "copper-walruses.png").string();
    if (!WriteIcon(icon, size, path)) {
      std::fprintf(stderr, "cw_make_icons: cannot write %s\n", path.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
