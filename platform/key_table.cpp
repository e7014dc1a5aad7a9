// The key table: names, USB usages and KeyboardEvent codes, and the BIOS
// codes each key types.
#include "platform/key_table.h"

#include <array>
#include <cctype>
#include <string>

namespace {
// Maps host keys and script names to the BIOS codes they type. TranslateUsbKey and TranslateDomKey
// search kRows, one by usage and the other by code, and hand the row to Translate, which settles
// modifiers, host actions and typed keys. DomKeyTableJson runs the same Translate over the
// modifier combinations, so the page's table agrees with the direct lookups. Script names take a
// separate path through kNamed, which ParseKeyList reads and KeyListText writes back. The tables
// are constant, and no call depends on an earlier one.
constexpr KeyPress kUp{0, 72};
constexpr KeyPress kDown{0, 80};
constexpr KeyPress kLeft{0, 75};
constexpr KeyPress kRight{0, 77};
constexpr KeyPress kEnter{13, 0};
constexpr KeyPress kEsc{27, 0};
constexpr KeyPress kSpace{32, 0};

struct Named {
  const char* name;
  KeyPress press;
};
constexpr Named kNamed[] = {
    {"up", kUp},       {"down", kDown}, {"left", kLeft},   {"right", kRight},
    {"enter", kEnter}, {"esc", kEsc},   {"space", kSpace},
};

// One key of a host keyboard. `plain` is what it types, `num_lock` what it
// types with NumLock on (the keypad's digits); a key of neither types
// nothing.
struct Row {
  uint16_t usage;
  std::string_view code;
  std::optional<KeyPress> plain;
  std::optional<KeyPress> num_lock;
  bool modifier = false;
};

// Usages run on from 0x04 in alphabetical order, so i = 2 gives 0x06, "KeyC" and 'c'. KeyModifiers
// has no Shift, so a host letter types in lower case.
constexpr Row Letter(int i) {
  constexpr std::string_view kCodes[] = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG",
                                         "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN",
                                         "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU",
                                         "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
  const KeyPress press{static_cast<uint8_t>('a' + i), 0};
  return {static_cast<uint16_t>(0x04 + i), kCodes[i], press, press};
}

// The digit row runs 1 to 9, then 0.
constexpr Row Digit(int digit) {
  constexpr std::string_view kCodes[] = {"Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
                                         "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"};
  const KeyPress press{static_cast<uint8_t>('0' + digit), 0};
  // Zero needs its own case because its usage follows 9's: 1 is 0x1d + 1 = 0x1e, 9 is 0x26 and 0
  // is 0x27.
  return {static_cast<uint16_t>(digit == 0 ? 0x27 : 0x1d + digit), kCodes[digit], press, press};
}

// The keypad runs 1 to 9, then 0. With NumLock off only its arrows type.
constexpr Row Keypad(int digit, std::optional<KeyPress> arrow) {
  constexpr std::string_view kCodes[] = {"Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
                                         "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9"};
  // The same layout as the digit row: 1 is 0x59, 9 is 0x61 and 0 is 0x62. An empty arrow leaves
  // the key typing nothing with NumLock off.
  return {static_cast<uint16_t>(digit == 0 ? 0x62 : 0x58 + digit), kCodes[digit], arrow,
          KeyPress{static_cast<uint8_t>('0' + digit), 0}};
}

constexpr Row Same(uint16_t usage, std::string_view code, KeyPress press) {
  return {usage, code, press, press};
}

constexpr Row Modifier(uint16_t usage, std::string_view code) {
  return {usage, code, std::nullopt, std::nullopt, true};
}

constexpr auto kRows = [] {
  // The terms add up to 69 and must grow with the rows added below. A row too many fails the build
  // as well, since writing past the array is no constant expression.
  std::array<Row, 26 + 10 + 7 + 11 + 11 + 1 + 3> rows{};
  size_t n = 0;
  for (int i = 0; i < 26; ++i) rows[n++] = Letter(i);
  for (int digit = 0; digit < 10; ++digit) rows[n++] = Digit(digit);
  rows[n++] = Same(0x28, "Enter", kEnter);
  rows[n++] = Same(0x29, "Escape", kEsc);
  rows[n++] = Same(0x2c, "Space", kSpace);
  rows[n++] = Same(0x4f, "ArrowRight", kRight);
  rows[n++] = Same(0x50, "ArrowLeft", kLeft);
  rows[n++] = Same(0x51, "ArrowDown", kDown);
  rows[n++] = Same(0x52, "ArrowUp", kUp);
  rows[n++] = Same(0x58, "NumpadEnter", kEnter);
  rows[n++] = Keypad(0, std::nullopt);
  rows[n++] = Keypad(1, std::nullopt);
  rows[n++] = Keypad(2, kDown);
  rows[n++] = Keypad(3, std::nullopt);
  rows[n++] = Keypad(4, kLeft);
  rows[n++] = Keypad(5, std::nullopt);
  rows[n++] = Keypad(6, kRight);
  rows[n++] = Keypad(7, std::nullopt);
  rows[n++] = Keypad(8, kUp);
  rows[n++] = Keypad(9, std::nullopt);
  rows[n++] = Modifier(0x39, "CapsLock");
  rows[n++] = Modifier(0x47, "ScrollLock");
  rows[n++] = Modifier(0x53, "NumLock");
  rows[n++] = Modifier(0xe0, "ControlLeft");
  rows[n++] = Modifier(0xe1, "ShiftLeft");
  rows[n++] = Modifier(0xe2, "AltLeft");
  rows[n++] = Modifier(0xe3, "MetaLeft");
  rows[n++] = Modifier(0xe4, "ControlRight");
  rows[n++] = Modifier(0xe5, "ShiftRight");
  rows[n++] = Modifier(0xe6, "AltRight");
  rows[n++] = Modifier(0xe7, "MetaRight");
  // Keys of the host's own only: Ctrl+F5, and seeking's.
  rows[n++] = {0x3e, "F5", std::nullopt, std::nullopt};
  rows[n++] = {0x4a, "Home", std::nullopt, std::nullopt};
  rows[n++] = {0x4b, "PageUp", std::nullopt, std::nullopt};
  rows[n++] = {0x4e, "PageDown", std::nullopt, std::nullopt};
  // Every row filled: a short table does not build.
  if (n != rows.size()) throw "the key table has empty rows";
  return rows;
}();

constexpr uint16_t kUsageEnter = 0x28;
constexpr uint16_t kUsageKeypadEnter = 0x58;
constexpr uint16_t kUsageF5 = 0x3e;
constexpr uint16_t kUsageP = 0x13;

// The seeking keys: the grey key, and the keypad's with NumLock off.
struct SeekKey {
  uint16_t usage;
  uint16_t keypad_usage;
  HostAction action;
};
// The keypad usages follow Keypad's numbering: 0x5c is 0x58 + 4, the key that types left when
// seeking is not offered.
constexpr SeekKey kSeekKeys[] = {
    {0x50, 0x5c, kHostSeekBack},  {0x4f, 0x5e, kHostSeekOn},    {0x4b, 0x61, kHostScenePrevious},
    {0x4e, 0x5b, kHostSceneNext}, {0x4a, 0x5f, kHostSeekStart},
};

// Only a is folded to lower case, so b must be lower case already, as the names in kNamed are.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// The first match wins, so the order of the tests is the rule. A null row gives kNothing.
HostKey Translate(const Row* row, KeyModifiers held, unsigned actions) {
  if (!row) return {};
  if (row->modifier) return {.kind = HostKey::kModifier};
  const auto action = [](HostAction a) { return HostKey{.kind = HostKey::kAction, .action = a}; };
  const bool enter = row->usage == kUsageEnter || row->usage == kUsageKeypadEnter;
  // The Alt and Ctrl actions must be tested before held modifiers are discarded below. On a host
  // without fullscreen, Alt+Enter falls through to that test and types nothing.
  if ((actions & kHostToggleFullscreen) && held.alt && enter) return action(kHostToggleFullscreen);
  if ((actions & kHostScreenshot) && held.ctrl && row->usage == kUsageF5) {
    return action(kHostScreenshot);
  }
  if (held.alt || held.ctrl || held.meta) return {};
  if ((actions & kHostPause) && row->usage == kUsageP) return action(kHostPause);
  for (const SeekKey& key : kSeekKeys) {
    // With NumLock on, keypad 4 fails this test and types '4'. With it off, it seeks back if the
    // host offers that, otherwise it types left.
    const bool pressed =
        row->usage == key.usage || (!held.num_lock && row->usage == key.keypad_usage);
    if ((actions & key.action) && pressed) return action(key.action);
  }
  const std::optional<KeyPress>& typed = held.num_lock ? row->num_lock : row->plain;
  if (!typed) return {};
  return {.kind = HostKey::kType, .press = *typed};
}

void AppendCell(std::string& out, const HostKey& key) {
  if (key.kind == HostKey::kType) {
    // The shift binds tighter than the |, so up gives 0 | 72 << 8 = 18432, while Enter gives plain
    // 13.
    out += std::to_string(key.press.first | key.press.scan << 8);
  } else {
    out += "-1";
  }
}
}  // namespace

