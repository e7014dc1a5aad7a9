// The music's start-up and shut-down: the message tables, the channel count,
// and SetUpSound's road through the kit with every failure on it.
#include "sound/music.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/sound_kit.h"
#include "platform/sound_stream.h"
#include "platform/vga.h"
#include "sound/menu.h"
#include "sound/prompts.h"
#include "tests/sound_fixtures.h"
#include "tests/test_support.h"

namespace {
// Reads one row of the text screen. Rows count from 1 and take 160 bytes each, a character byte
// and then its attribute byte for each of 80 columns, so row 2 begins at byte 160. Only trailing
// blanks go: an untouched row gives "", while leading spaces stay and let a test check the column.
std::string RowText(int row) {
  std::string text;
  for (int column = 0; column < 80; ++column)
    text += static_cast<char>(TextScreen[160 * (row - 1) + 2 * column]);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(MessageTables, EveryCodeFrom0To20) {
  // The codes left out of a table, here 0, 4, 5 and 13 to 20, must give no message at all, not an
  // empty one.
  const std::map<int, std::string> driver = {
      {1, "Wrong port selected (?) <g>..."},   {2, "IRQ error.fix it..."},
      {3, "DMA-channel doesn't respond."},     {6, "Sound device does not respond"},
      {7, "Memory control blocks destroyed"},  {8, "Insufficient memory for mixing buffers"},
      {9, "Insufficient memory for MSE file"}, {10, "MSE has invalid identification string"},
      {11, "MSE disk read failure"},           {12, "MVSOUND.SYS not loaded"},
  };
  // A hex escape takes in every hex digit that follows it. Here r and n come next, which are none,
  // so each escape ends after two digits and makes one byte.
  const std::map<int, std::string> module = {
      {1, "Module is corrupt"},         {2, "Could not autodetect module type (N/A)"},
      {3, "Bad file format ID string"}, {4, "Varf\x94r ska alltid minnet kr\x86ngla?"},
      {5, "Can not unpack samples"},    {6, "AdLib instruments not supported"},
  };
  for (int code = 0; code <= 20; ++code) {
    SCOPED_TRACE(code);
    const auto d = DriverFailureMessage(static_cast<uint16_t>(code));
    // An assertion, so that a mismatch stops the test before an empty optional is read or at()
    // throws for a missing code.
    ASSERT_EQ(d.has_value(), driver.count(code) == 1);
    if (d) {
      EXPECT_EQ(*d, driver.at(code));
    }
    const auto m = ModuleFailureMessage(static_cast<uint16_t>(code));
    ASSERT_EQ(m.has_value(), module.count(code) == 1);
    if (m) {
      EXPECT_EQ(*m, module.at(code));
    }
  }
  EXPECT_FALSE(DriverFailureMessage(0xFFFF).has_value());
  // Code page 437: one byte each for the two Swedish letters.
  EXPECT_EQ(ModuleFailureMessage(4)->size(), 33u);
}

TEST(UsedChannels, CountsTheBytesAt82To113ThatAreNot255) {
  struct Case {
    const char* what;
    int used;             // channels 0..used-1 in use
    bool neighbours_set;  // bytes 81 and 114 not 255
    uint16_t count;
  };
  // The neighbours hold values that would count if they lay in the range, so a range one byte too
  // long at either end gives 6 instead of 5 in the third case.
  for (const Case& c : {Case{"none", 0, false, 0}, Case{"none, neighbours set", 0, true, 0},
                        Case{"some", 5, true, 5}, Case{"all", 32, false, 32}}) {
    SCOPED_TRACE(c.what);
    // A zeroed byte counts as a channel in use, so the loop writes all 32 entries, the unused ones
    // as 255.
    KitModuleHeader header{};
    // With 5 used, bytes 82 to 86 become 0 to 4 and bytes 87 to 113 become 255. The values run
    // from 0 to 16 and start over, which shows that 0 counts like the others.
    for (int i = 0; i < 32; ++i)
      header.bytes[82 + i] = i < c.used ? static_cast<uint8_t>(i % 17) : 255;
    header.bytes[81] = c.neighbours_set ? 0 : 255;
    header.bytes[114] = c.neighbours_set ? 6 : 255;
    EXPECT_EQ(CountUsedChannels(header), c.count);
  }
}

// Each test starts with a good driver and a good module in a folder of its own and spoils only
// what it needs. The keys are posted before SetUpSound is called, since nothing can press them
// while it runs.
class SetUpSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCleanMachine();
    InitTextConsole();
    dir_ = MakeTempDir("music");
    SetDataDirectory(dir_);
    WriteWholeFile(dir_ + "/sb16.dat", DriverBytes({}));
    WriteWholeFile(dir_ + "/veck.gdm", BuildGdm());
  }
  void TearDown() override { ResetMachine(); }
  void Keys(const std::vector<KeyPress>& keys) {
    for (const KeyPress& key : keys) PostKeyPress(key);
  }
  // SetUpSound must end the program; returns its exit code.
  int SetUpSoundEnds() {
    // The end of the program arrives as a ProgramEnd exception, so the test can go on and look at
    // the screen and the driver afterwards.
    try {
      SetUpSound();
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    // FAIL() returns without a value and would not compile in a function that returns int. The -1
    // also fails the caller's check for exit code 0.
    ADD_FAILURE() << "SetUpSound returned";
    return -1;
  }

  std::string dir_;
};

// An ordinary key carries its code first; an arrow key has 0 there and its scan code second.
const KeyPress kEnter{13, 0};
const KeyPress kDown{0, 80};
const KeyPress kUp{0, 72};

// With both files gone, an attempt to load either would end the program, and the uncaught
// ProgramEnd would fail the test.
TEST_F(SetUpSoundTest, NoSoundTouchesNothing) {
  std::filesystem::remove(dir_ + "/veck.gdm");
  std::filesystem::remove(dir_ + "/sb16.dat");
  // Each Enter closes one of the four prompts: Down picks no sound, Down picks port 0x220, Up
  // picks IRQ 10, and the last Enter takes DMA 1 as offered.
  Keys({kDown, kEnter, kDown, kEnter, kUp, kEnter, kEnter});
  SetUpSound();
  EXPECT_FALSE(SoundEnabled);
  EXPECT_FALSE(KitDriverLoaded());
  EXPECT_FALSE(SoundOutputOpen());
  // The later prompts were still shown, and their answers kept.
  EXPECT_EQ(SoundSettings.driver_file_name, "");
  EXPECT_EQ(SoundSettings.port, 0x220);
  EXPECT_EQ(SoundSettings.irq, 10);
  EXPECT_EQ(SoundSettings.dma_channel, 1);
  EXPECT_EQ(RowText(7), std::string(27, ' ') + "  Please choose a DMA :");
  // Shutting down must also work when no driver was ever loaded.
  ShutDownSound();
  RunExitHandlers();
  EXPECT_FALSE(KitDriverLoaded());
}

TEST_F(SetUpSoundTest, SoundBlasterPlaysUntilShutDown) {
  // Enter takes the first sound choice, two Downs reach port 0x230, Up gives IRQ 10 and the last
  // Up gives DMA 5.
  Keys({kEnter, kDown, kDown, kEnter, kUp, kEnter, kUp, kEnter});
  SetUpSound();
  EXPECT_TRUE(SoundEnabled);
  EXPECT_EQ(SoundSettings.driver_file_name, "sb16.dat");
  EXPECT_EQ(SoundSettings.port, 0x230);
  EXPECT_EQ(SoundSettings.irq, 10);
  EXPECT_EQ(SoundSettings.dma_channel, 5);
  EXPECT_EQ(ModuleLoadFlags, 1);
  EXPECT_EQ(UsedChannelCount, 4);
  EXPECT_TRUE(KitMusicPlaying());
  // The module file is closed again: it can be removed and nothing misses it.
  std::filesystem::remove(dir_ + "/veck.gdm");
  // Time passes with the module file already gone, before the shut-down.
  DelayMs(200);
  ShutDownSound();
  EXPECT_FALSE(KitMusicPlaying());
  EXPECT_FALSE(KitDriverLoaded());
  // The exit handler finds nothing left to release.
  RunExitHandlers();
  EXPECT_FALSE(KitDriverLoaded());
}

TEST_F(SetUpSoundTest, FailuresShowTheirMessageOnTheSecondRow) {
  struct Case {
    const char* what;
    std::string driver;  // "" removes the file
    std::string module;  // "" removes the file, kFolder puts a folder there
    std::string message;
    // False where the driver itself fails; true where the module fails later, with the driver
    // already in place.
    bool driver_was_loaded;
  };
  DriverFixture wrong_id;
  wrong_id.id[0] = 'c';
  // This driver answers at 0x240 only, which is not the port that a plain Enter accepts.
  DriverFixture deaf;
  deaf.ports = {0x240};
  GdmFixture packed;
  packed.sample_flags = 0x11;
  // With the patterns at the end of the file, dropping its last byte cuts into the last pattern
  // and into nothing else.
  GdmFixture patterns_last;
  patterns_last.patterns = 2;
  patterns_last.patterns_last = true;
  const std::string ending = BuildGdm(patterns_last);
  // A marker compared by value, not module contents; it has to be tested before the branch that
  // writes the string to a file.
  const std::string kFolder = "(folder)";
  const std::string good_driver = DriverBytes({});
  const std::string good_module = BuildGdm();
  // Each case breaks one file and keeps the other good, so the message can come from one cause
  // only. The wrong identification replaces the first four bytes of a good module and keeps the
  // rest.
  const std::vector<Case> cases = {
      {"wrong driver identification", DriverBytes(wrong_id), good_module,
       "MSE has invalid identification string", false},
      {"missing driver", "", good_module, "MSE disk read failure", false},
      {"port not answered", DriverBytes(deaf), good_module, "Wrong port selected (?) <g>...",
       false},
      {"missing module", good_driver, "", "Could not find module.", true},
      {"module name a folder", good_driver, kFolder, "Could not find module.", true},
      {"wrong module identification", good_driver, "GDX\xFE" + good_module.substr(4),
       "Bad file format ID string", true},
      {"truncated module", good_driver, good_module.substr(0, 230), "Module is corrupt", true},
      {"the last pattern cut at the end", good_driver, ending.substr(0, ending.size() - 1),
       "Module is corrupt", true},
      {"packed samples", good_driver, BuildGdm(packed), "Can not unpack samples", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, not for each case, so what the last case left behind is
    // reset here before the data folder is set again.
    ResetSoundKit();
    ResetKeyboard();
    ResetMusic();
    ResetRuntime();
    SetDataDirectory(dir_);
    // Both names are cleared first: a folder left at veck.gdm by an earlier case would keep the
    // next module from being written there. Removing a name that does not exist is no error.
    std::filesystem::remove(dir_ + "/sb16.dat");
    std::filesystem::remove(dir_ + "/veck.gdm");
    if (!c.driver.empty()) WriteWholeFile(dir_ + "/sb16.dat", c.driver);
    if (c.module == kFolder) {
      std::filesystem::create_directory(dir_ + "/veck.gdm");
    } else if (!c.module.empty()) {
      WriteWholeFile(dir_ + "/veck.gdm", c.module);
    }
    Keys({kEnter, kEnter, kEnter, kEnter});
    EXPECT_EQ(SetUpSoundEnds(), 0);
    EXPECT_TRUE(SoundEnabled);
    EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kText);
    // Rows 1 and 3 must be blank, so the message stands alone and earlier prompts are gone.
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(RowText(2), c.message);
    EXPECT_EQ(RowText(3), "");
    // The attribute byte of the first cell in row 2: 15 is bright white on black.
    EXPECT_EQ(TextScreen[160 + 1], 15);
    EXPECT_EQ(KitDriverLoaded(), c.driver_was_loaded);
    // The exit handler, registered once the driver loaded, releases it.
    RunExitHandlers();
    EXPECT_FALSE(KitDriverLoaded());
  }
}

// The message must be readable even when the failure comes in graphics mode, so text mode has to
// be back before it is written.
TEST_F(SetUpSoundTest, FatalErrorFromGraphicsMode) {
  SetGraphicsMode();
  try {
    ShowFatalError("Module is corrupt");
    FAIL() << "ShowFatalError returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kText);
  EXPECT_EQ(RowText(2), "Module is corrupt");
  // The cursor waits on the row below the message.
  EXPECT_EQ(CursorRow(), 3);
}
}  // namespace
