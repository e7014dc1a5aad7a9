// cw_sheet: reads the data set back from its folder and draws one PNG of every picture, each
// through its own palette, beside frames made the way the scenes show them.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
};
using Palette = std::vector<Colour>;  // 256 entries, 8 bits a channel

// Pixels are stored row by row, one palette index each. An empty pixels vector marks a picture
// that could not be read. The palette has 256 entries from the start, so any byte is a valid
// index.
struct Indexed {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  Palette palette = Palette(256);
};

struct Sheet {
  int width = 0, height = 0;
  std::vector<Colour> pixels;
};

// A file that cannot be opened gives an empty string, which the readers below handle as a file
// that is too short.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Widens a 6-bit channel to 8 bits by repeating its top two bits at the bottom, so 63 becomes 252
// + 3 = 255 and 35 becomes 140 + 2 = 142. A plain shift would stop at 252.
uint8_t Expand6(uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); }

// Finds everything by counting back from the end of the file: the pixels come last and the 768
// palette bytes just before them, so any leading bytes are skipped. Without a palette the entries
// stay black.
Indexed ReadSci(const std::string& bytes, int width, int height, bool with_palette) {
  Indexed out;
  out.width = width;
  out.height = height;
  const size_t n = static_cast<size_t>(width) * height;
  // A short file returns with its size set but no pixels; callers must check for that before Blit,
  // which reads width * height of them.
  if (bytes.size() < n + (with_palette ? 768 : 0)) return out;
  const size_t pixels_at = bytes.size() - n;
  out.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pixels_at), bytes.end());
  if (with_palette) {
    const size_t at = pixels_at - 768;
    for (int i = 0; i < 256; ++i) {
      out.palette[i] = {Expand6(static_cast<uint8_t>(bytes[at + 3 * i])),
                        Expand6(static_cast<uint8_t>(bytes[at + 3 * i + 1])),
                        Expand6(static_cast<uint8_t>(bytes[at + 3 * i + 2]))};
    }
  }
  return out;
}

// The one PCX form the intro reads: 8 bits, one plane, 320 bytes a row, palette at the end.
Indexed ReadPcx(const std::string& bytes) {
  Indexed out;
  out.width = 320;
  out.height = 200;
  // The page starts out full-sized and black, so a short or cut-off file still gives a picture
  // that can be drawn.
  out.pixels.assign(64000, 0);
  if (bytes.size() < 128 + 769) return out;
  // The last 769 bytes are a marker and 256 colours of three bytes; decoding must stop before
  // them.
  const size_t end = bytes.size() - 769;
  size_t at = 128, written = 0;
  while (at < end && written < 64000) {
    uint8_t v = static_cast<uint8_t>(bytes[at++]);
    int run = 1;
    // A byte of 192 or more is a run: its low six bits are the count and the next byte is the
    // colour. The bytes 197, 7 give five pixels of colour 7.
    if (v >= 192) {
      run = v & 63;
      if (at >= end) break;
      v = static_cast<uint8_t>(bytes[at++]);
    }
    // A run that would pass the end of the page is cut at 64000.
    for (int k = 0; k < run && written < 64000; ++k) out.pixels[written++] = v;
  }
  // These channels already use 8 bits, so they are not passed through Expand6.
  for (int i = 0; i < 256; ++i) {
    const size_t p = bytes.size() - 768 + 3 * i;
    out.palette[i] = {static_cast<uint8_t>(bytes[p]), static_cast<uint8_t>(bytes[p + 1]),
                      static_cast<uint8_t>(bytes[p + 2])};
  }
  return out;
}

// Clips the rectangle to the sheet first, so callers may pass one that hangs over an edge.
void Fill(Sheet& s, int x, int y, int w, int h, Colour c) {
  for (int j = std::max(0, y); j < std::min(s.height, y + h); ++j) {
    for (int i = std::max(0, x); i < std::min(s.width, x + w); ++i) s.pixels[j * s.width + i] = c;
  }
}

