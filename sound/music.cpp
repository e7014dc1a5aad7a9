// The music's start-up after the prompts and its shut-down at the end.
#include "sound/music.h"

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "sound/prompts.h"

// Takes the program from the prompts to playing music and back again. SetUpSound stores the
// answers in SoundSettings, loads the driver and then the module, and opens as many channels as
// the loaded header uses before it starts playing. SoundEnabled records whether a device was
// chosen, and ShutDownSound relies on it to decide whether there is anything to stop.
bool SoundEnabled = false;
KitModuleHeader ModuleHeader{};
uint16_t ModuleLoadFlags = 0;
uint16_t UsedChannelCount = 0;

namespace {
// What the driver is asked for: mixing at 45 kHz (the kit mixes at its
// output's 48 kHz), and 41096 bytes for its mixing buffers.
constexpr uint16_t kMixingRateKhz = 45;
constexpr uint16_t kMixingBufferBytes = 41096;
constexpr int kChannelMapStart = 82;
constexpr int kChannelMapEnd = 113;

// N is deduced from the array, so one search serves both tables despite their different sizes.
template <std::size_t N>
std::optional<PString> FindMessage(const FailureMessage (&table)[N], uint16_t code) {
  for (const FailureMessage& entry : table) {
    if (entry.code == code) return PString(entry.text);
  }
  return std::nullopt;
}
}  // namespace

// A code without an entry, such as 0, yields nothing, and SetUpSound carries on.
std::optional<PString> DriverFailureMessage(uint16_t code) {
  return FindMessage(kDriverFailures, code);
}

std::optional<PString> ModuleFailureMessage(uint16_t code) {
  return FindMessage(kModuleFailures, code);
}

// Used channels need not be adjacent. The range covers 32 bytes, so the count is at most 32 and
// survives the cast to uint8_t in SetUpSound.
uint16_t CountUsedChannels(const KitModuleHeader& header) {
  uint16_t count = 0;
  for (int i = kChannelMapStart; i <= kChannelMapEnd; ++i) {
    if (header.bytes[i] != 255) ++count;
  }
  return count;
}

// Callers depend on this not returning: SetUpSound has no other exit after a failure.
void ShowFatalError(const PString& message) {
  SetTextMode();
  WriteTextLine();
  WriteTextLine(message);
  EndProgram(0);
}

void SetUpSound() {
  SetTextMode();
  SoundSettings.driver_file_name = ChooseSoundDevice();
  // Port, IRQ and DMA are asked for even when no driver was chosen; the check comes after all four
  // prompts.
  SoundSettings.port = ChoosePort();
  SoundSettings.irq = ChooseIrq();
  SoundSettings.dma_channel = ChooseDma();
  if (SoundSettings.driver_file_name.empty()) {
    SoundEnabled = false;
    return;
  }
  SoundEnabled = true;

  const uint16_t driver_code =
      KitLoadDriver(SoundSettings.driver_file_name, 0, kMixingRateKhz, kMixingBufferBytes,
                    SoundSettings.port, SoundSettings.irq, SoundSettings.dma_channel);
  // A failed load ends the program here, before the release handler is registered.
  if (auto message = DriverFailureMessage(driver_code)) ShowFatalError(*message);
  // From here on the driver is released however the program ends.
  AddExitHandler(KitReleaseDriver);

  DataFile module_file = DataFile::TryOpen("veck.gdm");
  if (!module_file.IsOpen()) ShowFatalError("Could not find module.");
  ModuleLoadFlags = 1;
  const uint16_t module_code = KitLoadModule(module_file, 0, ModuleLoadFlags, ModuleHeader);
  if (auto message = ModuleFailureMessage(module_code)) ShowFatalError(*message);
  module_file.Close();

  // The count is only meaningful once KitLoadModule has filled ModuleHeader.
  UsedChannelCount = CountUsedChannels(ModuleHeader);
  KitOpenChannels(static_cast<uint8_t>(UsedChannelCount), 0);
  KitPlayMusic();
}

// Undoes the start-up in reverse: playing, channels, module, driver. Without a chosen device it
// returns before touching the kit.
void ShutDownSound() {
  if (!SoundEnabled) return;
  KitStopMusic();
  KitCloseChannels();
  KitFreeModule();
  KitReleaseDriver();
}

void ResetMusic() {
  SoundEnabled = false;
  ModuleHeader = KitModuleHeader{};
  ModuleLoadFlags = 0;
  UsedChannelCount = 0;
}
