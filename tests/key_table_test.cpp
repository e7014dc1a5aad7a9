// The key table: host keys, by USB usage and by KeyboardEvent.code, as the
// BIOS codes they type, and the page's copy of it.
#include "platform/key_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Two actions that leave the keys for typing alone: under this mask P still types 112 and the left
// arrow still types scan 75.
constexpr unsigned kWindow = kHostToggleFullscreen | kHostScreenshot;
// Adding pause and seeking turns some typing keys into actions: P becomes action 4 and the left
// arrow action 8, while the up arrow goes on typing 0 72.
constexpr unsigned kEvery = kWindow | kHostPause | kHostSeekKeys;
constexpr KeyModifiers kNone{};
constexpr KeyModifiers kNumLock{.num_lock = true};
constexpr KeyModifiers kAlt{.alt = true};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kMeta{.meta = true};

// What a key did: "type F S" (first, scan), "action N", "modifier" or
// "nothing".
std::string Said(const HostKey& key) {
  // The kind decides which other field counts: press for a typed key, action for a host action,
  // neither for the last two. There is no default, so a kind not named here comes out as "?" and
  // fails the comparison.
  switch (key.kind) {
    case HostKey::kType:
      // Both halves are printed because the zero one matters: A gives "type 97 0", a character
      // with no scan code, and the up arrow "type 0 72", a scan code with no character.
      return "type " + std::to_string(key.press.first) + " " + std::to_string(key.press.scan);
    // The number is the action's bit in the host's mask, so pause reads "action 4" and Page Up
    // "action 32".
    case HostKey::kAction: return "action " + std::to_string(key.action);
    case HostKey::kModifier: return "modifier";
    case HostKey::kNothing: return "nothing";
  }
  return "?";
}

