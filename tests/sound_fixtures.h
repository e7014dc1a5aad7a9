// Small driver files and GDM modules made by the sound tests themselves.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound_kit.h"

struct DriverFixture {
  std::string id = std::string(kKitDriverId, kKitDriverIdBytes);
  std::string name = "SoundBlaster";
  std::vector<uint16_t> ports = {0x218, 0x220, 0x230, 0x240, 0x250};
  std::vector<uint8_t> irqs = {5, 6, 7, 10};
  std::vector<uint8_t> dmas = {1, 2, 3, 4, 5};
};

inline std::string DriverBytes(const DriverFixture& d) {
  std::string out = d.id;
  out += static_cast<char>(d.name.size());
  out += d.name;
  out += static_cast<char>(d.ports.size());
  for (uint16_t p : d.ports) {
    out += static_cast<char>(p & 0xFF);
    out += static_cast<char>(p >> 8);
  }
  out += static_cast<char>(d.irqs.size());
  for (uint8_t i : d.irqs) out += static_cast<char>(i);
  out += static_cast<char>(d.dmas.size());
  for (uint8_t m : d.dmas) out += static_cast<char>(m);
  return out;
}

struct GdmFixture {
  int channels = 4;
  uint8_t sample_flags = 0x05;
  uint16_t original_format = 1;
  // The first pattern strikes the chord, any others are silent.
  int patterns = 1;
  // The patterns after the sample data, so the last one ends the file.
  bool patterns_last = false;
};

// Where BuildGdm puts the parts of its module: the patterns, then the
// sample data (or the other way round).
constexpr int kFixtureOrders = 157;
constexpr int kFixtureSampleHeader = 158;
constexpr int kFixturePattern = 220;
constexpr int kFixtureSampleBytes = 256;
// A silent pattern's size: its length and 64 ends of rows.
constexpr int kFixtureSilentPatternBytes = 66;

inline void PutLe(std::string& s, int at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(value >> (8 * i));
}

// One order, a pattern whose first row strikes a looped square wave on (up
// to four of) the used channels, one sample; the sample data comes last
// unless the patterns do.
inline std::string BuildGdm(const GdmFixture& g = {}) {
  std::string m(kFixturePattern, '\0');
  m.replace(0, 4, "GDM\xFE");
  m.replace(4, 7, "fixture");
  m[68] = 13;
  m[69] = 10;
  m[70] = 26;
  m.replace(71, 4, "GMFS");
  m[75] = 1;
  m[76] = 0;
  for (int c = 0; c < 32; ++c)
    m[81 + c] = static_cast<char>(c < g.channels ? (c % 2 ? 12 : 3) : 255);
  m[113] = 64;
  m[114] = 6;
  m[115] = 125;
  PutLe(m, 116, g.original_format, 2);
  PutLe(m, 118, kFixtureOrders, 4);
  m[122] = 0;
  m[127] = static_cast<char>(g.patterns - 1);
  PutLe(m, 128, kFixtureSampleHeader, 4);
  m[136] = 0;

  m[kFixtureOrders] = 0;
  const int s = kFixtureSampleHeader;
  m.replace(s, 6, "square");
  PutLe(m, s + 45, kFixtureSampleBytes, 4);
  PutLe(m, s + 49, 0, 4);
  PutLe(m, s + 53, kFixtureSampleBytes, 4);
  m[s + 57] = static_cast<char>(g.sample_flags);
  PutLe(m, s + 58, 8363, 2);
  m[s + 60] = 64;
  m[s + 61] = static_cast<char>(255);

  std::string patterns;
  for (int p = 0; p < g.patterns; ++p) {
    std::string pattern(2, '\0');
    // C-4, E-4, G-4, C-5: octave * 16 + semitone, plus 1.
    const int chord[4] = {4 * 16 + 0, 4 * 16 + 4, 4 * 16 + 7, 5 * 16 + 0};
    for (int c = 0; p == 0 && c < g.channels && c < 4; ++c) {
      pattern += static_cast<char>(0x20 | c);
      pattern += static_cast<char>(chord[c] + 1);
      pattern += static_cast<char>(1);
    }
    pattern += std::string(64, '\0');  // the ends of rows 0..63
    PutLe(pattern, 0, static_cast<uint32_t>(pattern.size()), 2);
    patterns += pattern;
  }
  std::string samples;
  for (int i = 0; i < kFixtureSampleBytes; ++i) {
    samples += static_cast<char>((i / 16) % 2 ? 0xC0 : 0x40);
  }
  const int pattern_at = g.patterns_last ? kFixturePattern + kFixtureSampleBytes : kFixturePattern;
  const int samples_at =
      g.patterns_last ? kFixturePattern : kFixturePattern + static_cast<int>(patterns.size());
  PutLe(m, 123, pattern_at, 4);
  PutLe(m, 132, samples_at, 4);
  m += g.patterns_last ? samples + patterns : patterns + samples;
  return m;
}
