// The tune's instruments, synthesised in integer arithmetic: additive oscillators with
// 32-bit phases, noise from a fixed-seed generator, one-pole filters and decaying envelopes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tools/music_parts.h"
#include "tools/raster.h"

namespace {

constexpr int64_t kOne = int64_t{1} << 30;  // envelopes and gains, 2^30 = 1

const std::vector<int32_t>& SineTable() {
  static const std::vector<int32_t> table = [] {
    std::vector<int32_t> t(65536);
    for (uint32_t i = 0; i < 65536; ++i) t[i] = static_cast<int32_t>(SinQ30(i) >> 15);
    return t;
  }();
  return table;
}

// Sine of a 32-bit phase (2^32 a turn), scaled by 2^15.
int32_t Sine(uint32_t phase) { return SineTable()[phase >> 16]; }

// Phase step of frequency frequency_mhz (thousandths of a hertz) at rate_hz.
uint32_t PhaseStep(int64_t frequency_mhz, int64_t rate_hz) {
  return static_cast<uint32_t>((frequency_mhz << 32) / (rate_hz * 1000));
}

// Harmonics above this fraction of the rate would fold back; oscillators leave them out.
bool BelowNyquist(uint64_t step) { return step < (uint64_t{1} << 32) * 45 / 100; }

struct Noise {
  uint32_t state;
  int32_t Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<int32_t>(state >> 16) - 32768;
  }
};

// One-pole low-pass; coefficient of 65536.
struct LowPass {
  int64_t y = 0;
  int64_t coefficient;
  int64_t Run(int64_t x) {
    y += (x - y) * coefficient / 65536;
    return y;
  }
};

// An exponential decay that loses 1/n of itself every sample.
struct Decay {
  int64_t level = kOne;
  int64_t n;
  int64_t Next() {
    const int64_t now = level;
    level -= level / n;
    return now;
  }
};

int64_t Scale(int64_t value, int64_t gain) { return value * gain / kOne; }

// Cubic soft clip of a value around +-32768: round shoulders instead of flat tops.
int64_t SoftClip(int64_t x) {
  x = std::clamp<int64_t>(x, -49152, 49152);
  return x - x * x / 49152 * x / 49152 * 16384 / 49152;
}

// Sawtooth (1/h) partials of one oscillator, gains by harmonic from gain_of(h), summed.
template <typename GainOf>
int64_t Partials(uint32_t phase_step, int64_t n, int harmonics, GainOf gain_of) {
  int64_t sum = 0;
  for (int h = 1; h <= harmonics; ++h) {
    const uint64_t step = uint64_t{phase_step} * static_cast<uint64_t>(h);
    if (!BelowNyquist(step)) break;
    const uint32_t phase = static_cast<uint32_t>(step * static_cast<uint64_t>(n));
    sum += Sine(phase) * gain_of(h) / h;
  }
  return sum;
}

// Peak-normalised 8-bit unsigned PCM with a short fade at the very end.
Sample Finish(const char* name, std::vector<int64_t> wave, uint16_t rate, uint8_t volume,
              int base_note) {
  const size_t fade = std::min<size_t>(wave.size(), rate / 100);
  for (size_t i = 0; i < fade; ++i) {
    int64_t& v = wave[wave.size() - 1 - i];
    v = v * static_cast<int64_t>(i) / static_cast<int64_t>(fade);
  }
  int64_t peak = 1;
  for (int64_t v : wave) peak = std::max(peak, v < 0 ? -v : v);
  Sample s;
  s.name = name;
  s.c4_rate = rate;
  s.volume = volume;
  s.base_note = base_note;
  for (int64_t v : wave) {
    const int64_t scaled = v * 124;
    const int64_t q = scaled >= 0 ? (scaled + peak / 2) / peak : -((-scaled + peak / 2) / peak);
    s.data.push_back(static_cast<uint8_t>(128 + q));
  }
  return s;
}

constexpr uint16_t kDrumRate = 32000;
constexpr uint16_t kHighRate = 33488;  // C-5 at 64 samples a cycle
constexpr uint16_t kLowRate = 16744;   // C-4 at 64 samples a cycle, C-2 at 256

