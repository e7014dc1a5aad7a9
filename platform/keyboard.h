// The keyboard as a queue of BIOS key codes, filled by the host's key pump
// or by a script.
#pragma once
#include <cstdint>
#include <vector>

// True while a key press waits. A poll that finds nothing lets the clock
// run for a millisecond, as a busy loop on real hardware would.
bool KeyAvailable();
// Waits for and takes one code: the character code, or 0 and then the scan
// code for a key without one.
uint8_t ReadKeyCode();

// One key press: one code, or 0 and a scan code.
struct KeyPress {
  uint8_t first;
  uint8_t scan;  // used when first is 0
};
void PostKeyPress(KeyPress press);

// Scripted keys: each lands delay_ms after the program last took a key (or
// first looked for one). When the script is used up and nothing waits, the
// program ends with exit code 65 if end_when_used_up (headless), or the keys
// come from the keyboard again (a window).
constexpr int kDefaultKeyDelayMs = 100;
void SetKeyScript(std::vector<KeyPress> script, bool end_when_used_up = true,
                  int delay_ms = kDefaultKeyDelayMs);

void ResetKeyboard();
