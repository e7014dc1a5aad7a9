// Starting the music after the prompts, stopping it after the last scene,
// and the messages of the sound kit's failures.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/pstring.h"
#include "platform/sound_kit.h"

extern bool SoundEnabled;
extern KitModuleHeader ModuleHeader;
extern uint16_t ModuleLoadFlags;
extern uint16_t UsedChannelCount;

// The prompts, then (with a device chosen) the driver, the module and the
// music. Every failure ends the program with its message.
void SetUpSound();
void ShutDownSound();
// Text mode, the message on the second row, exit code 0.
[[noreturn]] void ShowFatalError(const PString& message);

// The channel bytes at offsets 82..113 that are not 255.
uint16_t CountUsedChannels(const KitModuleHeader& header);

// The message for a failure code, or nothing when the code lets the
// start-up go on.
std::optional<PString> DriverFailureMessage(uint16_t code);
std::optional<PString> ModuleFailureMessage(uint16_t code);

struct FailureMessage {
  uint16_t code;
  const char* text;
};
extern const FailureMessage kDriverFailures[10];
extern const FailureMessage kModuleFailures[6];

void ResetMusic();