// Each row is translated twice, once by usage and once by code, against one expected string, so
// the two lookups cannot drift apart unnoticed.
TEST(KeyTable, HostKeysAlikeByUsageAndByCode) {
  const struct {
    const char* what;
    uint16_t usage;
    const char* code;
    // num_lock is a state rather than a key held down. It turns keypad 8 from "type 0 72" into
    // "type 56 0" but leaves the grey arrows and keypad Enter as they were.
    KeyModifiers held;
    // The actions this host offers. One it lacks does not always fall back to typing: without full
    // screen Alt+Enter is "nothing", not 13, whereas P without pause types 112.
    unsigned actions;
    std::string said;
  } kCases[] = {
      {"grey up", 0x52, "ArrowUp", kNone, kWindow, "type 0 72"},
      {"grey down", 0x51, "ArrowDown", kNone, kWindow, "type 0 80"},
      {"grey left", 0x50, "ArrowLeft", kNone, kWindow, "type 0 75"},
      {"grey right", 0x4f, "ArrowRight", kNumLock, kWindow, "type 0 77"},
      {"Enter", 0x28, "Enter", kNone, kWindow, "type 13 0"},
      {"Esc", 0x29, "Escape", kNone, kWindow, "type 27 0"},
      {"space", 0x2c, "Space", kNone, kWindow, "type 32 0"},
      {"A", 0x04, "KeyA", kNone, kWindow, "type 97 0"},
      {"Z", 0x1d, "KeyZ", kNone, kWindow, "type 122 0"},
      {"1", 0x1e, "Digit1", kNone, kWindow, "type 49 0"},
      {"9", 0x26, "Digit9", kNone, kWindow, "type 57 0"},
      {"0", 0x27, "Digit0", kNone, kWindow, "type 48 0"},
      {"keypad 8", 0x60, "Numpad8", kNone, kWindow, "type 0 72"},
      {"keypad 2", 0x5a, "Numpad2", kNone, kWindow, "type 0 80"},
      {"keypad 4", 0x5c, "Numpad4", kNone, kWindow, "type 0 75"},
      {"keypad 6", 0x5e, "Numpad6", kNone, kWindow, "type 0 77"},
      {"keypad 5", 0x5d, "Numpad5", kNone, kWindow, "nothing"},
      {"keypad 7", 0x5f, "Numpad7", kNone, kWindow, "nothing"},
      {"keypad 0", 0x62, "Numpad0", kNone, kWindow, "nothing"},
      {"keypad Enter", 0x58, "NumpadEnter", kNone, kWindow, "type 13 0"},
      {"keypad 8, NumLock", 0x60, "Numpad8", kNumLock, kWindow, "type 56 0"},
      {"keypad 2, NumLock", 0x5a, "Numpad2", kNumLock, kWindow, "type 50 0"},
      {"keypad 1, NumLock", 0x59, "Numpad1", kNumLock, kWindow, "type 49 0"},
      {"keypad 9, NumLock", 0x61, "Numpad9", kNumLock, kWindow, "type 57 0"},
      {"keypad 0, NumLock", 0x62, "Numpad0", kNumLock, kWindow, "type 48 0"},
      {"keypad Enter, NumLock", 0x58, "NumpadEnter", kNumLock, kWindow, "type 13 0"},
      {"Alt+Enter", 0x28, "Enter", kAlt, kWindow, "action 1"},
      {"Alt+keypad Enter", 0x58, "NumpadEnter", kAlt, kWindow, "action 1"},
      {"Alt+keypad Enter, NumLock",
       0x58,
       "NumpadEnter",
       {.alt = true, .num_lock = true},
       kWindow,
       "action 1"},
      {"Ctrl+Alt+Enter", 0x28, "Enter", {.alt = true, .ctrl = true}, kWindow, "action 1"},
      {"Alt+Enter, no full screen", 0x28, "Enter", kAlt, kHostScreenshot, "nothing"},
      {"Ctrl+F5", 0x3e, "F5", kCtrl, kWindow, "action 2"},
      {"F5", 0x3e, "F5", kNone, kWindow, "nothing"},
      {"P", 0x13, "KeyP", kNone, kWindow, "type 112 0"},
      {"P, a host that pauses", 0x13, "KeyP", kNone, kEvery, "action 4"},
      {"Ctrl+P, a host that pauses", 0x13, "KeyP", kCtrl, kEvery, "nothing"},
      {"left, a host that seeks", 0x50, "ArrowLeft", kNone, kEvery, "action 8"},
      {"right, a host that seeks", 0x4f, "ArrowRight", kNumLock, kEvery, "action 16"},
      {"keypad 4, a host that seeks", 0x5c, "Numpad4", kNone, kEvery, "action 8"},
      {"keypad 4, NumLock, a host that seeks", 0x5c, "Numpad4", kNumLock, kEvery, "type 52 0"},
      {"Page Up", 0x4b, "PageUp", kNone, kEvery, "action 32"},
      {"keypad 9, a host that seeks", 0x61, "Numpad9", kNone, kEvery, "action 32"},
      {"Page Down", 0x4e, "PageDown", kNone, kEvery, "action 64"},
      {"keypad 3, a host that seeks", 0x5b, "Numpad3", kNone, kEvery, "action 64"},
      {"Home", 0x4a, "Home", kNone, kEvery, "action 128"},
      {"keypad 7, a host that seeks", 0x5f, "Numpad7", kNone, kEvery, "action 128"},
      {"Home, a host that does not seek", 0x4a, "Home", kNone, kWindow, "nothing"},
      {"Ctrl+Home", 0x4a, "Home", kCtrl, kEvery, "nothing"},
      {"up, a host that seeks", 0x52, "ArrowUp", kNone, kEvery, "type 0 72"},
      {"Ctrl+Enter", 0x28, "Enter", kCtrl, kWindow, "nothing"},
      {"Alt+A", 0x04, "KeyA", kAlt, kWindow, "nothing"},
      {"Meta+Enter", 0x28, "Enter", kMeta, kWindow, "nothing"},
      {"Shift", 0xe1, "ShiftLeft", kNone, kWindow, "modifier"},
      {"right Alt", 0xe6, "AltRight", kAlt, kWindow, "modifier"},
      {"NumLock", 0x53, "NumLock", kNumLock, kWindow, "modifier"},
      {"F1", 0x3a, "F1", kNone, kWindow, "nothing"},
      {"no key at all", 0x00, "", kNone, kWindow, "nothing"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Said(TranslateUsbKey(c.usage, c.held, c.actions)), c.said) << c.what << " (USB)";
    EXPECT_EQ(Said(TranslateDomKey(c.code, c.held, c.actions)), c.said) << c.what << " (DOM)";
  }
}

