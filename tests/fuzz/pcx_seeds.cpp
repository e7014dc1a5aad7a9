// Writes the seed files of the PCX fuzz run into the folder given.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {
// The fields not set here stay zero, the left edge among them. Bytes 0, 1, 3 and 65 get the values
// that HeaderPasses in the fuzz target asks for.
std::string Header(uint16_t x_max, uint16_t y_max, uint16_t bytes_per_line, uint16_t y_min = 0) {
  std::string header(128, '\0');
  header[0] = 10;
  header[1] = 5;
  header[2] = 1;
  header[3] = 8;
  // Each pair is an offset and a 16-bit value stored low byte first: 319 goes in as 3F 01.
  const uint16_t words[][2] = {{6, y_min}, {8, x_max}, {10, y_max}, {66, bytes_per_line}};
  for (const auto& w : words) {
    header[w[0]] = static_cast<char>(w[1] & 0xFF);
    header[w[0] + 1] = static_cast<char>(w[1] >> 8);
  }
  header[65] = 1;
  return header;
}

// The marker byte stands 769 bytes from the end of the file, where ExpectedCode looks for it.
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
      // A byte of 192 or more is read as a run count, so even a single pixel of such a value needs
      // a count before it: one pixel of 200 becomes C1 C8. The limit of 63 keeps the count within
      // a byte, 192 + 63 = 255.
      if (run > 1 || value >= 192) data += static_cast<char>(192 + run);
      data += static_cast<char>(value);
      x += run;
    }
  }
  return data;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pcx_seeds DIR\n");
    return 64;
  }
  // The odd seeds each bend one rule. The padded one has 5 pixels but 6 bytes per line, the
  // overrun one codes 6 + 0 + 4 + 9 = 19 bytes for 12 pixels, and the wrapped one has its top
  // edge, 9, below its bottom edge, 3.
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"full.pcx", Header(319, 199, 320) + Rows(320, 200) + Trailer()},
      {"small.pcx", Header(9, 4, 10) + Rows(10, 5) + Trailer()},
      {"padded.pcx", Header(4, 2, 6) + Rows(6, 3) + Trailer()},
      {"overrun.pcx",
       Header(3, 2, 4) + std::string("\xC6\x11\xC0\x22\xC4\x33\xC9\x44") + Trailer()},
      {"wide.pcx", Header(0, 10, 1000) + Rows(1000, 3) + Trailer()},
      {"wrapped.pcx", Header(7, 3, 8, 9) + Rows(8, 4) + Trailer()},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
