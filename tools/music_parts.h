// Pieces of the tune: synthesised samples, the score's tables, and the GDM module writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One instrument: 8-bit unsigned PCM played without a loop, and the real pitch (a MIDI note
// number, 60 = middle C) that it sounds when the module plays it at its C-4.
struct Sample {
  std::string name;
  std::vector<uint8_t> data;
  uint16_t c4_rate = 8363;
  uint8_t volume = 64;
  int base_note = 60;
};

std::vector<Sample> MakeSamples();
// Sample numbers as the module counts them, from 1.
enum SampleNumber : uint8_t {
  kKick = 1,
  kSnare,
  kClosedHat,
  kOpenHat,
  kBass,
  kLead,
  kPluck,
  kPadMinor,
  kPadMajor,
};

// One cell of a pattern: a note (0 = none) with its sample, and up to two effects.
struct Effect {
  uint8_t command = 0;
  uint8_t parameter = 0;
};
struct Cell {
  uint8_t note = 0;  // GDM note byte: octave * 16 + semitone + 1
  uint8_t sample = 0;
  std::vector<Effect> effects;
};
constexpr int kRows = 64;
constexpr int kChannels = 7;
using Pattern = std::vector<std::vector<Cell>>;  // [row][channel]

struct Song {
  std::string title, composer;
  uint8_t speed = 6, tempo = 125;
  std::vector<uint8_t> panning;  // one per used channel, 0..15
  std::vector<uint8_t> orders;
  std::vector<Pattern> patterns;
  std::vector<Sample> samples;
};

Song ComposeSong();
std::string GdmFile(const Song& song);

// The score's own tables (score_data.cpp) and the instruments' (synth_data.cpp).
struct TrackBars {
  // One phrase name per bar; "" leaves the bar empty.
  const char* bars[4];
};
struct PatternPlan {
  TrackBars tracks[kChannels];
  int jump_to_order;  // position jump on the last row, or -1
};
struct Phrase {
  const char* name;
  const char* steps;  // 16 steps; see score.cpp for the notation
};
extern const Phrase kPhrases[];
extern const int kPhraseCount;
extern const PatternPlan kPatternPlans[];
extern const int kPatternPlanCount;
extern const uint8_t kOrders[];
extern const int kOrderCount;
extern const uint8_t kChannelPanning[kChannels];
extern const uint8_t kChannelSample[kChannels];
extern const int32_t kSemitoneRatioQ16[12];
constexpr int kHatSquareCount = 6;
extern const int64_t kHatSquaresMilliHz[kHatSquareCount];
