// Writes the seed files that the generated data set does not give into
// DIR/TARGET for every fuzz target: small PCX pictures with runs and odd
// row lengths, driver files and GDM modules made like the sound tests'
// fixtures, and command lines.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/sound_fixtures.h"

namespace {
// The maxima are inclusive, so a picture 320 wide has x_max 319. The words are stored low byte
// first: 319 becomes 0x3F, 0x01. Bytes not set here stay zero, the left edge among them.
std::string Header(uint16_t x_max, uint16_t y_max, uint16_t bytes_per_line, uint16_t y_min = 0) {
  std::string header(128, '\0');
  header[0] = 10;
  header[1] = 5;
  header[2] = 1;
  header[3] = 8;
  const uint16_t words[][2] = {{6, y_min}, {8, x_max}, {10, y_max}, {66, bytes_per_line}};
  for (const auto& w : words) {
    header[w[0]] = static_cast<char>(w[1] & 0xFF);
    header[w[0] + 1] = static_cast<char>(w[1] >> 8);
  }
  header[65] = 1;
  return header;
}

// The marker byte 0x0C comes before a palette of 256 three-byte colours, 769 bytes in all. The
// palette bytes just count 0 to 255 three times.
std::string Trailer() {
  std::string trailer(1, '\x0C');
  for (int i = 0; i < 768; ++i) trailer += static_cast<char>(i & 0xFF);
  return trailer;
}

// Rows of a gradient, each row coded on its own with runs of up to 63.
std::string Rows(int width, int height) {
  std::string data;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width;) {
      const uint8_t value = static_cast<uint8_t>((x / 8 + y) & 0xFF);
      int run = 1;
      while (x + run < width && run < 63 && ((x + run) / 8 + y) % 256 == value) ++run;
      // A byte of 192 or more is read as a run count, so such a value needs a count even for one
      // pixel: 200 alone is 0xC1, 0xC8. With width 10, row 0 becomes 0xC8, 0x00, 0xC2, 0x01: eight
      // pixels of 0, then two of 1.
      if (run > 1 || value >= 192) data += static_cast<char>(192 + run);
      data += static_cast<char>(value);
      x += run;
    }
  }
  return data;
}

using Seeds = std::vector<std::pair<std::string, std::string>>;

// Single-pixel codes only; 64000 of them is the longest data that passes.
std::string Literals(std::size_t count) {
  std::string data;
  // The remainder keeps each byte at 190 or less, below the run counts, so one byte is one pixel.
  for (std::size_t i = 0; i < count; ++i) data += static_cast<char>(i % 191);
  return data;
}

Seeds PcxSeeds() {
  // Several headers disagree with their data on purpose. The overrun seed has runs of 6, 0, 4 and
  // 9, 19 pixels where three rows of 4 hold 12. The wide one announces rows 0 to 10 but carries
  // three. The wrapped one has y_min 9 above y_max 3, so their difference is negative.
  return {
      {"longest.pcx", Header(319, 199, 320) + Literals(64000) + Trailer()},
      {"too-long.pcx", Header(319, 199, 320) + Literals(64001) + Trailer()},
      {"full.pcx", Header(319, 199, 320) + Rows(320, 200) + Trailer()},
      {"small.pcx", Header(9, 4, 10) + Rows(10, 5) + Trailer()},
      {"padded.pcx", Header(4, 2, 6) + Rows(6, 3) + Trailer()},
      {"overrun.pcx",
       Header(3, 2, 4) + std::string("\xC6\x11\xC0\x22\xC4\x33\xC9\x44") + Trailer()},
      {"wide.pcx", Header(0, 10, 1000) + Rows(1000, 3) + Trailer()},
      {"wrapped.pcx", Header(7, 3, 8, 9) + Rows(8, 4) + Trailer()},
  };
}

// The fixtures range from the defaults through a single port, IRQ and DMA to empty lists. The 64
// KiB of zeros push one file past that size whatever the default's length, beyond the limit up to
// which the driver target checks for a wrong identification.
Seeds DriverSeeds() {
  DriverFixture one_each;
  one_each.ports = {0x220};
  one_each.irqs = {5};
  one_each.dmas = {1};
  DriverFixture none;
  none.name.clear();
  none.ports.clear();
  none.irqs.clear();
  none.dmas.clear();
  return {{"all.dat", DriverBytes({})},
          {"too-big.dat", DriverBytes({}) + std::string(64 * 1024, '\0')},
          {"one-each.dat", DriverBytes(one_each)},
          {"none.dat", DriverBytes(none)}};
}

// Each fixture changes one field of the default module, so a seed differs from four.gdm by that
// setting and what BuildGdm derives from it.
Seeds ModuleSeeds() {
  GdmFixture eight;
  eight.channels = 8;
  GdmFixture one;
  one.channels = 1;
  GdmFixture packed;
  packed.sample_flags = 0x15;
  GdmFixture other_format;
  other_format.original_format = 9;
  return {{"four.gdm", BuildGdm()},
          {"eight.gdm", BuildGdm(eight)},
          {"one.gdm", BuildGdm(one)},
          {"packed.gdm", BuildGdm(packed)},
          {"format9.gdm", BuildGdm(other_format)}};
}

// Arguments joined by zero bytes, as the target splits them.
std::string Line(const std::vector<std::string>& args) {
  std::string line;
  // The separator is built with an explicit length because a "\0" literal would convert to an
  // empty string. It stands only between arguments: {"--dump", "out"} has one zero byte and none
  // at the end.
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? std::string(1, '\0') : "") + args[i];
  return line;
}

Seeds OptionSeeds() {
  return {
      {"run", Line({"--headless", "--data", "build/data", "--keys", "enter,enter,enter,enter"})},
      {"outputs", Line({"--dump", "out", "--wav", "run.wav", "--record", "run.mkv"})},
      {"window", Line({"--fullscreen", "--scale", "4", "--exit", "--key-delay", "100"})},
      {"keys", Line({"--keys", "up,down,left,right,esc,space,a,Z,7"})},
      {"dashes", Line({"-C", "--headless", "--keys", "--exit"})},
      {"help", Line({"--version", "--help"})},
  };
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 64;
  }
  // The first names become the folder names under DIR, so each must match its target.
  const std::pair<const char*, Seeds> targets[] = {{"pcx_fuzz", PcxSeeds()},
                                                   {"driver_fuzz", DriverSeeds()},
                                                   {"module_fuzz", ModuleSeeds()},
                                                   {"options_fuzz", OptionSeeds()}};
  for (const auto& [target, seeds] : targets) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / target;
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : seeds) {
      // Binary mode keeps newline bytes in the data as they are. A seed of the same name is
      // overwritten, so the program can be run again on the same folder.
      std::ofstream out(dir / ("seed-" + name), std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) return 1;
    }
  }
  return 0;
}
