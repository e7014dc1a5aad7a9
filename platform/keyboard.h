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
// first looked for one). When the script is used up and the program waits
// for a key, used_up is called: it ends the program (headless, where no key
// will ever come); without one, or when it returns, the keys come from the
// keyboard again (a window).
constexpr int kDefaultKeyDelayMs = 100;
using KeysUsedUp = void (*)();
void SetKeyScript(std::vector<KeyPress> script, KeysUsedUp used_up,
                  int delay_ms = kDefaultKeyDelayMs);

// A code the program took, and the clock's time when it took it.
struct KeyTaken {
  uint8_t code;
  int64_t at_ns;
};
// Every code the program has taken since the start, in order.
const std::vector<KeyTaken>& KeysTaken();
// The codes of an earlier run, each there at the moment that run took it:
// a poll lets the clock run no further than the next one's moment, so the
// program takes the same codes at the same times and takes the same
// course (a seek starts the intro again this way). Instead of a script.
void ReplayKeys(std::vector<KeyTaken> taken);

void ResetKeyboard();
