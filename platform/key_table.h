// The keys the intro can be given, in one table: by name (a key script's
// "enter", "up", a letter or a digit) and by the host keyboard's own key
// (its USB HID usage id, which is what SDL's scancodes are, or the browser's
// KeyboardEvent.code string), each as the BIOS codes it types.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

// The key a script names: up, down, left, right, enter, esc, space (in any
// case), or one letter or digit, which types itself as written.
std::optional<KeyPress> KeyOfName(std::string_view name);

// Parses a comma-separated list of key names. False on an unknown name.
bool ParseKeyList(std::string_view list, std::vector<KeyPress>& out);
// The same, with the reason naming the bad item: unknown key "foo" (item 2).
bool ParseKeyList(std::string_view list, std::vector<KeyPress>& out, std::string& error);
// The names of the keys, comma-separated, as ParseKeyList reads them
// ("down,enter"); a press no name types is left out.
std::string KeyListText(const std::vector<KeyPress>& keys);

// The modifier keys and locks held with a host key.
struct KeyModifiers {
  bool alt = false;
  bool ctrl = false;
  bool meta = false;  // the system key (Windows, Command)
  bool num_lock = false;
};

// The host's own keys, which never reach the intro; a host says which it has.
enum HostAction : unsigned {
  kHostToggleFullscreen = 1u << 0,  // Alt+Enter, Alt+keypad Enter
  kHostScreenshot = 1u << 1,        // Ctrl+F5
  kHostPause = 1u << 2,             // P
  // Seeking; the keypad's with NumLock off, as on the PC. A host that cannot
  // seek now (in the prompts) types what the arrows type instead.
  kHostSeekBack = 1u << 3,       // Left, keypad 4
  kHostSeekOn = 1u << 4,         // Right, keypad 6
  kHostScenePrevious = 1u << 5,  // Page Up, keypad 9
  kHostSceneNext = 1u << 6,      // Page Down, keypad 3
  kHostSeekStart = 1u << 7,      // Home, keypad 7
};
constexpr unsigned kHostSeekKeys =
    kHostSeekBack | kHostSeekOn | kHostScenePrevious | kHostSceneNext | kHostSeekStart;

// What a host key does.
struct HostKey {
  enum Kind : uint8_t {
    kNothing,   // a key that types nothing the intro knows
    kModifier,  // Shift, Ctrl, Alt, the system key, the locks: not a key press
    kType,      // types `press`
    kAction,    // the host's own key: `action`
  };
  Kind kind = kNothing;
  KeyPress press{};
  HostAction action{};
};

// A key as the intro's keyboard has it. The keypad types as on the PC: with
// NumLock off its 8, 2, 4 and 6 are the arrows, with NumLock on its digits;
// its Enter is Enter either way. A key held with Ctrl, Alt or the system key
// types nothing, so the host's shortcuts stay its own. `actions` are the
// HostAction bits the host offers; a key of an action it lacks types as any
// other key.
HostKey TranslateUsbKey(uint16_t usage, KeyModifiers held, unsigned actions);
HostKey TranslateDomKey(std::string_view code, KeyModifiers held, unsigned actions);

// Every KeyboardEvent.code of the table with what it does under each of the
// 16 combinations of Alt (1), Ctrl (2), the system key (4) and NumLock (8),
// as JSON for the page: {"KeyA":[cell,...16],...}, where a cell is the code
// typed (character | scan << 8), -1 for nothing, or ["fullscreen" |
// "screenshot" | "pause" | "back" | "on" | "previous" | "next" | "start",
// cell] for a host action and what the key types on a host without it (or
// when it cannot take it). Modifier keys are left out.
std::string DomKeyTableJson();
