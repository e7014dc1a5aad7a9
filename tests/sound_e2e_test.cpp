// The whole program with its sound: the prompts in the dump, the music in
// the WAV from the end of the prompts to the end screen, NoSound silent, and
// the missing module's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {
// Runs the whole program as a separate process with scripted keys, then checks its exit code,
// output, picture dump and WAV. The SoundRuns suite makes three runs once and shares them: 0 and 1
// are the same run with music, 2 chooses no sound. ReadWav decodes a recording and PeakBetween
// measures its loudness over a stretch of milliseconds, which the times in the dump index tie to
// the pictures on screen. The window tests instead pick SDL's audio driver through the
// environment.
constexpr int kRate = 48000;

// When a file is refused, ok stays false and samples stays empty. Tests assert ok before
// measuring, because an empty recording would pass any check for silence.
struct Wav {
  bool ok = false;
  std::vector<int16_t> samples;  // interleaved stereo
  std::size_t frames() const { return samples.size() / 2; }
};

// Reads n bytes, at most 4, with the lowest first: 80 BB 00 00 in hex gives 0xBB80, which is
// 48000. The cast to uint8_t keeps a byte above 127 from being sign-extended over the higher bits.
// The caller makes sure that at + n lies within the string.
uint32_t Le(const std::string& b, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
  return v;
}

// A 16-bit stereo PCM WAV at 48 kHz with the canonical 44-byte header.
Wav ReadWav(const std::string& path) {
  Wav wav;
  const std::string b = ReadWholeFile(path);
  // The length test must come first, as Le reads header bytes without checking bounds. Both stored
  // lengths must fit the real file size, so a recording that was cut short or whose header was
  // never completed is refused.
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 ||
      Le(b, 20, 2) != 1 || Le(b, 22, 2) != 2 || Le(b, 24, 4) != kRate || Le(b, 34, 2) != 16 ||
      b.compare(36, 4, "data") != 0 || Le(b, 40, 4) != b.size() - 44 ||
      Le(b, 4, 4) != b.size() - 8) {
    return wav;
  }
  wav.samples.resize((b.size() - 44) / 2);
  for (std::size_t i = 0; i < wav.samples.size(); ++i) {
    // The cast through int16_t restores the sign: bytes FF FF become -1.
    wav.samples[i] = static_cast<int16_t>(Le(b, 44 + 2 * i, 2));
  }
  wav.ok = true;
  return wav;
}

// Returns the largest absolute sample of either channel, or 0 for an empty stretch. The doubling
// comes after the division, so an index always starts on a whole frame: 15 ms is 720 frames, index
// 1440. A negative start counts as 0 and the end is cut to the recording, so a very large to_ms
// means up to the end.
int PeakBetween(const Wav& wav, long long from_ms, long long to_ms) {
  const std::size_t from = static_cast<std::size_t>(std::max(0LL, from_ms) * kRate / 1000) * 2;
  const std::size_t to =
      std::min(wav.samples.size(), static_cast<std::size_t>(to_ms * kRate / 1000) * 2);
  int peak = 0;
  for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int{wav.samples[i]}));
  return peak;
}

// A picture and its text cells share the first six characters of their file names.
std::string Cells(const std::string& dump, const DumpLine& line) {
  return ReadWholeFile(dump + "/" + line.file.substr(0, 6) + ".cells");
}

// A cell is a character byte followed by a colour byte, so a row takes 160 bytes. Rows count from
// 1: row 7 starts at byte 960. The caller must pass a complete screen.
std::string RowOf(const std::string& cells, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column) text += cells[160 * (row - 1) + 2 * column];
  return text;
}

// The data set without its music module.
std::string DataWithoutModule(const std::string& name) {
  // The module is removed from a copy, so the data set that the other tests use stays whole.
  const std::string dir = MakeTempDir(name);
  std::filesystem::copy(CW_DATA_DIR, dir, std::filesystem::copy_options::recursive);
  std::filesystem::remove(dir + "/veck.gdm");
  return dir;
}

const std::vector<std::string> kPromptTitles = {
    "Please choose a SoundDevice :",
    " Please choose a Port :",
    " Please choose a IRQ :",
    "  Please choose a DMA :",
};
// Start columns counted from 1, in the order of kPromptTitles. Leading spaces belong to the title,
// so the P of the second one stands in column 29.
const int kTitleColumns[] = {25, 28, 29, 28};