// Turns each source pixel into a scale by scale block by dividing the target position by scale.
// Colour 0 is drawn like any other, and pixels off the sheet are skipped.
void Blit(Sheet& s, const Indexed& p, int x, int y, int scale) {
  for (int j = 0; j < p.height * scale; ++j) {
    for (int i = 0; i < p.width * scale; ++i) {
      const int sx = x + i, sy = y + j;
      if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) continue;
      s.pixels[sy * s.width + sx] = p.palette[p.pixels[(j / scale) * p.width + i / scale]];
    }
  }
}

// Labels in the strip font itself, white.
void Label(Sheet& s, const Indexed& strip, const std::string& text, int x, int y, int scale) {
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    // Other characters draw nothing but still take up a cell, because the position comes from k;
    // that is how spaces work.
    if (c < 'A' || c > 'Z') continue;
    const int cell = c - 'A';
    for (int r = 0; r < 11; ++r) {
      for (int col = 0; col < 11; ++col) {
        // Colour 0 in the strip is the letter's background and lets the sheet show through.
        if (strip.pixels[r * 320 + cell * 11 + col] == 0) continue;
        Fill(s, x + (static_cast<int>(k) * 11 + col) * scale, y + r * scale, scale, scale,
             {235, 235, 235});
      }
    }
  }
}

// The zooming scene's frame: purple page, the ladle scaled by its nearest-sample rule, caption.
Indexed ZoomFrame(const Indexed& ladle, const Indexed& strip, int z, int p) {
  Indexed f;
  f.width = 320;
  f.height = 200;
  f.pixels.assign(64000, 0);
  // Starts from the ladle's palette, then sets entry 0 for the page and entries 15 and 18 to the
  // values the caption is shown with.
  f.palette = ladle.palette;
  f.palette[0] = {Expand6(35), 0, Expand6(29)};
  f.palette[15] = {255, 255, 255};
  f.palette[18] = {Expand6(52), Expand6(52), Expand6(52)};
  // The copy grows by one pixel each way per step: z = 0 gives 50x35 at (120, p), z = 41 gives
  // 91x76 at (100, p - 20).
  const int x0 = 120 - z / 2, y0 = p - z / 2, w = z + 50, h = z + 35;
  // rnd(k * size / steps), ties to even, in exact integers.
  auto pick = [](int k, int size, int steps) {
    // rest is twice the remainder, so comparing it with steps tests for a half without fractions.
    // For k = 4, size 158, steps 50: twice = 1264, q = 12, rest = 64 > 50, giving 13 for 12.64. A
    // tie goes to the even neighbour, so 2.5 gives 2.
    const int twice = 2 * k * size, q = twice / (2 * steps), rest = twice - q * 2 * steps;
    if (rest > steps || (rest == steps && (q % 2 == 1))) return q + 1;
    return q;
  };
  // Steps count from 1, so the last one lands exactly on the last source row. The first must round
  // to at least 1 or the index turns negative, which holds while h is at most 175 and w at most
  // 315.
  for (int i = 1; i <= h; ++i) {
    const int sy = pick(i, 88, h) - 1;
    for (int j = 1; j <= w; ++j) {
      const int sx = pick(j, 158, w) - 1;
      const uint8_t v = ladle.pixels[sy * 158 + sx];
      if (v != 0) f.pixels[(y0 + i - 1) * 320 + x0 + j - 1] = v;
    }
  }
  const std::string caption = "EN SLEV";
  for (size_t k = 0; k < caption.size(); ++k) {
    // The space has its own cell, number 28, and cells are copied whole, background included.
    const int cell = caption[k] == ' ' ? 28 : caption[k] - 'A';
    for (int r = 0; r < 11; ++r) {
      for (int c = 0; c < 11; ++c) {
        f.pixels[(169 + r) * 320 + 224 + 11 * static_cast<int>(k) + c] =
            strip.pixels[r * 320 + 11 * cell + c];
      }
    }
  }
  return f;
}

