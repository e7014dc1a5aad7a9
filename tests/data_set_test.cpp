// The generated data set: every file keeps the layout its reader expects and the rules its
// scene relies on; the PCX files read the same in ImageMagick; the tune plays in libopenmpt;
// the generator writes the same bytes every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace {

std::string DataFile(const std::string& name) {
  return ReadWholeFile(std::string(CW_DATA_DIR) + "/" + name);
}

uint8_t Byte(const std::string& s, size_t at) { return static_cast<uint8_t>(s.at(at)); }
uint32_t Word(const std::string& s, size_t at) { return Byte(s, at) | (Byte(s, at + 1) << 8); }
uint32_t Long(const std::string& s, size_t at) { return Word(s, at) | (Word(s, at + 2) << 16); }

struct Colour {
  int r = 0, g = 0, b = 0;
};
int Luma(const Colour& c) { return 30 * c.r + 59 * c.g + 11 * c.b; }

// A raw image as its loaders see it: pixels at the end, the 6-bit palette before them.
struct RawImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<Colour> palette;
  int At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

RawImage ReadRaw(const std::string& bytes, int width, int height, bool with_palette) {
  RawImage image;
  image.width = width;
  image.height = height;
  const size_t n = static_cast<size_t>(width) * height;
  const size_t need = n + (with_palette ? 768 : 0);
  if (bytes.size() < need) {
    ADD_FAILURE() << "raw image of " << bytes.size() << " bytes, needs " << need;
    return image;
  }
  image.pixels.assign(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end());
  if (with_palette) {
    const size_t at = bytes.size() - n - 768;
    for (int i = 0; i < 256; ++i) {
      image.palette.push_back(
          {Byte(bytes, at + 3 * i), Byte(bytes, at + 3 * i + 1), Byte(bytes, at + 3 * i + 2)});
    }
  }
  return image;
}

// ---------------------------------------------------------------------------------------
// Raw images: each file holds at least its loader's window, and a 6-bit palette there.

struct RawCase {
  const char* name;
  int width, height;
  bool palette;
};