class SoundRuns : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, because each run plays the whole program. The
  // tests only read the results, so their order does not matter.
  static void SetUpTestSuite() {
    const std::string base = MakeTempDir("sound-e2e");
    for (int i = 0; i < 2; ++i) {
      dumps_[i] = base + "/dump" + std::to_string(i);
      wavs_[i] = base + "/music" + std::to_string(i) + ".wav";
      runs_[i] = RunProgram({"--headless", "--data", CW_DATA_DIR, "--keys",
                             "enter,enter,enter,enter", "--wav", wavs_[i], "--dump", dumps_[i]});
    }
    // The quiet run gets data without the module, so its success also shows that the program does
    // not need the module when no sound is chosen. The extra down key moves the bar off the first
    // device.
    quiet_data_ = DataWithoutModule("sound-e2e-data");
    dumps_[2] = base + "/dump2";
    wavs_[2] = base + "/quiet.wav";
    runs_[2] = RunProgram({"--headless", "--data", quiet_data_, "--keys",
                           "down,enter,enter,enter,enter", "--wav", wavs_[2], "--dump", dumps_[2]});
  }
  static std::string dumps_[3];
  static std::string wavs_[3];
  static ProgramRun runs_[3];
  static std::string quiet_data_;
};
std::string SoundRuns::dumps_[3];
std::string SoundRuns::wavs_[3];
ProgramRun SoundRuns::runs_[3];
std::string SoundRuns::quiet_data_;

TEST_F(SoundRuns, BothRunsEndNormally) {
  for (const ProgramRun& run : runs_) EXPECT_EQ(run.exit_code, 0) << run.err;
}

TEST_F(SoundRuns, FourPromptScreensWithTheBarOnTheFirstItem) {
  for (int r : {0, 2}) {
    SCOPED_TRACE(r);
    const std::vector<DumpLine> lines = ReadDumpIndex(dumps_[r]);
    // The index of the prompt being looked for. Pictures that do not show its title are passed
    // over, so next reaches 4 only if all the prompts appear in this order.
    std::size_t next = 0;
    for (const DumpLine& line : lines) {
      if (line.mode != "text" || next == kPromptTitles.size()) continue;
      const std::string cells = Cells(dumps_[r], line);
      // A full text screen is 80 * 25 cells of 2 bytes, 4000 in all; the fixed offsets below
      // depend on it.
      if (cells.size() != 4000) continue;
      std::string title_row(80, ' ');
      title_row.replace(kTitleColumns[next] - 1, kPromptTitles[next].size(), kPromptTitles[next]);
      if (RowOf(cells, 7) != title_row) continue;
      // The first picture of each prompt: the bar on item 1, columns 26..52.
      for (int column = 26; column <= 52; ++column) {
        // Row 9 starts at 160 * 8, and the final + 1 picks the colour byte: column 26 is at 1280 +
        // 50 + 1 = 1331.
        ASSERT_EQ(cells[160 * 8 + 2 * (column - 1) + 1], 90) << next << "," << column;
      }
      // Column 53 keeps the colour the screen was cleared in.
      EXPECT_EQ(cells[160 * 8 + 2 * 52 + 1], cells[2 * 52 + 1]);
      ++next;
    }
    EXPECT_EQ(next, kPromptTitles.size());
  }
}

TEST_F(SoundRuns, MusicFromTheEndOfThePromptsToTheEndScreen) {
  const Wav wav = ReadWav(wavs_[0]);
  ASSERT_TRUE(wav.ok);
  const std::vector<DumpLine> lines = ReadDumpIndex(dumps_[0]);
  ASSERT_FALSE(lines.empty());
  long long first_graphics_ms = -1;
  for (const DumpLine& line : lines) {
    if (line.mode == "graphics") {
      first_graphics_ms = line.ms;
      break;
    }
  }
  ASSERT_GT(first_graphics_ms, 400) << "four scripted keys come first";
  const long long end_ms = lines.back().ms;
  ASSERT_EQ(lines.back().mode, "text");
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(RowOf(Cells(dumps_[0], lines.back()), 1).rfind("You have witnessed", 0), 0u);

  // The stream covers the whole run, from time 0 to the end screen.
  EXPECT_NEAR(static_cast<double>(wav.frames()) * 1000 / kRate, static_cast<double>(end_ms), 20.0);
  // Silence through the prompts; the music starts with the last Enter, just
  // before the graphics mode shows.
  EXPECT_EQ(PeakBetween(wav, 0, first_graphics_ms - 15), 0);
  EXPECT_GT(PeakBetween(wav, first_graphics_ms - 15, first_graphics_ms + 250), 0);
  // Music in every second of the sequence, up to just before the end screen.
  for (long long t = first_graphics_ms; t + 1000 <= end_ms; t += 1000) {
    EXPECT_GT(PeakBetween(wav, t, t + 1000), 256) << "second from " << t << " ms";
  }
  EXPECT_GT(PeakBetween(wav, end_ms - 500, end_ms), 0);
}

