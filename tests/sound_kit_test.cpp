// The sound kit: driver and module codes, playback in step with the clock,
// the WAV file and the tap.
#include "platform/sound_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "capture/wav_file.h"
#include "host/sdl/audio_device.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/sound_stream.h"
#include "tests/sound_fixtures.h"
#include "tests/test_support.h"

namespace {
// The tests drive the sound kit against fixture files in a temporary folder, moving a virtual
// clock by hand and checking how many frames the stream has written and what they hold. Most
// playback runs take one path: load the driver, load a module, open channels, start music, then
// let the clock run. Capture, once added as a tap, gathers the stream in tapped, which SetUp and
// the repeated runs empty first. Clock times turn into frame counts at 48000 per second, and a
// frame is two 16-bit samples, hence the factor of 2 in the sizes.
std::vector<int16_t> tapped;
// count is in frames, while the pointer steps over single samples, so 2 * count values are
// appended.
void Capture(const int16_t* frames, int count) {
  tapped.insert(tapped.end(), frames, frames + 2 * count);
}

// The range is half-open and counts samples, not frames. An empty range is silent, and to must not
// exceed the vector's size.
bool AllSilent(const std::vector<int16_t>& samples, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (samples[i] != 0) return false;
  }
  return true;
}

class SoundKitTest : public ::testing::Test {
 protected:
  // The machine is reset before the data directory is set, and a full driver file is left there so
  // that LoadDriver works without further setup.
  void SetUp() override {
    StartCleanMachine();
    tapped.clear();
    dir_ = MakeTempDir("kit");
    SetDataDirectory(dir_);
    WriteWholeFile(dir_ + "/sb16.dat", DriverBytes({}));
  }
  void TearDown() override { ResetMachine(); }

  uint16_t LoadDriver(uint16_t port = 0x218, uint8_t irq = 5, uint8_t dma = 1,
                      uint16_t buffer = 41096) {
    return KitLoadDriver("sb16.dat", 0, 45, buffer, port, irq, dma);
  }
  // Each call overwrites m.gdm, so a test can load many modules in turn. With an offset, bytes
  // must already hold whatever stands before the module.
  uint16_t LoadModule(const std::string& bytes, uint32_t offset = 0) {
    WriteWholeFile(dir_ + "/m.gdm", bytes);
    DataFile file = DataFile::Open("m.gdm");
    uint16_t flags = 1;
    return KitLoadModule(file, offset, flags, header_);
  }
  // Driver, module, four channels, music.
  void StartMusic(uint8_t channels = 4) {
    // A failed ASSERT returns from StartMusic alone; the calling test records the failure and goes
    // on.
    ASSERT_EQ(LoadDriver(), 0);
    ASSERT_EQ(LoadModule(BuildGdm()), 0);
    KitOpenChannels(channels, 0);
    KitPlayMusic();
  }

  std::string dir_;
  KitModuleHeader header_{};
};

TEST_F(SoundKitTest, DriverCodes) {
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    uint16_t port;
    uint8_t irq, dma;
    uint16_t code;
  };
  DriverFixture wrong_id;
  // One byte changes and the length stays, so the file is complete and only the comparison of the
  // identification can fail.
  wrong_id.id[24] = 'x';
  // With a single port, IRQ and DMA on offer, each of the three refusal rows below can miss in
  // exactly one list: 0x218 with 7 and 1 misses only the port.
  DriverFixture one_each;
  one_each.ports = {0x220};
  one_each.irqs = {7};
  one_each.dmas = {1};
  const std::string full = DriverBytes({});
  // The cut rows end inside a field whose length was already announced. Dropping the last byte,
  // for instance, leaves a DMA count of 5 with four values after it.
  const std::vector<Case> cases = {
      {"every setting answers", true, full, 0x250, 10, 5, 0},
      {"wrong identification", true, DriverBytes(wrong_id), 0x218, 5, 1, 10},
      {"missing", false, "", 0x218, 5, 1, 11},
      {"empty", true, "", 0x218, 5, 1, 11},
      {"cut in the identification", true, full.substr(0, 20), 0x218, 5, 1, 11},
      {"cut in the device name", true, full.substr(0, 30), 0x218, 5, 1, 11},
      {"cut in the DMA list", true, full.substr(0, full.size() - 1), 0x218, 5, 1, 11},
      {"port not answered", true, DriverBytes(one_each), 0x218, 7, 1, 1},
      {"IRQ not answered", true, DriverBytes(one_each), 0x220, 5, 1, 2},
      {"DMA not answered", true, DriverBytes(one_each), 0x220, 7, 3, 3},
      {"larger than the driver memory", true, full + std::string(70000, '\0'), 0x218, 5, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs a kit with no driver and a folder with no driver file; otherwise a row could
    // pass on what the row before it left.
    ResetSoundKit();
    std::filesystem::remove(dir_ + "/sb16.dat");
    if (c.present) WriteWholeFile(dir_ + "/sb16.dat", c.bytes);
    // The call gets copies, so the checks after it can show that the settings come back unchanged,
    // whether the load succeeds or not.
    uint16_t port = c.port;
    uint8_t irq = c.irq, dma = c.dma;
    EXPECT_EQ(KitLoadDriver("sb16.dat", 0, 45, 41096, port, irq, dma), c.code);
    EXPECT_EQ(KitDriverLoaded(), c.code == 0);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(irq, c.irq);
    EXPECT_EQ(dma, c.dma);
  }
}

