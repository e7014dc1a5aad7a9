// The four sound set-up prompts and the settings they fill.
#pragma once
#include <cstdint>

#include "platform/pstring.h"

struct SoundSettingsRecord {
  PString driver_file_name;  // empty: no sound
  uint8_t dma_channel = 0;
  uint8_t irq = 0;
  uint16_t port = 0;
};
extern SoundSettingsRecord SoundSettings;

// The set-up asks these four in turn, every one until Enter answers it.
constexpr int kSetUpPromptCount = 4;
PString ChooseSoundDevice();
uint16_t ChoosePort();
uint8_t ChooseIrq();
uint8_t ChooseDma();

// One prompt's texts and what each item stands for.
struct PromptTable {
  const char* title;
  int item_count;
  const char* items[5];
  uint16_t results[5];
};
extern const PromptTable kPortPrompt;
extern const PromptTable kIrqPrompt;
extern const PromptTable kDmaPrompt;
// The device prompt's items give driver file names instead of numbers.
extern const char kDevicePromptTitle[];
extern const char* const kDevicePromptItems[2];
extern const char* const kDevicePromptResults[2];

void ResetPrompts();