std::optional<KeyPress> KeyOfName(std::string_view name) {
  for (const Named& named : kNamed) {
    if (SameLetters(name, named.name)) return named.press;
  }
  // The case is kept here, unlike in the names above: "A" types 65 and "a" types 97. An empty name
  // matches nothing.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return KeyPress{static_cast<uint8_t>(name[0]), 0};
  }
  return std::nullopt;
}

bool ParseKeyList(std::string_view list, std::vector<KeyPress>& out) {
  std::string error;
  return ParseKeyList(list, out, error);
}

bool ParseKeyList(std::string_view list, std::vector<KeyPress>& out, std::string& error) {
  out.clear();
  size_t start = 0;
  // The <= lets the empty item after a trailing comma be seen: in "up," start becomes 3, the
  // list's size, and item 2 is rejected. An empty list fails the same way at item 1.
  for (int item_number = 1; start <= list.size(); ++item_number) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = list.substr(start, end - start);
    const std::optional<KeyPress> press = KeyOfName(item);
    if (!press) {
      error =
          "unknown key \"" + std::string(item) + "\" (item " + std::to_string(item_number) + ")";
      // Keys parsed before the bad item are dropped too, so a failed call leaves no partial
      // script.
      out.clear();
      return false;
    }
    out.push_back(*press);
    start = end + 1;
  }
  return true;
}