TEST(RawImages, HoldTheirLoadersWindowWithSixBitPalettes) {
  const RawCase cases[] = {{"11x11.sci", 320, 200, true},
                           {"slevor.sci", 158, 88, true},
                           {"tezt.sci", 320, 200, true},
                           {"light.sci", 129, 77, false}};
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = DataFile(c.name);
    const size_t window = static_cast<size_t>(c.width) * c.height + (c.palette ? 768 : 0);
    ASSERT_GE(bytes.size(), window);
    if (!c.palette) continue;
    const RawImage image = ReadRaw(bytes, c.width, c.height, true);
    for (int i = 0; i < 256; ++i) {
      EXPECT_LE(std::max({image.palette[i].r, image.palette[i].g, image.palette[i].b}), 63)
          << "palette entry " << i;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The strip font: rows 0..10 of 11x11.sci.

TEST(StripFont, CellsHoldDistinctLettersInInkOnBlackAndABlankSpace) {
  const RawImage font = ReadRaw(DataFile("11x11.sci"), 320, 200, true);
  ASSERT_FALSE(font.pixels.empty());
  std::set<std::vector<uint8_t>> glyphs;
  for (int cell = 0; cell < 26; ++cell) {
    SCOPED_TRACE(std::string("letter ") + static_cast<char>('A' + cell));
    std::vector<uint8_t> glyph;
    int ink = 0;
    for (int r = 0; r <= 10; ++r) {
      for (int c = 0; c < 11; ++c) {
        const int v = font.At(11 * cell + c, r);
        ASSERT_TRUE(v == 0 || v == 18) << "colour " << v << " at column " << c << " row " << r;
        glyph.push_back(static_cast<uint8_t>(v));
        if (v == 18) ++ink;
        // Ink keeps off the cell's outer columns, so neighbouring letters never touch.
        if (c == 0 || c == 10) {
          EXPECT_EQ(v, 0) << "row " << r;
        }
      }
    }
    EXPECT_GE(ink, 20) << "a bold capital needs ink";
    glyphs.insert(glyph);
  }
  EXPECT_EQ(glyphs.size(), 26u);
  for (int r = 0; r <= 10; ++r) {
    for (int x = 308; x <= 318; ++x) EXPECT_EQ(font.At(x, r), 0) << "space cell " << x << "," << r;
  }
}

// ---------------------------------------------------------------------------------------
// PCX pictures, as the intro's decoder and as ImageMagick read them.

struct Pcx {
  std::vector<uint8_t> pixels;  // 64000
  std::vector<Colour> palette;  // 8-bit values from the file
};

class PcxPicture : public ::testing::TestWithParam<const char*> {};

// Decodes the run-length rows exactly as they must lie: 200 rows of 320, no run across a
// row's end, the data ending at the marker.
Pcx DecodeStrictly(const std::string& bytes) {
  Pcx pcx;
  const size_t end = bytes.size() - 769;
  size_t at = 128;
  for (int row = 0; row < 200; ++row) {
    int count = 0;
    while (count < 320) {
      if (at >= end) {
        ADD_FAILURE() << "compressed data ends in row " << row;
        return pcx;
      }
      uint8_t v = Byte(bytes, at++);
      int run = 1;
      if (v >= 192) {
        run = v & 63;
        v = Byte(bytes, at++);
      }
      count += run;
      pcx.pixels.insert(pcx.pixels.end(), static_cast<size_t>(run), v);
    }
    if (count != 320) ADD_FAILURE() << "a run crosses the end of row " << row;
  }
  EXPECT_EQ(at, end) << "bytes left between the last row and the marker";
  for (int i = 0; i < 256; ++i) {
    const size_t p = bytes.size() - 768 + 3 * i;
    pcx.palette.push_back({Byte(bytes, p), Byte(bytes, p + 1), Byte(bytes, p + 2)});
  }
  return pcx;
}

TEST_P(PcxPicture, HeaderMarkerAndLengthsSuitTheDecoder) {
  const std::string bytes = DataFile(GetParam());
  ASSERT_GT(bytes.size(), 897u);
  EXPECT_EQ(Byte(bytes, 0), 10);
  EXPECT_EQ(Byte(bytes, 1), 5);
  EXPECT_EQ(Byte(bytes, 2), 1);
  EXPECT_EQ(Byte(bytes, 3), 8);
  EXPECT_EQ(Word(bytes, 4), 0u);
  EXPECT_EQ(Word(bytes, 6), 0u);
  EXPECT_EQ(Word(bytes, 8), 319u);
  EXPECT_EQ(Word(bytes, 10), 199u);
  EXPECT_EQ(Byte(bytes, 65), 1);
  EXPECT_EQ(Word(bytes, 66), 320u);
  EXPECT_EQ(Byte(bytes, bytes.size() - 769), 12);
  // The decoder refuses more than 64000 bytes of compressed data.
  EXPECT_LE(bytes.size() - 897, 64000u);
  EXPECT_EQ(DecodeStrictly(bytes).pixels.size(), 64000u);
}

TEST_P(PcxPicture, ImageMagickReadsTheSamePictureAndPalette) {
  const std::string path = std::string(CW_DATA_DIR) + "/" + GetParam();
  const std::string info = CommandOutput("identify -verbose '" + path + "' 2>&1");
  EXPECT_NE(info.find("Geometry: 320x200+0+0"), std::string::npos) << info.substr(0, 400);
  EXPECT_NE(info.find("Class: PseudoClass"), std::string::npos);
  EXPECT_NE(info.find("Colormap entries: 256"), std::string::npos);

  const Pcx pcx = DecodeStrictly(ReadWholeFile(path));
  ASSERT_EQ(pcx.pixels.size(), 64000u);
  const std::string rgb = CommandOutput("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
  ASSERT_EQ(rgb.size(), 192000u);
  int wrong = 0;
  for (size_t i = 0; i < 64000; ++i) {
    const Colour& c = pcx.palette[pcx.pixels[i]];
    if (Byte(rgb, 3 * i) != c.r || Byte(rgb, 3 * i + 1) != c.g || Byte(rgb, 3 * i + 2) != c.b) {
      if (++wrong <= 3) ADD_FAILURE() << "pixel " << i % 320 << "," << i / 320 << " differs";
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(DataSet, PcxPicture, ::testing::Values("hej.pcx", "cop_wl.pcx"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

// The smoke averages indices and lowers them: the title's palette must be one ramp from black
// up to its brightest colour, in small steps, and the picture must use it.
TEST(TitlePicture, PaletteIsOneSmoothRampFromBlackUpwards) {
  const Pcx title = DecodeStrictly(DataFile("cop_wl.pcx"));
  ASSERT_EQ(title.palette.size(), 256u);
  EXPECT_EQ(Luma(title.palette[0]), 0);
  for (int i = 1; i < 256; ++i) {
    const Colour& a = title.palette[i - 1];
    const Colour& b = title.palette[i];
    EXPECT_GE(Luma(b), Luma(a)) << "entry " << i;
    EXPECT_LE(std::max({std::abs(b.r - a.r), std::abs(b.g - a.g), std::abs(b.b - a.b)}), 12)
        << "entry " << i;
  }
  EXPECT_GE(std::min({title.palette[255].r, title.palette[255].g, title.palette[255].b}), 240);
  const int brightest = *std::max_element(title.pixels.begin(), title.pixels.end());
  EXPECT_GE(brightest, 240);
}

// ---------------------------------------------------------------------------------------
// The ladle of the zooming scene.

// The scene's nearest-sample scaler: destination pixel j of w takes source rnd(j * 158 / w)
// - 1, ties to even.
int ScaledSource(int j, int size, int steps) {
  const int twice = 2 * j * size, q = twice / (2 * steps), rest = twice - q * 2 * steps;
  return (rest > steps || (rest == steps && q % 2 == 1) ? q + 1 : q) - 1;
}

// Number of pieces that the non-zero pixels of a w x h picture form, side by side counting.
int Pieces(const std::vector<uint8_t>& pixels, int w, int h) {
  std::vector<int> seen(pixels.size(), 0);
  int pieces = 0;
  for (int start = 0; start < w * h; ++start) {
    if (pixels[start] == 0 || seen[start]) continue;
    ++pieces;
    std::vector<int> stack = {start};
    seen[start] = 1;
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int x = p % w, y = p / w;
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& [nx, ny] : next) {
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const int q = ny * w + nx;
        if (pixels[q] != 0 && !seen[q]) {
          seen[q] = 1;
          stack.push_back(q);
        }
      }
    }
  }
  return pieces;
}

TEST(LadlePicture, StandsOnTransparentGroundAndHoldsTogetherWhenSmall) {
  const RawImage ladle = ReadRaw(DataFile("slevor.sci"), 158, 88, true);
  ASSERT_FALSE(ladle.pixels.empty());
  for (int x = 0; x < 158; ++x) {
    EXPECT_EQ(ladle.At(x, 0), 0);
    EXPECT_EQ(ladle.At(x, 87), 0);
  }
  for (int y = 0; y < 88; ++y) {
    EXPECT_EQ(ladle.At(0, y), 0);
    EXPECT_EQ(ladle.At(157, y), 0);
  }
  EXPECT_EQ(Pieces(ladle.pixels, 158, 88), 1);
  // The smallest and the largest copy the scene draws still show one bold shape.
  for (const auto& [w, h] : {std::pair{50, 35}, std::pair{91, 76}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::vector<uint8_t> small(static_cast<size_t>(w) * h);
    int covered = 0;
    for (int i = 1; i <= h; ++i) {
      for (int j = 1; j <= w; ++j) {
        const int v = ladle.At(ScaledSource(j, 158, w), ScaledSource(i, 88, h));
        small[(i - 1) * w + j - 1] = static_cast<uint8_t>(v);
        if (v) ++covered;
      }
    }
    EXPECT_EQ(Pieces(small, w, h), 1);
    EXPECT_GE(covered * 5, w * h) << "covers under a fifth of its box";
  }
}

// ---------------------------------------------------------------------------------------
// The spot-light scene: the message in colour 8 of tezt.sci, the light of light.sci.

const Colour kGrey{38, 38, 38};

// tezt.sci's colours as the scene shows them: 0 black, 8 grey.
std::vector<Colour> SceneColours(const RawImage& picture) {
  std::vector<Colour> colours = picture.palette;
  colours[0] = {0, 0, 0};
  colours[8] = kGrey;
  return colours;
}

int MaxChannelStep(const Colour& a, const Colour& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST(SpotLight, LightIsASmoothSpotInTheSpotPicturesRamp) {
  const RawImage picture = ReadRaw(DataFile("tezt.sci"), 320, 200, true);
  const RawImage light = ReadRaw(DataFile("light.sci"), 129, 77, false);
  ASSERT_FALSE(picture.pixels.empty());
  ASSERT_FALSE(light.pixels.empty());
  const std::vector<Colour> colours = SceneColours(picture);
  auto colour = [&](int x, int y) { return colours[light.At(x, y)]; };

  // Its box leaves no edge on the grey message: the rim is colour 8 itself.
  for (int x = 0; x < 129; ++x) {
    EXPECT_EQ(light.At(x, 0), 8);
    EXPECT_EQ(light.At(x, 76), 8);
  }
  for (int y = 0; y < 77; ++y) {
    EXPECT_EQ(light.At(0, y), 8);
    EXPECT_EQ(light.At(128, y), 8);
  }
  // Every other value is a colour of the picture brighter than the grey, with neighbours
  // only a step apart, brightest in the middle and never brightening towards the rim.
  for (int y = 0; y < 77; ++y) {
    for (int x = 0; x < 129; ++x) {
      const int v = light.At(x, y);
      ASSERT_NE(v, 0) << x << "," << y;
      if (v != 8) {
        EXPECT_GT(Luma(colours[v]), Luma(kGrey)) << "value " << v;
      }
      if (x > 0) {
        EXPECT_LE(MaxChannelStep(colour(x, y), colour(x - 1, y)), 3) << x << "," << y;
      }
      if (y > 0) {
        EXPECT_LE(MaxChannelStep(colour(x, y), colour(x, y - 1)), 3) << x << "," << y;
      }
    }
  }
  const int centre = Luma(colour(64, 38));
  for (int y = 0; y < 77; ++y) {
    for (int x = 0; x < 129; ++x) EXPECT_LE(Luma(colour(x, y)), centre);
  }
  for (int x = 64; x < 128; ++x) EXPECT_GE(Luma(colour(x, 38)), Luma(colour(x + 1, 38)));
  for (int y = 38; y < 76; ++y) EXPECT_GE(Luma(colour(64, y)), Luma(colour(64, y + 1)));
  EXPECT_GE(Luma(colour(64, 38)), Luma(Colour{56, 56, 56})) << "the middle should shine";
}

TEST(SpotLight, TheLightsPathRevealsTheWholeMessage) {
  const RawImage picture = ReadRaw(DataFile("tezt.sci"), 320, 200, true);
  const RawImage light = ReadRaw(DataFile("light.sci"), 129, 77, false);
  ASSERT_FALSE(picture.pixels.empty());
  ASSERT_FALSE(light.pixels.empty());
  const std::vector<Colour> colours = SceneColours(picture);

  // The brightest light each pixel of colour 8 receives over the scene's 242 frames.
  std::vector<int> best(64000, 0);
  auto paste = [&](int x, int y) {
    for (int r = 0; r < 77 && y + r < 200; ++r) {
      for (int c = 0; c < 129 && x + c < 320; ++c) {
        int& b = best[(y + r) * 320 + x + c];
        b = std::max(b, Luma(colours[light.At(c, r)]));
      }
    }
  };
  for (int t = 1; t <= 121; ++t) paste(t, t);
  for (int x = 120, y = 122; x >= 0; --x, ++y) paste(x, y);

  int message = 0, dim = 0;
  for (int i = 0; i < 64000; ++i) {
    if (picture.pixels[i] != 8) continue;
    ++message;
    // Each one at least once well above the unlit grey.
    if (best[i] < Luma(Colour{48, 46, 42})) ++dim;
  }
  EXPECT_GE(message, 2000) << "too little of the picture is in colour 8";
  EXPECT_EQ(dim, 0) << "of " << message << " message pixels";
}

// ---------------------------------------------------------------------------------------
// The module.

TEST(Module, LayoutFollowsTheGdmRules) {
  const std::string gdm = DataFile("veck.gdm");
  ASSERT_GE(gdm.size(), 157u);
  EXPECT_EQ(gdm.substr(0, 4), std::string("GDM\xFE", 4));
  EXPECT_EQ(gdm.substr(68, 3), "\r\n\x1A");
  EXPECT_EQ(gdm.substr(71, 4), "GMFS");
  EXPECT_EQ(Byte(gdm, 75), 1);
  EXPECT_EQ(Byte(gdm, 76), 0);
  EXPECT_TRUE(Word(gdm, 116) >= 1 && Word(gdm, 116) <= 9);

  // Used channels first, each with a panning, then only unused ones.
  int used = 0;
  while (used < 32 && Byte(gdm, 81 + used) != 255) {
    EXPECT_LE(Byte(gdm, 81 + used), 16);
    ++used;
  }
  for (int c = used; c < 32; ++c) EXPECT_EQ(Byte(gdm, 81 + c), 255);
  EXPECT_GE(used, 4);
  EXPECT_LE(used, 8);

  const uint32_t patterns = Byte(gdm, 127) + 1u;
  for (uint32_t o = 0; o <= Byte(gdm, 122); ++o) EXPECT_LT(Byte(gdm, Long(gdm, 118) + o), patterns);

  // Every pattern holds 64 rows of events on used channels and ends where its length says.
  size_t at = Long(gdm, 123);
  std::set<int> channels_played;
  for (uint32_t p = 0; p < patterns; ++p) {
    SCOPED_TRACE("pattern " + std::to_string(p));
    const size_t end = at + Word(gdm, at);
    ASSERT_LE(end, gdm.size());
    at += 2;
    for (int row = 0; row < 64; ++row) {
      while (true) {
        ASSERT_LT(at, end);
        const uint8_t event = Byte(gdm, at++);
        if (event == 0) break;
        ASSERT_LT(event & 0x1F, used);
        channels_played.insert(event & 0x1F);
        if (event & 0x20) at += 2;
        if (event & 0x40) {
          while (Byte(gdm, at) & 0x20) at += 2;
          at += 2;
        }
      }
    }
    EXPECT_EQ(at, end);
  }
  EXPECT_EQ(static_cast<int>(channels_played.size()), used)
      << "the map marks exactly the channels played";

  // The samples' data ends the file, each unpacked.
  const uint32_t samples = Byte(gdm, 136) + 1u;
  uint64_t total = 0;
  for (uint32_t s = 0; s < samples; ++s) {
    const size_t header = Long(gdm, 128) + 62 * s;
    EXPECT_EQ(Byte(gdm, header + 57) & 0x10, 0) << "sample " << s << " packed";
    total += Long(gdm, header + 45);
  }
  EXPECT_EQ(Long(gdm, 132) + total, gdm.size());
}

TEST(Module, LibopenmptPlaysItAsGdmWithTheChannelsOfItsMap) {
  const std::string gdm = DataFile("veck.gdm");
  ASSERT_GE(gdm.size(), 157u);
  int used = 0;
  for (int c = 0; c < 32; ++c) used += Byte(gdm, 81 + c) != 255;

  openmpt::module module(std::vector<char>(gdm.begin(), gdm.end()));
  EXPECT_EQ(module.get_metadata("type"), "gdm");
  EXPECT_EQ(module.get_num_channels(), used);
  EXPECT_GE(module.get_duration_seconds(), 40.0);

  // Ten seconds from the start and ten from the middle: sound, and no clipping.
  for (double from : {0.0, 20.0}) {
    SCOPED_TRACE("from " + std::to_string(from) + " s");
    module.set_position_seconds(from);
    std::vector<float> block(2 * 48000);
    double energy = 0;
    float peak = 0;
    for (int second = 0; second < 10; ++second) {
      ASSERT_EQ(module.read_interleaved_stereo(48000, 48000, block.data()), 48000u);
      for (float v : block) {
        energy += static_cast<double>(v) * v;
        peak = std::max(peak, std::fabs(v));
      }
    }
    const double rms = std::sqrt(energy / (10.0 * 2 * 48000));
    EXPECT_GT(rms, 0.02);
    EXPECT_LT(peak, 1.0f);
  }
}

// ---------------------------------------------------------------------------------------
// The driver file and the generator itself.

TEST(DriverFile, AnswersOnEveryChoiceOfThePrompts) {
  std::string expected = std::string("CopperWalruses MSE driver") + '\x1A';
  expected += '\x0C';
  expected += "SoundBlaster";
  expected += std::string("\x05\x18\x02\x20\x02\x30\x02\x40\x02\x50\x02", 11);
  expected += std::string("\x04\x05\x06\x07\x0A", 5);
  expected += std::string("\x05\x01\x02\x03\x04\x05", 6);
  EXPECT_EQ(DataFile("sb16.dat"), expected);
}

TEST(Generator, EveryRunWritesTheSameBytes) {
  const std::string generator = std::string(CW_BINARY_DIR) + "/tools/cw_make_data";
  const std::string first = MakeTempDir("data-first"), second = MakeTempDir("data-second");
  ASSERT_EQ(std::system(("'" + generator + "' '" + first + "'").c_str()), 0);
  ASSERT_EQ(std::system(("'" + generator + "' '" + second + "'").c_str()), 0);
  for (const char* name : {"11x11.sci", "hej.pcx", "cop_wl.pcx", "slevor.sci", "tezt.sci",
                           "light.sci", "veck.gdm", "sb16.dat"}) {
    SCOPED_TRACE(name);
    const std::string a = ReadWholeFile(first + "/" + name);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == ReadWholeFile(second + "/" + name));
    EXPECT_TRUE(a == DataFile(name)) << "differs from the build's data set";
  }
}

}  // namespace