// A sine that drops from a punchy 196 Hz to 46 Hz, with a click of noise on top.
Sample Kick() {
  const int length = kDrumRate * 35 / 100;
  std::vector<int64_t> wave(length);
  Decay pitch{kOne, kDrumRate * 28 / 1000}, amp{kOne, kDrumRate * 16 / 100};
  Decay click{kOne, 60};
  Noise noise{0x4B1C4u};
  uint32_t phase = 0;
  for (int n = 0; n < length; ++n) {
    const int64_t frequency_mhz = 46000 + Scale(150000, pitch.Next());
    const int64_t body = Scale(Sine(phase), amp.Next()) * 3 / 2;
    wave[n] = SoftClip(body + Scale(noise.Next() / 3, click.Next()));
    phase += PhaseStep(frequency_mhz, kDrumRate);
  }
  return Finish("kick", wave, kDrumRate, 64, 60);
}

// A short tone with a burst of band-passed noise.
Sample Snare() {
  const int length = kDrumRate * 28 / 100;
  std::vector<int64_t> wave(length);
  Decay pitch{kOne, kDrumRate * 20 / 1000}, tone_amp{kOne, kDrumRate * 45 / 1000};
  Decay noise_amp{kOne, kDrumRate * 13 / 100};
  Noise noise{0x5AA4E5u};
  LowPass top{0, 40000}, bottom{0, 6000};
  uint32_t phase = 0;
  for (int n = 0; n < length; ++n) {
    const int64_t frequency_mhz = 168000 + Scale(60000, pitch.Next());
    const int64_t tone = Scale(Sine(phase), tone_amp.Next()) * 55 / 100;
    const int64_t bright = top.Run(noise.Next());
    const int64_t band = bright - bottom.Run(bright);
    wave[n] = SoftClip((tone + Scale(band, noise_amp.Next()) * 9 / 10) * 3 / 2);
    phase += PhaseStep(frequency_mhz, kDrumRate);
  }
  return Finish("snare", wave, kDrumRate, 64, 60);
}

// Clashing square waves and noise, high-passed twice: a metallic hiss.
Sample Hat(const char* name, int length_ms, int decay_ms, uint8_t volume) {
  const int length = kDrumRate * length_ms / 1000;
  std::vector<int64_t> wave(length);
  uint32_t phases[kHatSquareCount] = {};
  Decay amp{kOne, kDrumRate * decay_ms / 1000};
  Noise noise{0x4A7u};
  LowPass first{0, 42000}, second{0, 42000};
  for (int n = 0; n < length; ++n) {
    int64_t metal = 0;
    for (int k = 0; k < kHatSquareCount; ++k) {
      metal += (phases[k] < 0x80000000u) ? 2600 : -2600;
      phases[k] += PhaseStep(kHatSquaresMilliHz[k], kDrumRate);
    }
    const int64_t x = noise.Next() * 7 / 10 + metal;
    const int64_t once = x - first.Run(x);
    const int64_t twice = once - second.Run(once);
    wave[n] = Scale(twice, amp.Next());
  }
  return Finish(name, wave, kDrumRate, volume, 60);
}

// Saw with a sine below it through a closing low-pass: a round, plucked bass.
Sample Bass() {
  const int length = kLowRate * 55 / 100;
  std::vector<int64_t> wave(length);
  const uint32_t step = uint32_t{1} << 24;  // 256 samples a cycle: C-2 at the C-4 rate
  Decay cutoff{kOne, kLowRate * 9 / 100}, amp{kOne, kLowRate * 40 / 100};
  std::vector<int64_t> gains(61, 0);
  for (int n = 0; n < length; ++n) {
    if (n % 32 == 0) {
      // Cutoff from harmonic 30 down to 3; fourth-order roll-off above it.
      const int64_t c = 3 * 256 + Scale(27 * 256, cutoff.level);
      const int64_t c4 = c * c * c * c;
      for (int h = 1; h <= 60; ++h) {
        const int64_t h4 = int64_t{h} * h * h * h * 256 * 256 * 256 * 256;
        gains[h] = static_cast<int64_t>(__int128{65536} * c4 / (c4 + h4));
      }
    }
    cutoff.Next();
    const int64_t saw = Partials(step, n, 60, [&](int h) { return gains[h]; }) / 65536;
    const int64_t sub = Sine(step * static_cast<uint32_t>(n)) * 6 / 10;
    const int64_t attack = std::min<int64_t>(kOne, kOne / 50 * n);
    wave[n] = SoftClip(Scale(saw + sub, Scale(attack, amp.Next())) * 12 / 10);
  }
  return Finish("bass", wave, kLowRate, 36, 36);
}

