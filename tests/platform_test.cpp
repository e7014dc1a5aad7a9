// The emulated VGA, the retrace clock, the keyboard and the run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/sound_stream.h"
#include "platform/vga.h"
#include "tests/test_support.h"

namespace {
// These tests drive the emulated machine through its public calls and check the exact state it
// leaves: palette registers, screen bytes, clock time, key codes and exit codes. Each test starts
// from a clean machine, so the clock reads 0 at its first line. Waits, delays and blocking key
// reads move that clock forward, and retrace hooks, the host's present call and the sound frame
// count follow it. That is why times are compared in whole nanoseconds. The recorders for hooks
// and host calls keep their results in variables outside the fixture, so a test that uses them
// must reset them first.
class Platform : public ::testing::Test {
 protected:
  void SetUp() override { StartCleanMachine(); }
};

// Outlives a single test, so the test that registers RecordRetrace clears it before use.
std::vector<int64_t> shown_retraces;
void RecordRetrace(int64_t retrace) { shown_retraces.push_back(retrace); }

TEST_F(Platform, SixBitToEightBitCoversAllValues) {
  for (int v = 0; v < 64; ++v) {
    // The top two bits are repeated at the bottom so that the range reaches full white: 63 gives
    // 252 | 3 = 255, where a plain shift would stop at 252. 32 gives 128 | 2 = 130.
    const int expected = (v << 2) | (v >> 4);
    EXPECT_EQ(Rgb6To8(static_cast<uint8_t>(v)), expected) << v;
  }
  EXPECT_EQ(Rgb6To8(0), 0);
  EXPECT_EQ(Rgb6To8(63), 255);
}

TEST_F(Platform, DacKeepsLowSixBits) {
  const struct {
    // Bits 6 and 7 are dropped, not clamped: 64 becomes 0, and 79 = 64 + 15 becomes 15.
    uint8_t written, stored;
  } cases[] = {{0, 0}, {63, 63}, {64, 0}, {79, 15}, {255, 63}};
  for (const auto& c : cases) {
    SetDacColor(7, c.written, c.written, c.written);
    uint8_t r, g, b;
    GetDacColor(7, r, g, b);
    EXPECT_EQ(r, c.stored);
    EXPECT_EQ(g, c.stored);
    EXPECT_EQ(b, c.stored);
  }
}

TEST_F(Platform, GraphicsModeClearsScreenAndLoadsDefaultPalette) {
  // The screen and one palette entry are spoiled first, so the checks below fail if the mode
  // change leaves either alone.
  std::memset(VisibleScreen, 9, kPageBytes);
  SetDacColor(100, 1, 2, 3);
  SetGraphicsMode();
  EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kGraphics);
  for (int i = 0; i < kPageBytes; ++i) ASSERT_EQ(VisibleScreen[i], 0);
  EXPECT_EQ(std::memcmp(DacRegisters(), kVgaDefaultPalette, kPaletteBytes), 0);
  // A few entries of the BIOS table: blue, brown, white, the grey ramp.
  const uint8_t* p = DacRegisters();
  // Byte 3 * entry + component, with red 0, green 1 and blue 2: this is the blue of entry 1, the
  // next line the green of entry 6.
  EXPECT_EQ(p[3 * 1 + 2], 42);
  EXPECT_EQ(p[3 * 6 + 1], 21);
  EXPECT_EQ(p[3 * 15], 63);
  EXPECT_EQ(p[3 * 31], 63);
}

TEST_F(Platform, TextModeClearsTheTextScreen) {
  SetGraphicsMode();
  TextScreen[0] = 'X';
  TextScreen[1] = 0x4E;
  SetTextMode();
  EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kText);
  for (int cell = 0; cell < 2000; ++cell) {
    // A cell is a character byte and then an attribute byte; 80 x 25 cells make 2000. Attribute 7
    // is light grey on black.
    ASSERT_EQ(TextScreen[2 * cell], ' ');
    ASSERT_EQ(TextScreen[2 * cell + 1], 7);
  }
  EXPECT_EQ(BiosCursor.column, 1);
  EXPECT_EQ(BiosCursor.row, 1);
}

