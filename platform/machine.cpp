// Puts every part of the machine back, the parts that use others first.
#include "platform/machine.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/sound_kit.h"
#include "platform/sound_stream.h"
#include "platform/vga.h"

void ResetMachine() {
  // The kit closes the sound output, which may still be the host's device.
  ResetSoundKit();
  ResetSoundStream();
  InstallHost(Host{});
  ResetClock();
  ResetKeyboard();
  ResetConsole();
  ResetVga();
  ResetRuntime();
}

void RestartMachine() {
  RestartSoundKit();
  RestartSoundStream();
  InstallHost(Host{});
  ResetClock();
  ResetKeyboard();
  ResetConsole();
  ResetVga();
  RestartRuntime();
}