// Three saws a few cents apart: a wide, singing lead that fades slowly.
Sample Lead() {
  const int length = kHighRate * 16 / 10;
  std::vector<int64_t> wave(length);
  const uint32_t steps[3] = {67108864u, 67419690u, 66799471u};  // C-5, 8 cents up and down
  Decay body{kOne, kHighRate * 15 / 100}, tail{kOne, kHighRate * 22 / 10};
  for (int n = 0; n < length; ++n) {
    int64_t sum = 0;
    for (uint32_t step : steps) sum += Partials(step, n, 16, [](int) { return 1; });
    const int64_t attack = std::min<int64_t>(kOne, kOne / 200 * n);
    const int64_t level = Scale(kOne * 7 / 10 + Scale(kOne * 3 / 10, body.Next()), tail.Next());
    wave[n] = Scale(sum, Scale(attack, level));
  }
  return Finish("lead", wave, kHighRate, 60, 72);
}

// A quarter-wide pulse whose brightness and loudness die away fast: the arpeggio.
Sample Pluck() {
  const int length = kHighRate * 30 / 100;
  std::vector<int64_t> wave(length);
  const uint32_t step = 67108864u;
  Decay amp{kOne, kHighRate * 7 / 100}, bright{kOne, kHighRate * 5 / 100};
  for (int n = 0; n < length; ++n) {
    const int64_t c = 4 * 256 + Scale(14 * 256, bright.Next());
    const int64_t sum = Partials(step, n, 16, [&](int h) {
      const int64_t pulse = Sine(static_cast<uint32_t>(h) * 0x20000000u);  // sin(pi h / 4)
      const int64_t h2 = int64_t{h} * h * 65536;
      return pulse * (c * c) / (c * c + h2);
    });
    const int64_t attack = std::min<int64_t>(kOne, kOne / 60 * n);
    wave[n] = Scale(sum / 32768, Scale(attack, amp.Next()));
  }
  return Finish("pluck", wave, kHighRate, 30, 72);
}

// A slow-swelling chord of detuned saw pairs: root, third, fifth and octave.
Sample Pad(const char* name, int third_semitones) {
  const int length = kLowRate * 23 / 10;
  std::vector<int64_t> wave(length);
  const int64_t root = 67108864;  // C-4 at 64 samples a cycle
  const int64_t ratios[4] = {65536, kSemitoneRatioQ16[third_semitones], kSemitoneRatioQ16[7],
                             131072};
  const int64_t voice_level[4] = {10, 8, 8, 5};
  Decay tail{kOne, kLowRate * 4};
  const int attack = kLowRate * 35 / 100;
  for (int n = 0; n < length; ++n) {
    int64_t sum = 0;
    for (int v = 0; v < 4; ++v) {
      const int64_t step = root * ratios[v] / 65536;
      for (int64_t detune : {65726, 65347}) {  // 5 cents either way
        const uint32_t s = static_cast<uint32_t>(step * detune / 65536);
        sum +=
            voice_level[v] * Partials(s, n, 20, [](int h) { return int64_t{8} * 8 / (8 + h); }) / 8;
      }
    }
    const int64_t swell = n < attack ? kOne / attack * n : kOne;
    wave[n] = Scale(sum, Scale(swell, tail.Next()));
  }
  return Finish(name, wave, kLowRate, 30, 60);
}

}  // namespace

std::vector<Sample> MakeSamples() {
  return {Kick(),
          Snare(),
          Hat("closed hat", 90, 18, 34),
          Hat("open hat", 450, 150, 30),
          Bass(),
          Lead(),
          Pluck(),
          Pad("pad minor", 3),
          Pad("pad major", 4)};
}
