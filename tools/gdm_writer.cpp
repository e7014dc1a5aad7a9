// Writes a song as a GDM module: the 157-byte header, the order list, the 62-byte sample
// headers, the packed patterns and the 8-bit unsigned sample data, in that order.
#include <string>

#include "tools/music_parts.h"

namespace {

void PutByte(std::string& out, size_t at, int value) { out[at] = static_cast<char>(value & 0xFF); }
void PutWord(std::string& out, size_t at, uint32_t value) {
  PutByte(out, at, static_cast<int>(value));
  PutByte(out, at + 1, static_cast<int>(value >> 8));
}
void PutLong(std::string& out, size_t at, uint32_t value) {
  PutWord(out, at, value & 0xFFFF);
  PutWord(out, at + 2, value >> 16);
}
void PutText(std::string& out, size_t at, size_t size, const std::string& text) {
  for (size_t i = 0; i < size; ++i) out[at + i] = i < text.size() ? text[i] : '\0';
}

constexpr size_t kHeaderSize = 157;
constexpr size_t kSampleHeaderSize = 62;
constexpr uint8_t kChannelUnused = 255;
constexpr uint8_t kFormatS3m = 3;  // the effects keep their ScreamTracker 3 meaning
constexpr uint8_t kFlagDefaultVolume = 0x04;

// A pattern: its length (these two bytes included), then 64 rows of events, each row ended
// by a 0 byte. An event is the channel byte (0x20: note and sample follow, 0x40: effects
// follow), then the note and sample, then effect pairs, 0x20 in a command saying another
// pair follows.
std::string PackPattern(const Pattern& pattern) {
  std::string body;
  for (const auto& row : pattern) {
    for (size_t channel = 0; channel < row.size(); ++channel) {
      const Cell& cell = row[channel];
      const bool has_note = cell.note != 0;
      const bool has_effects = !cell.effects.empty();
      if (!has_note && !has_effects) continue;
      body.push_back(static_cast<char>(channel | (has_note ? 0x20 : 0) | (has_effects ? 0x40 : 0)));
      if (has_note) {
        body.push_back(static_cast<char>(cell.note));
        body.push_back(static_cast<char>(cell.sample));
      }
      for (size_t e = 0; e < cell.effects.size(); ++e) {
        const bool more = e + 1 < cell.effects.size();
        body.push_back(static_cast<char>(cell.effects[e].command | (more ? 0x20 : 0)));
        body.push_back(static_cast<char>(cell.effects[e].parameter));
      }
    }
    body.push_back('\0');
  }
  std::string out(2, '\0');
  PutWord(out, 0, static_cast<uint32_t>(body.size() + 2));
  return out + body;
}

}  // namespace

std::string GdmFile(const Song& song) {
  std::string out(kHeaderSize, '\0');
  out.replace(0, 4, "GDM\xFE", 4);
  PutText(out, 4, 32, song.title);
  PutText(out, 36, 32, song.composer);
  out.replace(68, 3, "\r\n\x1A", 3);
  out.replace(71, 4, "GMFS", 4);
  PutByte(out, 75, 1);  // format version 1.0
  PutByte(out, 76, 0);
  PutWord(out, 77, 0);  // tracker id
  PutByte(out, 79, 1);  // tracker version 1.0
  PutByte(out, 80, 0);
  for (size_t c = 0; c < 32; ++c) {
    PutByte(out, 81 + c, c < song.panning.size() ? song.panning[c] : kChannelUnused);
  }
  PutByte(out, 113, 64);  // master volume
  PutByte(out, 114, song.speed);
  PutByte(out, 115, song.tempo);
  PutWord(out, 116, kFormatS3m);

  const uint32_t orders_at = static_cast<uint32_t>(out.size());
  for (uint8_t order : song.orders) out.push_back(static_cast<char>(order));
  const uint32_t sample_headers_at = static_cast<uint32_t>(out.size());
  for (const Sample& s : song.samples) {
    std::string header(kSampleHeaderSize, '\0');
    PutText(header, 0, 32, s.name);
    PutText(header, 32, 12, s.name.substr(0, 8) + ".raw");
    PutLong(header, 45, static_cast<uint32_t>(s.data.size()));
    PutLong(header, 49, 0);  // no loop: every instrument dies away by itself
    PutLong(header, 53, 0);
    PutByte(header, 57, kFlagDefaultVolume);
    PutWord(header, 58, s.c4_rate);
    PutByte(header, 60, s.volume);
    PutByte(header, 61, 255);  // no default panning: the channel's own applies
    out += header;
  }
  const uint32_t patterns_at = static_cast<uint32_t>(out.size());
  for (const Pattern& pattern : song.patterns) out += PackPattern(pattern);
  const uint32_t samples_at = static_cast<uint32_t>(out.size());
  for (const Sample& s : song.samples) out.append(s.data.begin(), s.data.end());
  const uint32_t end = static_cast<uint32_t>(out.size());

  PutLong(out, 118, orders_at);
  PutByte(out, 122, static_cast<int>(song.orders.size()) - 1);
  PutLong(out, 123, patterns_at);
  PutByte(out, 127, static_cast<int>(song.patterns.size()) - 1);
  PutLong(out, 128, sample_headers_at);
  PutLong(out, 132, samples_at);
  PutByte(out, 136, static_cast<int>(song.samples.size()) - 1);
  // No song message, scroll script or text graphic: empty, placed at the end of the file.
  PutLong(out, 137, end);
  PutLong(out, 141, 0);
  PutLong(out, 145, end);
  PutWord(out, 149, 0);
  PutLong(out, 151, end);
  PutWord(out, 155, 0);
  return out;
}