// Lays the 129x77 light over a copy of the picture, changing only pixels of colour 8, so the rest
// stays in front of the light. x and y must not be negative, since only the right and lower edges
// are checked.
Indexed SpotFrame(const Indexed& picture, const Indexed& light, int x, int y) {
  Indexed f = picture;
  f.palette[0] = {0, 0, 0};
  f.palette[8] = {Expand6(38), Expand6(38), Expand6(38)};
  for (int r = 0; r < 77; ++r) {
    for (int c = 0; c < 129; ++c) {
      if (y + r >= 200 || x + c >= 320) continue;
      uint8_t& page = f.pixels[(y + r) * 320 + x + c];
      if (page == 8) page = light.pixels[r * 129 + c];
    }
  }
  return f;
}

// The smoke scene's filter, passes times, with the rows below the page reading as black.
Indexed Smoked(const Indexed& picture, int passes) {
  Indexed f = picture;
  // The buffer holds 65536 bytes so that every 16-bit offset is valid. Offsets wrap: row 0, column
  // -90 is 65446.
  std::vector<uint8_t> b(65536, 0);
  std::copy(f.pixels.begin(), f.pixels.end(), b.begin());
  for (int pass = 0; pass < passes; ++pass) {
    for (int r = 0; r <= 205; ++r) {
      // Each row covers 360 columns, 40 more than the page is wide, so columns 230 to 269 are
      // filtered again as columns -90 to -51 of the next row. The last rows wrap round to the top
      // of the page. Changing either range changes the picture.
      for (int c = -90; c <= 269; ++c) {
        const uint16_t o = static_cast<uint16_t>(320 * r + c);
        const int s = b[o] + b[static_cast<uint16_t>(o + 318)] + b[static_cast<uint16_t>(o + 321)] +
                      b[static_cast<uint16_t>(o + 640)];
        // Averages the four samples and takes one off, stopping at 0, so repeated passes fade to
        // black. Samples 10, 10, 10, 11 sum to 41, giving 10 and then 9. The result is written in
        // place and later offsets may read it.
        int v = s >> 2;
        if (v) --v;
        b[o] = static_cast<uint8_t>(v);
      }
    }
    // The filter also writes below the page; clearing those rows makes the next pass read black
    // there again.
    std::fill(b.begin() + 64000, b.end(), 0);
  }
  std::copy(b.begin(), b.begin() + 64000, f.pixels.begin());
  return f;
}

// One row in which column i holds index i, so drawing it shows the palette in order.
Indexed PaletteStrip(const Palette& palette) {
  Indexed p;
  p.width = 256;
  p.height = 1;
  p.palette = palette;
  for (int i = 0; i < 256; ++i) p.pixels.push_back(static_cast<uint8_t>(i));
  return p;
}

bool WritePng(const Sheet& s, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, so it must be set before the writing
  // calls below. The error path frees the structures and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, s.width, s.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(s.width) * 3);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const Colour& c = s.pixels[y * s.width + x];
      row[3 * x] = c.r;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.b;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the last buffered bytes, so a write that fails only now still counts as a
  // failure.
  return std::fclose(file) == 0;
}

}  // namespace