TEST_F(SoundRuns, TwoRunsGiveTheSameWav) {
  const std::string first = ReadWholeFile(wavs_[0]);
  // Asks for more than one second of sound, at 4 bytes a frame after the 44-byte header, so that
  // two empty recordings cannot pass as equal.
  ASSERT_GT(first.size(), 44u + 4u * kRate);
  EXPECT_TRUE(first == ReadWholeFile(wavs_[1]));
}

TEST_F(SoundRuns, NoSoundIsSilentWithTheSamePictures) {
  EXPECT_EQ(runs_[2].exit_code, 0) << runs_[2].err;
  const Wav quiet = ReadWav(wavs_[2]);
  ASSERT_TRUE(quiet.ok);
  const std::vector<DumpLine> quiet_lines = ReadDumpIndex(dumps_[2]);
  const std::vector<DumpLine> music_lines = ReadDumpIndex(dumps_[0]);
  ASSERT_FALSE(quiet_lines.empty());
  ASSERT_FALSE(music_lines.empty());
  // The whole run in the file, and not a sound in it.
  EXPECT_NEAR(static_cast<double>(quiet.frames()) * 1000 / kRate,
              static_cast<double>(quiet_lines.back().ms), 20.0);
  EXPECT_EQ(PeakBetween(quiet, 0, 1'000'000), 0);

  // The same graphics pictures in the same order and at the same pace; the
  // one key more in the prompts starts them 100 ms later.
  struct Picture {
    long long tick;
    std::string png;
  };
  // Keeps the graphics pictures in dump order with their PNG bytes, leaving out the text screens,
  // whose number differs with the extra key.
  auto graphics = [](const std::string& dump, const std::vector<DumpLine>& lines) {
    std::vector<Picture> pictures;
    for (const DumpLine& line : lines) {
      if (line.mode == "graphics")
        pictures.push_back({line.tick, ReadWholeFile(dump + "/" + line.file)});
    }
    return pictures;
  };
  const std::vector<Picture> with_music = graphics(dumps_[0], music_lines);
  const std::vector<Picture> without = graphics(dumps_[2], quiet_lines);
  ASSERT_GT(with_music.size(), 100u);
  ASSERT_EQ(without.size(), with_music.size());
  for (std::size_t i = 0; i < without.size(); ++i) {
    ASSERT_TRUE(without[i].png == with_music[i].png) << "picture " << i;
    // Ticks are taken from each run's own first picture, which cancels the later start; one tick
    // of rounding is allowed.
    ASSERT_NEAR(without[i].tick - without[0].tick, with_music[i].tick - with_music[0].tick, 1) << i;
  }
  EXPECT_EQ(Cells(dumps_[2], quiet_lines.back()), Cells(dumps_[0], music_lines.back()));
  EXPECT_EQ(runs_[2].out, runs_[0].out);
}

TEST(SoundMessages, MissingModuleWithADevice) {
  const std::string data = DataWithoutModule("no-module");
  const std::string dump = MakeTempDir("no-module-dump");
  const std::string wav = MakeTempDir("no-module-wav") + "/w.wav";
  const ProgramRun run = RunProgram({"--headless", "--data", data, "--keys",
                                     "enter,enter,enter,enter", "--dump", dump, "--wav", wav});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The newline in front puts the message on row 2 of the final screen and leaves row 1 blank. A
  // missing module still ends the run with exit code 0.
  EXPECT_EQ(run.out, "\nCould not find module.\n");
  const std::vector<DumpLine> lines = ReadDumpIndex(dump);
  ASSERT_FALSE(lines.empty());
  const std::string cells = Cells(dump, lines.back());
  ASSERT_EQ(cells.size(), 4000u);
  EXPECT_EQ(RowOf(cells, 1), std::string(80, ' '));
  // The message has 22 characters, and 58 spaces fill the row to 80.
  EXPECT_EQ(RowOf(cells, 2), "Could not find module." + std::string(58, ' '));
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(RowOf(cells, row), std::string(80, ' ')) << row;
  const Wav out = ReadWav(wav);
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(PeakBetween(out, 0, 1'000'000), 0);
}

