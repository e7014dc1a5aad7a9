// The keyboard queue. In a window the host's pump fills it; headless, the
// script does, one press a set delay (100 ms unless told) after the program
// last took a key.
#include "platform/keyboard.h"

#include <algorithm>
#include <deque>

#include "platform/clock.h"
#include "platform/host.h"

namespace {
constexpr int64_t kPollNs = 1'000'000;

std::deque<uint8_t> codes;
std::deque<KeyPress> script;
bool scripted = false;
KeysUsedUp used_up = nullptr;
int64_t script_delay_ns = int64_t{kDefaultKeyDelayMs} * 1'000'000;
// When the next scripted press lands; -1 until the program looks for one.
int64_t script_due_ns = -1;
std::vector<KeyTaken> taken;
// The codes of an earlier run still to land, and the next one's place.
std::vector<KeyTaken> replay;
size_t replay_next = 0;

void Push(KeyPress press) {
  codes.push_back(press.first);
  if (press.first == 0) codes.push_back(press.scan);
}

// Delivers a due scripted press; when none is left, the script's end.
void FeedScript() {
  if (!scripted || !codes.empty()) return;
  if (script.empty()) {
    scripted = false;
    if (used_up) used_up();
    return;
  }
  const int64_t now = ClockNowNs();
  if (script_due_ns < 0) script_due_ns = now + script_delay_ns;
  if (now >= script_due_ns) {
    Push(script.front());
    script.pop_front();
  }
}

// Delivers the replayed codes whose moment has come.
void FeedReplay() {
  const int64_t now = ClockNowNs();
  while (replay_next < replay.size() && replay[replay_next].at_ns <= now) {
    codes.push_back(replay[replay_next++].code);
  }
}
}  // namespace

bool KeyAvailable() {
  if (const Host& host = InstalledHost(); host.pump_keys) host.pump_keys();
  FeedScript();
  FeedReplay();
  if (!codes.empty()) return true;
  int64_t until = ClockNowNs() + kPollNs;
  if (replay_next < replay.size()) until = std::min(until, replay[replay_next].at_ns);
  LetClockRunTo(until);
  return false;
}

uint8_t ReadKeyCode() {
  while (!KeyAvailable()) {
  }
  const uint8_t code = codes.front();
  codes.pop_front();
  taken.push_back({code, ClockNowNs()});
  // The next scripted press is timed from this take.
  if (codes.empty()) script_due_ns = -1;
  return code;
}

void PostKeyPress(KeyPress press) { Push(press); }

void SetKeyScript(std::vector<KeyPress> list, KeysUsedUp when_used_up, int delay_ms) {
  script.assign(list.begin(), list.end());
  scripted = true;
  used_up = when_used_up;
  script_delay_ns = int64_t{delay_ms} * 1'000'000;
  script_due_ns = -1;
}

const std::vector<KeyTaken>& KeysTaken() { return taken; }

void ReplayKeys(std::vector<KeyTaken> earlier) {
  replay = std::move(earlier);
  replay_next = 0;
}

void ResetKeyboard() {
  codes.clear();
  script.clear();
  scripted = false;
  used_up = nullptr;
  script_delay_ns = int64_t{kDefaultKeyDelayMs} * 1'000'000;
  script_due_ns = -1;
  taken.clear();
  replay.clear();
  replay_next = 0;
}
