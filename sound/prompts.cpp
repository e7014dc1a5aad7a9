// The set-up prompts: a cleared screen, one title, the items, the menu.
#include "sound/prompts.h"

#include "platform/console.h"
#include "sound/menu.h"

SoundSettingsRecord SoundSettings;

namespace {
// Shows one prompt and returns the number of the item chosen.
uint8_t AskPrompt(const char* title, int item_count, const char* const* items) {
  ClearTextScreen();
  SetMenuTitle(1, title);
  for (int i = 0; i < item_count; ++i) SetMenuItem(i + 1, items[i]);
  return ChooseFromMenu(static_cast<uint8_t>(item_count), 1);
}

uint16_t AskNumber(const PromptTable& prompt) {
  return prompt.results[AskPrompt(prompt.title, prompt.item_count, prompt.items) - 1];
}
}  // namespace

PString ChooseSoundDevice() {
  return kDevicePromptResults[AskPrompt(kDevicePromptTitle, 2, kDevicePromptItems) - 1];
}

uint16_t ChoosePort() { return AskNumber(kPortPrompt); }
uint8_t ChooseIrq() { return static_cast<uint8_t>(AskNumber(kIrqPrompt)); }
uint8_t ChooseDma() { return static_cast<uint8_t>(AskNumber(kDmaPrompt)); }

void ResetPrompts() { SoundSettings = SoundSettingsRecord{}; }
