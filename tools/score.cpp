// Turns the score's phrases into the module's patterns.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "tools/music.h"
#include "tools/music_parts.h"

namespace {

// Builds the song by looking up the phrase each plan names for a channel and bar, parsing its text
// into 16 cells and copying those into the pattern's rows. A phrase is read as drum characters or
// as melodic tokens, and both end in NoteByte, which needs the sample's base note. Unknown names,
// wrong lengths and pitches out of range end the run through BadScore.
constexpr uint8_t kFineVibrato = 0x14;
constexpr uint8_t kSetVolume = 0x0C;
constexpr uint8_t kExtended = 0x0E;
constexpr uint8_t kPositionJump = 0x0B;
constexpr uint8_t kNoteCut = 0xC0;       // extended command C, at tick 0
constexpr uint8_t kVibratoShape = 0x53;  // speed 5, depth 3 (fine)

[[noreturn]] void BadScore(const std::string& what) {
  // A broken table is a programming error; stop the generator rather than write a bad tune.
  std::fprintf(stderr, "cw_make_data: bad score: %s\n", what.c_str());
  std::abort();
}

const Phrase& FindPhrase(const std::string& name) {
  for (int i = 0; i < kPhraseCount; ++i) {
    if (name == kPhrases[i].name) return kPhrases[i];
  }
  BadScore("no phrase " + name);
}

// "C#5" -> MIDI note number (C-4 = 60).
int ParsePitch(const std::string& token) {
  // Semitones above C, indexed from A. Only the first three characters are read, so suffixes do no
  // harm: "A-5:34" gives 12 * 6 + 9 = 81.
  static const int kLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (token.size() < 3 || token[0] < 'A' || token[0] > 'G') BadScore("pitch " + token);
  int semitone = kLetter[token[0] - 'A'] + (token[1] == '#' ? 1 : 0);
  const int octave = token[2] - '0';
  return 12 * (octave + 1) + semitone;
}

// The GDM note byte that makes sample play the MIDI pitch.
uint8_t NoteByte(int pitch, const Sample& sample) {
  // A pitch equal to the base note lands on 48, stored as 4 * 16 + 0 + 1 = 65. For a bass with
  // base note 36, A-1 is 33, which gives 45 and the byte 3 * 16 + 9 + 1 = 58.
  const int note = pitch - sample.base_note + 48;  // 48: octave 4, semitone 0
  if (note < 0 || note >= 8 * 12) BadScore("pitch out of range");
  return static_cast<uint8_t>((note / 12) * 16 + note % 12 + 1);
}

Cell MelodicStep(const std::string& token, uint8_t channel_sample,
                 const std::vector<Sample>& samples) {
  Cell cell;
  if (token == ".") return cell;
  if (token == "~") {
    cell.effects.push_back({kFineVibrato, kVibratoShape});
    return cell;
  }
  if (token == "^") {
    cell.effects.push_back({kExtended, kNoteCut});
    return cell;
  }
  uint8_t sample = channel_sample;
  const size_t at = token.find('@');
  if (at != std::string::npos) sample = static_cast<uint8_t>(std::atoi(token.c_str() + at + 1));
  // Sample numbers start at 1, hence the index sample - 1 below. An "@" without digits after it
  // parses as 0 and is refused here.
  if (sample < 1 || sample > samples.size()) BadScore("sample in " + token);
  cell.sample = sample;
  cell.note = NoteByte(ParsePitch(token), samples[sample - 1]);
  const size_t colon = token.find(':');
  if (colon != std::string::npos) {
    cell.effects.push_back(
        {kSetVolume, static_cast<uint8_t>(std::atoi(token.c_str() + colon + 1))});
  }
  return cell;
}

Cell DrumStep(char step, uint8_t channel_sample, const std::vector<Sample>& samples) {
  Cell cell;
  if (step == '.') return cell;
  uint8_t sample = channel_sample;
  // -1 means no volume effect, as for "x" and "o"; a digit sets seven times its value, so "5"
  // gives 35.
  int volume = -1;
  if (step == 'o') {
    sample = kOpenHat;
  } else if (step == 'h') {
    volume = 22;
  } else if (step >= '1' && step <= '9') {
    volume = (step - '0') * 7;
  } else if (step != 'x') {
    BadScore(std::string("drum step ") + step);
  }
  cell.sample = sample;
  cell.note = NoteByte(60, samples[sample - 1]);
  if (volume >= 0) cell.effects.push_back({kSetVolume, static_cast<uint8_t>(volume)});
  return cell;
}

void PlacePhrase(Pattern& pattern, int channel, int bar, const Phrase& phrase,
                 const std::vector<Sample>& samples) {
  const uint8_t sample = kChannelSample[channel];
  const std::string steps = phrase.steps;
  std::vector<Cell> cells;
  // A space anywhere marks a melodic phrase, so drum phrases must be written without any.
  if (steps.find(' ') == std::string::npos) {
    for (char step : steps) cells.push_back(DrumStep(step, sample, samples));
  } else {
    std::istringstream in(steps);
    std::string token;
    while (in >> token) cells.push_back(MelodicStep(token, sample, samples));
  }
  if (cells.size() != 16) BadScore(std::string("phrase length of ") + phrase.name);
  // Replaces whole cells, effects included; bar 2 fills rows 32 to 47.
  for (int k = 0; k < 16; ++k) pattern[bar * 16 + k][channel] = cells[k];
}

}  // namespace

Song ComposeSong() {
  Song song;
  song.title = "veck";
  song.composer = "Copper Walruses";
  song.speed = 6;
  song.tempo = 140;
  song.panning.assign(kChannelPanning, kChannelPanning + kChannels);
  song.orders.assign(kOrders, kOrders + kOrderCount);
  // Must come before the patterns, because placing a phrase reads the base notes of these samples.
  song.samples = MakeSamples();
  for (int p = 0; p < kPatternPlanCount; ++p) {
    const PatternPlan& plan = kPatternPlans[p];
    Pattern pattern(kRows, std::vector<Cell>(kChannels));
    for (int c = 0; c < kChannels; ++c) {
      for (int bar = 0; bar < 4; ++bar) {
        const char* name = plan.tracks[c].bars[bar];
        // A null or empty name leaves the bar's cells as they were constructed.
        if (name && *name) PlacePhrase(pattern, c, bar, FindPhrase(name), song.samples);
      }
    }
    // Added after the phrases, since PlacePhrase would overwrite the cell. The target is an index
    // into the orders, not a pattern number; a negative value means no jump.
    if (plan.jump_to_order >= 0) {
      pattern[kRows - 1][0].effects.push_back(
          {kPositionJump, static_cast<uint8_t>(plan.jump_to_order)});
    }
    song.patterns.push_back(pattern);
  }
  return song;
}

std::string MakeModule() { return GdmFile(ComposeSong()); }
