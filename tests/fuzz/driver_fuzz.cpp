// libFuzzer target: the sound kit's driver file reader on any file, with
// the settings the prompts offer. The code is one of the kit's; a file too
// short for the identification is 11, a wrong identification 10; the
// driver counts as loaded, with the sound output open, exactly when the
// code is 0; the settings stay as chosen; the reader never stops the
// program.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sound_kit.h"
#include "platform/sound_stream.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
struct Settings {
  uint16_t port;
  uint8_t irq;
  uint8_t dma;
};
// The prompts' first choices, their last ones, and one that no device in
// the shipped driver file answers on.
const Settings kSettings[] = {{0x220, 5, 1}, {0x250, 10, 5}, {0x2A0, 9, 0}};

bool IsKitCode(uint16_t code) {
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 8:
    case 9:
    case 10:
    case 11: return true;
    default: return false;
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::MakeDirectory("driver-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartMachine();
  fuzz::WriteFile("sb16.dat", data, size);
  for (const Settings& chosen : kSettings) {
    Settings settings = chosen;
    uint16_t code = 0;
    try {
      code = KitLoadDriver("sb16.dat", 0, 45, 41096, settings.port, settings.irq, settings.dma);
    } catch (const ProgramEnd&) {
      fuzz::Check(false, "the driver reader never stops the program");
    }
    fuzz::Check(IsKitCode(code), "the code is one of the kit's");
    if (size < kKitDriverIdBytes) {
      fuzz::Check(code == 11, "a file shorter than the identification is 11");
    } else if (size <= 64 * 1024 && std::memcmp(data, kKitDriverId, kKitDriverIdBytes) != 0) {
      fuzz::Check(code == 10, "a wrong identification is 10");
    }
    fuzz::Check(KitDriverLoaded() == (code == 0), "loaded exactly on code 0");
    fuzz::Check(SoundOutputOpen() == (code == 0), "the output is open exactly on code 0");
    fuzz::Check(
        settings.port == chosen.port && settings.irq == chosen.irq && settings.dma == chosen.dma,
        "the device is set to what was chosen");
    KitReleaseDriver();
    KitReleaseDriver();
    fuzz::Check(!KitDriverLoaded() && !SoundOutputOpen(), "the release shuts it down");
  }
  return 0;
}