TEST_F(SoundKitTest, DriverReadFailuresAndOutput) {
  std::filesystem::remove(dir_ + "/sb16.dat");
  std::filesystem::create_directory(dir_ + "/sb16.dat");
  EXPECT_EQ(LoadDriver(), 11) << "a folder cannot be read";
  std::filesystem::remove(dir_ + "/sb16.dat");
  WriteWholeFile(dir_ + "/sb16.dat", DriverBytes({}));

  // 8191 and 8192 stand on either side of the limit, two blocks of 4096 bytes.
  EXPECT_EQ(LoadDriver(0x218, 5, 1, 8191), 8) << "less than two device blocks";
  EXPECT_EQ(LoadDriver(0x218, 5, 1, 8192), 0);
  // The driver just loaded must go, or the check after the failing output could not tell that
  // nothing was loaded.
  ResetSoundKit();

  SetSoundOutputFailsForTesting(true);
  EXPECT_EQ(LoadDriver(), 6);
  EXPECT_FALSE(KitDriverLoaded());
  SetSoundOutputFailsForTesting(false);

  // A host whose audio device cannot be opened: the card answers all the
  // same, and the stream follows the clock as it does headless.
  Host no_device;
  no_device.open_sound = [] { return false; };
  no_device.close_sound = [] {};
  InstallHost(no_device);
  EXPECT_EQ(LoadDriver(), 0);
  EXPECT_TRUE(SoundOutputOpen());
  EXPECT_TRUE(KitDriverLoaded());
  LetClockRunTo(1'000'000'000);
  EXPECT_EQ(SoundFramesWritten(), 48000);
  InstallHost(Host{});
}

TEST_F(SoundKitTest, ReleaseDriverMayBeCalledAgain) {
  KitReleaseDriver();
  EXPECT_FALSE(KitDriverLoaded());
  StartMusic();
  // The teardown runs in the reverse order of StartMusic: music, channels, module, driver.
  KitStopMusic();
  KitCloseChannels();
  KitFreeModule();
  KitReleaseDriver();
  EXPECT_FALSE(KitDriverLoaded());
  EXPECT_FALSE(SoundOutputOpen());
  KitReleaseDriver();
  EXPECT_FALSE(KitDriverLoaded());
  // The driver can be loaded again afterwards.
  EXPECT_EQ(LoadDriver(), 0);
}

TEST_F(SoundKitTest, ModuleCodes) {
  ASSERT_EQ(LoadDriver(), 0);
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t code;
  };
  const std::string good = BuildGdm();
  // Works on a copy, so good stays intact for the other rows. The size stays the same, so such a
  // row fails on its value and not on a cut.
  auto patched = [&](int at, char value) {
    std::string m = good;
    m[at] = value;
    return m;
  };
  GdmFixture packed;
  packed.sample_flags = 0x11;
  GdmFixture no_channels;
  no_channels.channels = 0;
  GdmFixture format_zero;
  format_zero.original_format = 0;
  GdmFixture format_ten;
  format_ten.original_format = 10;
  // Two patterns after the sample data: the last one ends the file.
  GdmFixture patterns_last;
  patterns_last.patterns = 2;
  patterns_last.patterns_last = true;
  const std::string ending = BuildGdm(patterns_last);
  // The last pattern is a silent one of 66 bytes at the very end. Here the file has 220 + 256 + 78
  // + 66 = 620 bytes, so the pattern starts at 554.
  const size_t last_pattern = ending.size() - kFixtureSilentPatternBytes;
  std::string last_too_long = ending;
  // The length now claims 67 bytes where 66 remain, one byte past the end of the file.
  PutLe(last_too_long, static_cast<int>(last_pattern), kFixtureSilentPatternBytes + 1, 2);
  // The cuts follow the layout of BuildGdm: 60 lies before the second identification at 71, 156 is
  // one short of the 157-byte header, 200 falls in the sample header that starts at 158, and 240
  // in the pattern that starts at 220.
  const std::vector<Case> cases = {
      {"a good module", good, 0},
      {"all 32 channels", BuildGdm({32, 0x05, 3}), 0},
      {"empty", "", 3},
      {"wrong first identification", patched(3, 'x'), 3},
      {"wrong second identification", patched(72, 'X'), 3},
      {"cut before the second identification", good.substr(0, 60), 1},
      {"cut in the header", good.substr(0, 156), 1},
      {"cut in the sample headers", good.substr(0, 200), 1},
      {"cut in the pattern", good.substr(0, 240), 1},
      {"two patterns ending the file", ending, 0},
      {"the first pattern cut at the end", ending.substr(0, last_pattern - 10), 1},
      {"the last pattern cut at the end", ending.substr(0, ending.size() - 1), 1},
      {"the last pattern's length cut", ending.substr(0, last_pattern + 1), 1},
      {"the last pattern longer than the file", last_too_long, 1},
      {"cut in the sample data", good.substr(0, good.size() - 1), 1},
      {"wrong end-of-text bytes", patched(70, 27), 1},
      {"version 2.0", patched(75, 2), 1},
      {"original format 0", BuildGdm(format_zero), 1},
      {"original format 10", BuildGdm(format_ten), 1},
      {"no channel used", BuildGdm(no_channels), 1},
      {"packed samples", BuildGdm(packed), 5},
      {"larger than the kit's memory", good + std::string(16 * 1024 * 1024, '\0'), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The modules are loaded one after another with no KitFreeModule between them, so a load must
    // also work after a good one and after a failed one.
    EXPECT_EQ(LoadModule(c.bytes), c.code);
  }
}

TEST_F(SoundKitTest, ModuleHeaderHoldsTheChannelMapAt82) {
  ASSERT_EQ(LoadDriver(), 0);
  GdmFixture six;
  six.channels = 6;
  const std::string module = BuildGdm(six);
  // The module stands after other bytes of the same file.
  ASSERT_EQ(LoadModule(std::string(37, 'z') + module, 37), 0);
  // One byte stands before the copy of the file's header, so file offset n is found at n + 1: the
  // channel map at 81 in the file is at 82 here.
  EXPECT_EQ(header_.bytes[0], 1);
  for (int i = 0; i < 157; ++i) {
    ASSERT_EQ(header_.bytes[1 + i], static_cast<uint8_t>(module[i])) << i;
  }
  for (int c = 0; c < 32; ++c) EXPECT_EQ(header_.bytes[82 + c] != 255, c < 6) << c;
}

TEST_F(SoundKitTest, MusicFollowsTheVirtualClock) {
  // The tap comes before the music, so tapped starts with the music's first frame; the replay
  // check at the end relies on that.
  AddSoundTap(Capture);
  StartMusic();
  EXPECT_TRUE(KitMusicPlaying());
  // Frame count at any clock time is floor(t * 48000 / 1 s).
  for (int64_t ns : {int64_t{7'000'000}, int64_t{123'456'789}, int64_t{500'000'000}}) {
    LetClockRunTo(ns);
    // The division drops the fraction: 123,456,789 ns gives 5925.9 and so 5925 frames.
    EXPECT_EQ(SoundFramesWritten(), ns * 48000 / 1'000'000'000) << ns;
  }
  EXPECT_EQ(tapped.size(), 2u * 24000);
  EXPECT_FALSE(AllSilent(tapped, 0, tapped.size()));
  KitStopMusic();
  LetClockRunTo(600'000'000);
  EXPECT_EQ(tapped.size(), 2u * 28800);
  // Silence must begin at the very frame where the music was stopped, 24000, with no tail of the
  // last notes.
  EXPECT_TRUE(AllSilent(tapped, 2 * 24000, tapped.size()));
  // Played again, the module that a tape has taken plays from its start.
  KitPlayMusic();
  EXPECT_TRUE(KitMusicPlaying());
  LetClockRunTo(700'000'000);
  // The size has to be certain before the comparison: the 4800 frames from 28800 on are matched
  // with the first 4800 of the run.
  ASSERT_EQ(tapped.size(), 2u * 33600);
  EXPECT_TRUE(std::equal(tapped.begin() + 2 * 28800, tapped.end(), tapped.begin()));
}

// Headless with no tap nobody hears the stream: the source is not asked for
// frames, yet the stream keeps time. A tap added later hears the source go
// on from where it stood.
int source_calls = 0;
int16_t next_sample = 0;
// Writes a rising ramp that continues from call to call, so a skipped, repeated or reordered
// sample shows as a wrong number.
void CountingSource(int16_t* frames, int count) {
  ++source_calls;
  for (int i = 0; i < 2 * count; ++i) frames[i] = next_sample++;
}

TEST_F(SoundKitTest, UnheardStreamKeepsTimeWithoutMixing) {
  source_calls = 0;
  next_sample = 0;
  ASSERT_TRUE(OpenSoundOutput(ClockNowNs()));
  SetSoundSource(CountingSource);
  LetClockRunTo(250'000'000);
  // The 12000 frames counted so far never reached the source, so the ramp still stands at 0 when
  // the tap arrives.
  EXPECT_EQ(source_calls, 0);
  EXPECT_EQ(SoundFramesWritten(), 12000);
  AddSoundTap(Capture);
  LetClockRunTo(300'000'000);
  EXPECT_GT(source_calls, 0);
  EXPECT_EQ(SoundFramesWritten(), 14400);
  // 50 ms after the tap was added make 2400 frames.
  ASSERT_EQ(tapped.size(), 2u * 2400);
  for (std::size_t i = 0; i < tapped.size(); ++i) ASSERT_EQ(tapped[i], int16_t(i)) << i;
  SetSoundSource(nullptr);
}

TEST_F(SoundKitTest, SameSamplesEveryRun) {
  std::vector<int16_t> runs[2];
  for (auto& run : runs) {
    // Each run starts again from a clean machine, so the data directory and the tap have to be set
    // anew; the driver file is still in the folder.
    StartCleanMachine();
    SetDataDirectory(dir_);
    tapped.clear();
    AddSoundTap(Capture);
    StartMusic();
    // Mixed waits, 280 ms of delays and then a retrace, bring the clock forward in uneven steps
    // before the common end at 400 ms.
    for (int i = 0; i < 40; ++i) DelayMs(7);
    WaitVerticalRetrace();
    LetClockRunTo(400'000'000);
    run = tapped;
  }
  EXPECT_EQ(runs[0].size(), 2u * 19200);
  EXPECT_EQ(runs[0], runs[1]);
}

// The intro's own module, heard through waits of two different rhythms (so
// the stream is mixed in blocks of other sizes): the same samples.
TEST_F(SoundKitTest, TheMusicDoesNotDependOnTheSizesTheDevicePulls) {
  std::vector<int16_t> runs[2];
  // The first step makes blocks of 684 or 685 frames, the second mostly 144.
  const int64_t step_ns[2] = {14'268'183, 3'000'001};
  for (int run = 0; run < 2; ++run) {
    StartCleanMachine();
    SetDataDirectory(CW_DATA_DIR);
    tapped.clear();
    AddSoundTap(Capture);
    ASSERT_EQ(LoadDriver(), 0);
    DataFile file = DataFile::Open("veck.gdm");
    uint16_t flags = 1;
    ASSERT_EQ(KitLoadModule(file, 0, flags, header_), 0);
    KitOpenChannels(32, 0);
    KitPlayMusic();
    for (int64_t ns = 0; ns < 20'000'000'000; ns += step_ns[run]) LetClockRunTo(ns);
    // Neither step divides 20 s evenly, so this last move brings both runs to the same end.
    LetClockRunTo(20'000'000'000);
    runs[run] = tapped;
  }
  ASSERT_EQ(runs[0].size(), 2u * 48000 * 20);
  EXPECT_FALSE(AllSilent(runs[0], 0, runs[0].size()));
  int differing = 0;
  // Counting the differences keeps a failure to one number instead of a dump of 1,920,000 samples.
  for (std::size_t i = 0; i < runs[0].size(); ++i) differing += runs[0][i] != runs[1][i];
  EXPECT_EQ(differing, 0);
}

TEST_F(SoundKitTest, NoChannelsOpenedPlaysSilence) {
  AddSoundTap(Capture);
  StartMusic(0);
  LetClockRunTo(200'000'000);
  EXPECT_EQ(tapped.size(), 2u * 9600);
  EXPECT_TRUE(AllSilent(tapped, 0, tapped.size()));
}

TEST_F(SoundKitTest, WavHoldsTheWholeStream) {
  const std::string wav = dir_ + "/out.wav";
  // The output starts at clock 0, before there is a driver, so the 100 ms ahead of the music must
  // appear in the file as silence.
  const std::unique_ptr<Output> output = MakeWavOutput(wav);
  std::string error;
  ASSERT_TRUE(StartFedOutput(*output, error)) << error;
  AddSoundTap(Capture);
  LetClockRunTo(100'000'000);
  StartMusic();
  LetClockRunTo(300'000'000);
  KitReleaseDriver();
  // Extends the stream from the release at 300 ms to 450 ms, which gives the 21600 frames expected
  // below.
  FinishSoundStream(450'000'000);
  ASSERT_TRUE(FinishFedOutput(*output, true));

  const std::string bytes = ReadWholeFile(wav);
  const uint32_t frames = 21600;
  ASSERT_EQ(bytes.size(), 44u + 4 * frames);
  // Reads n bytes, lowest first. The cast to uint8_t keeps bytes of 0x80 and above from being
  // sign-extended into the higher bits.
  auto le = [&](int at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return v;
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own field and the tag before it, 8 of the 44 header bytes.
  EXPECT_EQ(le(4, 4), 36 + 4 * frames);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(20, 2), 1u);
  EXPECT_EQ(le(22, 2), 2u);
  EXPECT_EQ(le(24, 4), 48000u);
  EXPECT_EQ(le(34, 2), 16u);
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(le(40, 4), 4 * frames);
  // The file and the tap saw the same stream: silence, music, silence.
  ASSERT_EQ(tapped.size(), 2u * frames);
  for (std::size_t i = 0; i < tapped.size(); ++i) {
    ASSERT_EQ(static_cast<int16_t>(le(44 + 2 * static_cast<int>(i), 2)), tapped[i]) << i;
  }
  // The music spans 100 ms to 300 ms, frames 4800 to 14400.
  EXPECT_TRUE(AllSilent(tapped, 0, 2 * 4800));
  EXPECT_FALSE(AllSilent(tapped, 2 * 4800, 2 * 14400));
  EXPECT_TRUE(AllSilent(tapped, 2 * 14400, tapped.size()));
}

// SDL's device pulls the stream on its own thread.
TEST_F(SoundKitTest, WindowDeviceFeedsTheWav) {
  const char* old_driver = std::getenv("SDL_AUDIODRIVER");
  // The text is copied before setenv, which may invalidate the pointer from getenv; afterwards the
  // pointer only tells whether the variable was set.
  const std::string saved = old_driver ? old_driver : "";
  // This has to be in place before StartMusic loads the driver, which opens the device.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Host window;
  window.open_sound = OpenSdlAudio;
  window.close_sound = CloseSdlAudio;
  InstallHost(window);
  const std::string wav = dir_ + "/window.wav";
  const std::unique_ptr<Output> output = MakeWavOutput(wav);
  std::string error;
  ASSERT_TRUE(StartFedOutput(*output, error)) << error;
  LetClockRunTo(50'000'000);
  StartMusic();
  // Wait until the device's thread has mixed a good stretch of music.
  const int64_t started = SoundFramesWritten();
  // This waits in real time, since the device's thread advances the stream while the test leaves
  // the clock alone. It asks for 9600 frames, 200 ms of sound, and gives up after about 10 s.
  for (int tries = 0; tries < 1000 && SoundFramesWritten() < started + 9600; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  KitReleaseDriver();
  FinishSoundStream(5'000'000'000);
  EXPECT_TRUE(FinishFedOutput(*output, true));
  InstallHost(Host{});
  // A variable that was unset is removed again rather than left empty, so later tests see the
  // environment as it was.
  if (old_driver) {
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }

  const std::string bytes = ReadWholeFile(wav);
  // Silence up to the device's start, the callback's music, then silence
  // up to the end time.
  ASSERT_EQ(bytes.size(), 44u + 4 * 240000);
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, bytes.size() - 44);
  EXPECT_TRUE(AllSilent(samples, 0, 2 * 2400));
  // Where the music ends depends on the thread's timing, so only some sound after the first 2400
  // frames, 50 ms, is required.
  EXPECT_FALSE(AllSilent(samples, 2 * 2400, samples.size()));
}
}  // namespace