// Returns 2 for wrong arguments, 1 when data is missing or the PNG cannot be written, and 0 on
// success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cw_sheet DATA_FOLDER OUTPUT.png\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const Indexed strip = ReadSci(ReadAll(dir + "11x11.sci"), 320, 200, true);
  const Indexed greeting = ReadPcx(ReadAll(dir + "hej.pcx"));
  const Indexed title = ReadPcx(ReadAll(dir + "cop_wl.pcx"));
  const Indexed ladle = ReadSci(ReadAll(dir + "slevor.sci"), 158, 88, true);
  const Indexed spot = ReadSci(ReadAll(dir + "tezt.sci"), 320, 200, true);
  Indexed light = ReadSci(ReadAll(dir + "light.sci"), 129, 77, false);
  // The light file is read without a palette, so it borrows the one it is shown through. Position
  // 400, 400 is off the page, so no pixel is touched, and the call works even before the check for
  // empty pictures.
  light.palette = SpotFrame(spot, light, 400, 400).palette;
  // The two PCX pictures need no check here because ReadPcx returns a full page even for a missing
  // file.
  if (strip.pixels.empty() || ladle.pixels.empty() || spot.pixels.empty() || light.pixels.empty()) {
    std::fprintf(stderr, "cw_sheet: data files missing or short in %s\n", argv[1]);
    return 1;
  }

  constexpr int kMargin = 16, kTileW = 640, kTileH = 400, kLabel = 30;
  constexpr int kRowH = kLabel + kTileH + kMargin;
  Sheet s;
  s.width = 2 * kTileW + 3 * kMargin;
  // The height must add up the same steps y takes below: six tile rows of 446, the font band of 90
  // and six palette bars of 54, plus two margins, 3122 in all.
  s.height = kMargin + 6 * kRowH + (kLabel + 44 + kMargin) + 6 * (kLabel + 24) + kMargin;
  s.pixels.assign(static_cast<size_t>(s.width) * s.height, Colour{40, 40, 48});
  const int left = kMargin, right = 2 * kMargin + kTileW;
  int y = kMargin;
  // Captures y by reference, so both tiles of a row must be drawn before y moves on. The picture
  // is centred: the ladle at scale 4 is 632x352 and gets 4 pixels at each side and 24 above and
  // below.
  auto tile = [&](int x, const std::string& label, const Indexed& picture, int scale) {
    Label(s, strip, label, x, y, 2);
    Fill(s, x, y + kLabel, kTileW, kTileH, {0, 0, 0});
    Blit(s, picture, x + (kTileW - picture.width * scale) / 2,
         y + kLabel + (kTileH - picture.height * scale) / 2, scale);
  };

  tile(left, "HEJ", greeting, 2);
  tile(right, "COP WL", title, 2);
  y += kRowH;
  tile(left, "COP WL SMOKE TWENTY", Smoked(title, 20), 2);
  tile(right, "COP WL SMOKE SIXTY", Smoked(title, 60), 2);
  y += kRowH;
  tile(left, "TEZT", spot, 2);
  tile(right, "TEZT LIT", SpotFrame(spot, light, 40, 40), 2);
  y += kRowH;
  tile(left, "TEZT LIT MIDDLE", SpotFrame(spot, light, 121, 121), 2);
  tile(right, "LIGHT", light, 4);
  y += kRowH;
  tile(left, "ELEVEN BY ELEVEN", strip, 2);
  tile(right, "SLEVOR", ladle, 4);
  y += kRowH;
  tile(left, "EN SLEV SMALL", ZoomFrame(ladle, strip, 0, 90), 2);
  tile(right, "EN SLEV LARGE", ZoomFrame(ladle, strip, 41, 90), 2);
  y += kRowH;

  Label(s, strip, "STRIP FONT", left, y, 2);
  Indexed band = strip;
  // Cuts the copy down to the top 11 rows, which hold the letters.
  band.height = 11;
  band.pixels.resize(11 * 320);
  Fill(s, left, y + kLabel, s.width - 2 * kMargin, 44, {0, 0, 0});
  Blit(s, band, left + (s.width - 2 * kMargin - 1280) / 2, y + kLabel, 4);
  y += kLabel + 44 + kMargin;

  const std::pair<std::string, const Indexed*> palettes[] = {
      {"HEJ PALETTE", &greeting}, {"COP WL PALETTE", &title}, {"TEZT PALETTE", &spot},
      {"SLEVOR PALETTE", &ladle}, {"STRIP PALETTE", &strip},  {"LIGHT IN TEZT", &light}};
  for (const auto& [label, picture] : palettes) {
    Label(s, strip, label, left, y, 2);
    Indexed bar = PaletteStrip(picture->palette);
    // Each copy is 1280 pixels wide but only 5 high, so 24 copies, each one row lower, overlap
    // into a bar 28 rows high. It starts 24 rows below y, just clear of the 22-row label.
    for (int k = 0; k < 24; ++k) Blit(s, bar, left + 8, y + kLabel - 6 + k, 5);
    y += kLabel + 24;
  }
  if (!WritePng(s, argv[2])) {
    std::fprintf(stderr, "cw_sheet: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
