// libFuzzer target: the sound kit's module loader on the bytes of a file,
// then the channels opened and a few thousand frames mixed. The code is one
// of the kit's (a file that does not start with the GDM identification is
// 3); on code 0 the header record holds the file's header after the kit's
// own byte and the music plays; on any other nothing is loaded; nothing
// stops the program or escapes as an exception.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/sound_kit.h"
#include "platform/sound_stream.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
constexpr int kMixedFrames = 4096;

bool IsKitCode(uint16_t code) { return code == 0 || code == 1 || (code >= 3 && code <= 5); }

// What the intro counts: the channel bytes at 82..113 of the record that
// are not 255.
uint8_t UsedChannels(const KitModuleHeader& header) {
  uint8_t used = 0;
  for (int i = 82; i <= 113; ++i) used += header.bytes[i] != 255;
  return used;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::MakeDirectory("module-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartMachine();
  fuzz::WriteFile("veck.gdm", data, size);
  fuzz::Check(OpenSoundOutput(ClockNowNs()), "the headless sound output opens");
  try {
    DataFile file = DataFile::TryOpen("veck.gdm");
    fuzz::Check(file.IsOpen(), "the module file opens");
    uint16_t flags = 1;
    KitModuleHeader header;
    std::memset(header.bytes, 0xEE, sizeof header.bytes);
    const uint16_t code = KitLoadModule(file, 0, flags, header);
    file.Close();
    fuzz::Check(IsKitCode(code), "the code is one of the kit's");
    if (size < 4 || std::memcmp(data, "GDM\xFE", 4) != 0) {
      fuzz::Check(code == 3, "a file without the GDM identification is 3");
    }
    const uint8_t used = code == 0 ? UsedChannels(header) : 0;
    if (code == 0) {
      fuzz::Check(size >= 157, "a loaded module has a whole header");
      fuzz::Check(header.bytes[0] == 1, "the kit's byte says loaded");
      fuzz::Check(std::memcmp(header.bytes + 1, data, 157) == 0, "the record holds the header");
    }
    // The rest of the start-up as the intro does it, whatever the code.
    const uint16_t opened = KitOpenChannels(used, 0);
    fuzz::Check(opened == used, "the channels asked for are opened");
    KitPlayMusic();
    fuzz::Check(KitMusicPlaying() == (code == 0), "the music plays exactly on code 0");
    std::vector<int16_t> frames(2 * kMixedFrames);
    const int64_t written = SoundFramesWritten();
    MixSoundFrames(frames.data(), kMixedFrames);
    fuzz::Check(SoundFramesWritten() == written + kMixedFrames, "every frame is mixed");
    KitStopMusic();
    KitCloseChannels();
    KitFreeModule();
    fuzz::Check(!KitMusicPlaying(), "the music stops");
  } catch (const ProgramEnd&) {
    fuzz::Check(false, "the module loader never stops the program");
  } catch (...) {
    fuzz::Check(false, "no exception leaves the kit");
  }
  return 0;
}