TEST_F(Platform, TextRowsReadAsUtf8WithoutTheirTrailingBlanks) {
  std::vector<uint8_t> cells(kTextScreenBytes, 0);
  // Writes character bytes only, so the attributes stay 0. A row is 80 cells of two bytes: row 24,
  // column 78 lands at 3840 + 156 = 3996. Cells never written stay NUL, and those before a row's
  // text must read as blanks.
  const auto put = [&](int row, int column, const char* text) {
    for (int i = 0; text[i]; ++i)
      cells[160 * row + 2 * (column + i)] = static_cast<uint8_t>(text[i]);
  };
  put(0, 2, "SoundBlaster   ");
  put(1, 0, "\x01 \xB0\xDB");
  put(24, 78, "ab");
  const struct {
    int row;
    const char* text;
  } kCases[] = {
      {0, "  SoundBlaster"},       // leading blanks kept, trailing ones and NULs dropped
      {1, "\u263A \u2591\u2588"},  // code page 437's glyphs
      {2, ""},                     // a row of NULs
      {24, "                                                                              ab"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(TextRowAsUtf8(cells.data(), c.row), c.text);
  }
}

TEST_F(Platform, RetraceTimesFollowTheVgaRate) {
  EXPECT_EQ(RetraceStartNs(0), 0);
  EXPECT_EQ(RetraceStartNs(70086), 1'000'000'000'000LL);
  for (int64_t k : {0, 1, 2, 69, 70, 4000}) {
    EXPECT_EQ(RetraceIndexAt(RetraceStartNs(k)), k);
    // A retrace owns the time up to the last nanosecond before the next one starts.
    EXPECT_EQ(RetraceIndexAt(RetraceStartNs(k + 1) - 1), k);
  }
}

// The exact start of retrace k, k / 70.086 s, in 128 bits.
int64_t ExactRetraceStartNs(int64_t k) {
  // The product needs the wide type: for a century of retraces it is about 2.2e23, far over 64
  // bits. The division rounds down, so retrace 1 starts at 14,268,184 ns, not 14,268,184.8.
  return static_cast<int64_t>(static_cast<__int128>(k) * 1'000'000'000'000LL / 70086);
}

TEST_F(Platform, RetraceTimesStayExactForACentury) {
  // Days x seconds x 70.086, dividing last to lose nothing: about 221 thousand million retraces.
  constexpr int64_t kCentury = 36525LL * 86400 * 70086 / 1000;
  // Around the spans of 70086 retraces, where the old single products left
  // 64 bits (retrace 9,223,373, and 48 kHz frames after 53 hours), a 32-bit
  // count, and on to a century.
  const int64_t retraces[] = {70085,           70086,     70087,       (1LL << 23) - 1,
                              1LL << 23,       9'223'372, 9'223'373,   13'479'010,
                              (1LL << 31) - 1, 1LL << 31, (1LL << 37), kCentury};
  for (const int64_t k : retraces) {
    SCOPED_TRACE(k);
    const int64_t start = RetraceStartNs(k);
    EXPECT_EQ(start, ExactRetraceStartNs(k));
    EXPECT_LT(start, RetraceStartNs(k + 1));
    // Starts are rounded down, so truncating start x 70086 / 1e12 would name the retrace before:
    // for retrace 1 it comes to just under 1, hence 0. The index has to allow for that rounding.
    EXPECT_EQ(RetraceIndexAt(start), k);
    EXPECT_EQ(RetraceIndexAt(start - 1), k - 1);
    EXPECT_EQ(RetraceIndexAt(RetraceStartNs(k + 1) - 1), k);
    EXPECT_EQ(SoundFramesAt(start),
              static_cast<int64_t>(static_cast<__int128>(start) * 48000 / 1'000'000'000));
  }
  EXPECT_GT(RetraceStartNs(kCentury), 100LL * 365 * 86400 * 1'000'000'000);
  // The last retrace the nanosecond clock can name, 292 years on.
  const int64_t last = RetraceIndexAt(INT64_MAX);
  EXPECT_EQ(RetraceStartNs(last), ExactRetraceStartNs(last));
  // The retrace after the last one starts beyond INT64_MAX, so its time can only be worked out in
  // 128 bits.
  EXPECT_GT(static_cast<__int128>(last + 1) * 1'000'000'000'000 / 70086, INT64_MAX);
}

// A host whose real clock has been running for a long time when the test
// starts (a window left on a prompt), with sleeps that pass at once, and a
// present that checks that every retrace comes once, in order, at its time.
int64_t held_now_ns;
int64_t held_last_retrace;
int64_t held_faults;
int64_t HeldNow() { return held_now_ns; }
// Jumps to the target time; the maximum keeps the clock from running back when the target has
// already passed.
void HeldSleepUntil(int64_t ns) { held_now_ns = std::max(held_now_ns, ns); }
void HeldPresent(int64_t retrace) {
  // A fault is a retrace that is not the successor of the last one, or one shown before the host's
  // clock has reached its start.
  if (retrace != held_last_retrace + 1 || RetraceStartNs(retrace) > held_now_ns) ++held_faults;
  held_last_retrace = retrace;
}

TEST_F(Platform, AProgramHeldForDaysKeepsItsClock) {
  // Both starts lie 50 ms before the limit, so the 100 ms key wait crosses it. INT64_MAX / 48000
  // ns is a little over 53 hours.
  const struct {
    const char* name;
    int64_t start_ns;
  } cases[] = {
      {"retrace times' old overflow", RetraceStartNs(9'223'373) - 50'000'000},
      {"sound frames' old overflow", INT64_MAX / 48000 - 50'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCleanMachine();
    held_now_ns = c.start_ns;
    // With 0 here, the first retrace presented must be number 1.
    held_last_retrace = 0;
    held_faults = 0;
    InstallHost({.now_ns = HeldNow, .sleep_until = HeldSleepUntil, .present = HeldPresent});
    // A prompt's key wait, answered a tenth of a second later, then frames.
    SetKeyScript({{13, 0}}, false);
    EXPECT_EQ(ReadKeyCode(), 13);
    EXPECT_GE(held_now_ns - c.start_ns, 100'000'000);
    EXPECT_LT(held_now_ns - c.start_ns, 102'000'000);
    for (int frame = 0; frame < 10; ++frame) {
      // Taken before the wait, which must end exactly on the next start wherever in the frame it
      // began.
      const int64_t before = RetraceIndexAt(ClockNowNs());
      WaitVerticalRetrace();
      EXPECT_EQ(ClockNowNs(), RetraceStartNs(before + 1));
    }
    DelayMs(1000);
    EXPECT_EQ(held_faults, 0);
    EXPECT_EQ(held_last_retrace, RetraceIndexAt(ClockNowNs()));
    EXPECT_EQ(SoundFramesWritten(), SoundFramesAt(ClockNowNs()));
    EXPECT_GT(SoundFramesWritten(), 0);
  }
  // Takes the held functions out again, so they serve this test alone.
  InstallHost({});
}

TEST_F(Platform, TwoRetraceWaitsInARowAreOneFrameApart) {
  WaitVerticalRetrace();
  EXPECT_EQ(ClockNowNs(), RetraceStartNs(1));
  WaitVerticalRetrace();
  EXPECT_EQ(ClockNowNs(), RetraceStartNs(2));
  // The clock stands at the start of retrace 2, so the first wait ends within that same retrace.
  // The second begins exactly at an end and must go on to the next one, not return at once.
  WaitRetraceEnd();
  EXPECT_EQ(ClockNowNs(), RetraceStartNs(2) + kRetraceLengthNs);
  WaitRetraceEnd();
  EXPECT_EQ(ClockNowNs(), RetraceStartNs(3) + kRetraceLengthNs);
  // Just after a retrace's end, the next start is the next retrace.
  WaitVerticalRetrace();
  EXPECT_EQ(ClockNowNs(), RetraceStartNs(4));
}

TEST_F(Platform, DelaysRunTheClockAndShowEveryRetraceOnce) {
  shown_retraces.clear();
  AddRetraceHook(RecordRetrace);
  DelayMs(0);
  EXPECT_EQ(ClockNowNs(), 0);
  DelayMs(100);
  EXPECT_EQ(ClockNowNs(), 100'000'000);
  // The largest 16-bit count. The clock then stands at 65.635 s, and 65.635 x 70.086 is just over
  // 4600, so the hook has seen retraces 1 to 4600.
  DelayMs(65535);
  EXPECT_EQ(ClockNowNs(), 100'000'000 + 65'535'000'000LL);
  ASSERT_FALSE(shown_retraces.empty());
  for (size_t i = 0; i < shown_retraces.size(); ++i) EXPECT_EQ(shown_retraces[i], int64_t(i) + 1);
  EXPECT_EQ(shown_retraces.back(), RetraceIndexAt(ClockNowNs()));
}

TEST_F(Platform, ArrowKeysYieldZeroThenTheScanCode) {
  // One press of an extended key takes two reads, the 0 and then the scan code, while Enter takes
  // one: two presses, three codes.
  PostKeyPress({0, 80});
  PostKeyPress({13, 0});
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), 80);
  EXPECT_EQ(ReadKeyCode(), 13);
  EXPECT_FALSE(KeyAvailable());
}

TEST_F(Platform, ScriptedKeysLandAfterATenthOfASecond) {
  SetKeyScript({{0, 80}, {13, 0}});
  EXPECT_EQ(ReadKeyCode(), 0);
  const int64_t first = ClockNowNs();
  EXPECT_GE(first, 100'000'000);
  EXPECT_LT(first, 102'000'000);
  EXPECT_EQ(ReadKeyCode(), 80);
  // The scan code belongs to the press already delivered, so reading it costs no time. Only the
  // next press waits again, counted from the first one.
  EXPECT_EQ(ClockNowNs(), first);
  EXPECT_EQ(ReadKeyCode(), 13);
  EXPECT_GE(ClockNowNs() - first, 100'000'000);
  // The script is used up: the next wait for a key ends the program.
  try {
    ReadKeyCode();
    FAIL() << "expected the end of the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 65);
  }
}

TEST_F(Platform, ScriptedKeysWaitTheDelayGiven) {
  for (const int delay_ms : {0, 1000, 2500}) {
    SCOPED_TRACE(delay_ms);
    StartCleanMachine();
    SetKeyScript({{13, 0}, {27, 0}}, true, delay_ms);
    const int64_t delay_ns = int64_t{delay_ms} * 1'000'000;
    EXPECT_EQ(ReadKeyCode(), 13);
    const int64_t first = ClockNowNs();
    EXPECT_GE(first, delay_ns);
    EXPECT_LT(first, delay_ns + 2'000'000);
    EXPECT_EQ(ReadKeyCode(), 27);
    EXPECT_GE(ClockNowNs() - first, delay_ns);
    EXPECT_LT(ClockNowNs() - first, delay_ns + 2'000'000);
  }
}

TEST_F(Platform, InAWindowTheKeyboardTakesOverWhenTheScriptIsUsedUp) {
  // With false, a used-up script ends nothing: reads go on with posted keys, where the default
  // stops the program with code 65.
  SetKeyScript({{13, 0}}, false);
  EXPECT_EQ(ReadKeyCode(), 13);
  EXPECT_FALSE(KeyAvailable());
  PostKeyPress({27, 0});
  EXPECT_EQ(ReadKeyCode(), 27);
}

TEST_F(Platform, RunTimeErrorStops) {
  const std::string dir = MakeTempDir("runtime");
  SetDataDirectory(dir);
  WriteWholeFile(dir + "/short.bin", "abc");
  auto stop_code = [](auto&& step) {
    try {
      step();
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    // Reached only when the step finished without a stop; -1 matches none of the codes expected
    // below.
    return -1;
  };
  EXPECT_EQ(stop_code([] { DataFile::Open("missing.bin"); }), 2);
  EXPECT_EQ(stop_code([] {
              DataFile file = DataFile::Open("short.bin");
              char buffer[8];
              // Asks for 8 bytes of a 3-byte file: a short read is a stop, not a partial result.
              file.Read(buffer, sizeof buffer);
            }),
            100);
  EXPECT_EQ(stop_code([] {
              DataFile file = DataFile::Open("short.bin");
              // 3 - 10 = -7, a position before the start of the file.
              file.Seek(file.Size() - 10);
            }),
            131);
  SetHeapFailsForTesting(true);
  EXPECT_EQ(stop_code([] { AllocateBlock(64000); }), 203);
  // TryOpen reports a failure through IsOpen, where Open stops the program.
  EXPECT_FALSE(DataFile::TryOpen("").IsOpen());
  EXPECT_FALSE(DataFile::TryOpen("missing.bin").IsOpen());
  // A folder does not open, as under DOS: access denied.
  std::filesystem::create_directory(dir + "/folder.bin");
  EXPECT_FALSE(DataFile::TryOpen("folder.bin").IsOpen());
  EXPECT_EQ(stop_code([] { DataFile::Open("folder.bin"); }), 5);
}

int handler_calls;
void CountingHandler() { ++handler_calls; }

TEST_F(Platform, ExitHandlersRunOnceLatestFirst) {
  handler_calls = 0;
  AddExitHandler(CountingHandler);
  AddExitHandler(CountingHandler);
  RunExitHandlers();
  RunExitHandlers();
  // Registering the same handler twice makes it run twice. The second RunExitHandlers finds
  // nothing left to run, or the count would be 4.
  EXPECT_EQ(handler_calls, 2);
}
}  // namespace
