// The keyboard queue. In a window the back-end's pump fills it; headless,
// the script does, one press about 100 ms after the program last took a key.
#include "platform/keyboard.h"

#include <cctype>
#include <cstdio>
#include <deque>

#include "platform/clock.h"
#include "platform/runtime.h"

namespace {
constexpr int64_t kScriptedKeyDelayNs = 100'000'000;
constexpr int64_t kPollNs = 1'000'000;
constexpr int kExitOutOfKeys = 65;

std::deque<uint8_t> codes;
std::deque<KeyPress> script;
bool scripted = false;
bool end_when_used_up = true;
// When the next scripted press lands; -1 until the program looks for one.
int64_t script_due_ns = -1;
KeyPump pump = nullptr;

void Push(KeyPress press) {
  codes.push_back(press.first);
  if (press.first == 0) codes.push_back(press.scan);
}

// Delivers a due scripted press; ends the program when none is left.
void FeedScript() {
  if (!scripted || !codes.empty()) return;
  if (script.empty()) {
    if (!end_when_used_up) {
      scripted = false;
      return;
    }
    std::fprintf(stderr, "copper-walruses: the scripted keys ran out while the intro waits for a key\n");
    EndProgram(kExitOutOfKeys);
  }
  const int64_t now = ClockNowNs();
  if (script_due_ns < 0) script_due_ns = now + kScriptedKeyDelayNs;
  if (now >= script_due_ns) {
    Push(script.front());
    script.pop_front();
  }
}
}  // namespace

bool KeyAvailable() {
  if (pump) pump();
  FeedScript();
  if (!codes.empty()) return true;
  LetClockRunTo(ClockNowNs() + kPollNs);
  return false;
}

uint8_t ReadKeyCode() {
  while (!KeyAvailable()) {
  }
  const uint8_t code = codes.front();
  codes.pop_front();
  // The next scripted press is timed from this take.
  if (codes.empty()) script_due_ns = -1;
  return code;
}

void PostKeyPress(KeyPress press) { Push(press); }

void SetKeyScript(std::vector<KeyPress> list, bool end_when_done) {
  script.assign(list.begin(), list.end());
  scripted = true;
  end_when_used_up = end_when_done;
  script_due_ns = -1;
}

bool ParseKeyList(std::string_view list, std::vector<KeyPress>& out) {
  struct Named {
    const char* name;
    KeyPress press;
  };
  static const Named kNamed[] = {
      {"up", {0, 72}},     {"down", {0, 80}}, {"left", {0, 75}}, {"right", {0, 77}},
      {"enter", {13, 0}},  {"esc", {27, 0}},  {"space", {32, 0}},
  };
  out.clear();
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = list.substr(start, end - start);
    bool found = false;
    for (const Named& named : kNamed) {
      if (item == named.name) {
        out.push_back(named.press);
        found = true;
      }
    }
    if (!found) {
      if (item.size() != 1 || !std::isalnum(static_cast<unsigned char>(item[0]))) return false;
      out.push_back({static_cast<uint8_t>(item[0]), 0});
    }
    start = end + 1;
  }
  return true;
}

void SetKeyPump(KeyPump installed) { pump = installed; }

void ResetKeyboard() {
  codes.clear();
  script.clear();
  scripted = false;
  end_when_used_up = true;
  script_due_ns = -1;
  pump = nullptr;
}