std::string KeyListText(const std::vector<KeyPress>& keys) {
  std::string text;
  for (const KeyPress& press : keys) {
    std::string name;
    for (const Named& named : kNamed) {
      // The scan code counts only when first is 0, since all four arrows share that 0 and differ
      // in scan alone.
      if (named.press.first == press.first &&
          (press.first != 0 || named.press.scan == press.scan)) {
        name = named.name;
      }
    }
    if (name.empty() && press.first != 0 && std::isalnum(press.first))
      name = std::string(1, press.first);
    if (name.empty()) continue;
    text += (text.empty() ? "" : ",") + name;
  }
  return text;
}

HostKey TranslateUsbKey(uint16_t usage, KeyModifiers held, unsigned actions) {
  for (const Row& row : kRows) {
    if (row.usage == usage) return Translate(&row, held, actions);
  }
  return {};
}

HostKey TranslateDomKey(std::string_view code, KeyModifiers held, unsigned actions) {
  for (const Row& row : kRows) {
    if (row.code == code) return Translate(&row, held, actions);
  }
  return {};
}

std::string DomKeyTableJson() {
  static const char* const kActionNames[] = {"fullscreen", "screenshot", "pause", "back",
                                             "on",         "previous",   "next",  "start"};
  constexpr unsigned kAll = kHostToggleFullscreen | kHostScreenshot | kHostPause | kHostSeekKeys;
  std::string out = "{";
  for (const Row& row : kRows) {
    if (row.modifier) continue;
    if (out.size() > 1) out += ',';
    out += '"';
    out += row.code;
    out += "\":[";
    // The cell's index is the modifier bits themselves, so cell 9 is Alt with NumLock. The page
    // has to index with the same bits.
    for (unsigned held = 0; held < 16; ++held) {
      const KeyModifiers modifiers{.alt = (held & 1) != 0,
                                   .ctrl = (held & 2) != 0,
                                   .meta = (held & 4) != 0,
                                   .num_lock = (held & 8) != 0};
      if (held) out += ',';
      const HostKey key = Translate(&row, modifiers, kAll);
      if (key.kind != HostKey::kAction) {
        AppendCell(out, key);
        continue;
      }
      // Each action is a single bit, and its position picks the name: kHostSeekBack is 1 << 3, so
      // "back" stands at index 3. A new action needs its name at the matching place and its bit in
      // kAll.
      int bit = 0;
      while ((1u << bit) != key.action) ++bit;
      out += "[\"";
      out += kActionNames[bit];
      out += "\",";
      // Translating again without this action's bit finds what the key types instead: plain
      // ArrowLeft becomes ["back",19200], from 75 << 8, and Alt+Enter becomes ["fullscreen",-1].
      AppendCell(out, Translate(&row, modifiers, kAll & ~key.action));
      out += ']';
    }
    out += ']';
  }
  out += '}';
  return out;
}