// In a window (run under xvfb-run); skipped where there is no display.
class WindowSound : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    // had_ tells a variable that was unset from one that was empty, so TearDown can put back
    // either state.
    const char* old = std::getenv("SDL_AUDIODRIVER");
    saved_ = old ? old : "";
    had_ = old != nullptr;
  }
  void TearDown() override {
    if (had_) {
      setenv("SDL_AUDIODRIVER", saved_.c_str(), 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
  }
  std::string saved_;
  bool had_ = false;
};

// The samples from the first one that is not silent on.
std::vector<int16_t> FromFirstSound(const Wav& wav) {
  std::size_t at = 0;
  while (at < wav.samples.size() && wav.samples[at] == 0) ++at;
  return {wav.samples.begin() + static_cast<std::ptrdiff_t>(at & ~std::size_t{1}),
          wav.samples.end()};
}

// Without speakers the card plays on: the whole intro to the credits, its
// music mixed in step with the clock (the WAV holds the headless run's music
// sample for sample), and one line of the program's on standard error for
// the audio output that did not open.
TEST_F(WindowSound, NoAudioDeviceAtAll) {
  const std::string dir = MakeTempDir("window-no-audio");
  const std::vector<std::string> keys = {"--data", CW_DATA_DIR, "--keys",
                                         "enter,enter,enter,enter"};
  std::vector<std::string> headless = keys;
  headless.insert(headless.end(), {"--headless", "--wav", dir + "/headless.wav"});
  const ProgramRun expected = RunProgram(headless);
  ASSERT_EQ(expected.exit_code, 0) << expected.err;

  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  std::vector<std::string> window = keys;
  window.insert(window.end(), {"--exit", "--wav", dir + "/window.wav"});
  const ProgramRun run = RunProgram(window);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, expected.out) << "the credits";
  // LeakSanitizer's account of its suppressions, in the sanitizer build, is
  // not the program's.
  const size_t report = run.err.find("\n-----");
  const std::string line = report == std::string::npos ? run.err : run.err.substr(0, report + 1);
  EXPECT_EQ(line.rfind("copper-walruses: no audio output opened (", 0), 0u) << run.err;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << run.err;
  EXPECT_NE(line.find("no-such-driver"), std::string::npos) << run.err;
  EXPECT_NE(line.find("); the intro plays on without sound\n"), std::string::npos) << run.err;

  const Wav heard = ReadWav(dir + "/window.wav"), reference = ReadWav(dir + "/headless.wav");
  ASSERT_TRUE(heard.ok && reference.ok);
  const std::vector<int16_t> music = FromFirstSound(heard),
                             reference_music = FromFirstSound(reference);
  // Twenty seconds of the music, well before either run stops it.
  const std::size_t compared = 2u * kRate * 20;
  ASSERT_GT(music.size(), compared);
  ASSERT_GT(reference_music.size(), compared);
  EXPECT_TRUE(std::equal(music.begin(), music.begin() + compared, reference_music.begin()));
}

TEST_F(WindowSound, DiskDeviceWritesTheMusicWhileThePicturesPlay) {
  const std::string dir = MakeTempDir("window-disk");
  // SDL's disk driver writes the samples to the file named by SDL_DISKAUDIOFILE instead of playing
  // them. TearDown restores only SDL_AUDIODRIVER, so the test removes the file variable itself.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir + "/device.raw").c_str(), 1);
  const ProgramRun run = RunProgram({"--data", CW_DATA_DIR, "--exit", "--keys",
                                     "enter,enter,enter,enter", "--wav", dir + "/w.wav"});
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string device = ReadWholeFile(dir + "/device.raw");
  // Ten seconds at 4 bytes a frame and 48000 frames a second are 1,920,000 bytes.
  EXPECT_GT(device.size(), 4u * kRate * 10) << "at least ten seconds reached the device";
  const Wav wav = ReadWav(dir + "/w.wav");
  ASSERT_TRUE(wav.ok);
  EXPECT_GT(wav.frames(), static_cast<std::size_t>(kRate) * 20);
  EXPECT_GT(PeakBetween(wav, 2000, 1'000'000), 256);
}
}  // namespace