// The page reads the table by code and modifiers; its cells are the same
// translations, with the host's actions spelt out.
TEST(KeyTable, ThePagesTableCells) {
  const std::string json = DomKeyTableJson();
  // An assertion rather than an expectation, since the searches below mean little in text that is
  // no JSON object. The message shows the first 40 characters to stay short.
  ASSERT_TRUE(json.starts_with("{") && json.ends_with("}")) << json.substr(0, 40);
  // A row has 16 cells, numbered by the modifiers: alt adds 1, ctrl 2 and num lock 8, so Numpad8
  // holds its digit 56 in cell 8 and F5 its screenshot first in cell 2. A number is first + 256 *
  // scan, as 72 * 256 = 18432 for up, and -1 is nothing. A pair is an action and what the key does
  // where the host lacks it: ["pause",112] types p, ["screenshot",-1] does nothing.
  const struct {
    const char* code;
    const char* row;  // "" for a key left out
  } kRows[] = {
      {"Numpad8", "[18432,-1,-1,-1,-1,-1,-1,-1,56,-1,-1,-1,-1,-1,-1,-1]"},
      {"NumpadEnter",
       "[13,[\"fullscreen\",-1],-1,[\"fullscreen\",-1],-1,[\"fullscreen\",-1],-1,"
       "[\"fullscreen\",-1],13,[\"fullscreen\",-1],-1,[\"fullscreen\",-1],-1,"
       "[\"fullscreen\",-1],-1,[\"fullscreen\",-1]]"},
      {"F5",
       "[-1,-1,[\"screenshot\",-1],[\"screenshot\",-1],-1,-1,[\"screenshot\",-1],"
       "[\"screenshot\",-1],-1,-1,[\"screenshot\",-1],[\"screenshot\",-1],-1,-1,"
       "[\"screenshot\",-1],[\"screenshot\",-1]]"},
      {"KeyP", "[[\"pause\",112],-1,-1,-1,-1,-1,-1,-1,[\"pause\",112],-1,-1,-1,-1,-1,-1,-1]"},
      {"ArrowLeft",
       "[[\"back\",19200],-1,-1,-1,-1,-1,-1,-1,[\"back\",19200],-1,-1,-1,-1,-1,-1,-1]"},
      {"Numpad6", "[[\"on\",19712],-1,-1,-1,-1,-1,-1,-1,54,-1,-1,-1,-1,-1,-1,-1]"},
      {"PageDown", "[[\"next\",-1],-1,-1,-1,-1,-1,-1,-1,[\"next\",-1],-1,-1,-1,-1,-1,-1,-1]"},
      {"ArrowUp", "[18432,-1,-1,-1,-1,-1,-1,-1,18432,-1,-1,-1,-1,-1,-1,-1]"},
      {"ShiftLeft", ""},
      {"NumLock", ""},
  };
  for (const auto& r : kRows) {
    // The search includes both quotes and the colon, so a code is found as a whole member name and
    // not inside a longer one or among the action names.
    std::string key = "\"";
    key.append(r.code).append("\":");
    const size_t at = json.find(key);
    // An empty row asks for the opposite: the modifier keys must have no member at all, and there
    // is no text to compare.
    if (*r.row == '\0') {
      EXPECT_EQ(at, std::string::npos) << r.code;
      continue;
    }
    // This has to stop the test: npos + key.size() wraps round to a small offset, and the next
    // line would then compare text from near the start of the JSON.
    ASSERT_NE(at, std::string::npos) << r.code;
    // Only as many characters as the row has are compared, so whatever follows in the JSON is
    // ignored. The row's closing bracket is among them, which makes a cell too many or too few
    // fail.
    EXPECT_EQ(json.substr(at + key.size(), std::string(r.row).size()), r.row) << r.code;
  }
}
}  // namespace
