// The window's keyboard: SDL key events as the BIOS codes the intro reads,
// and the window's own keys, which never reach it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/sdl/sdl_library.h"
#include "host/sdl/window.h"
#include "platform/keyboard.h"
#include "tests/test_support.h"

namespace {
// Feeds made-up SDL key presses to an open window and compares the codes that come out of the
// keyboard poll with a table. Press queues a case's key followed by a space and polls until the
// space arrives, so each case drains its own codes before the next begins. The test also compares
// the fullscreen state before and after each press.
struct KeyCase {
  const char* what;
  // May disagree with the scancode on purpose: the case with SDLK_q on SDL_SCANCODE_A expects 'a'.
  SDL_Keycode sym;
  SDL_Scancode scancode;
  Uint16 mod;
  // The codes expected, in order. Arrow keys give two, a zero and then the key's number, as in {0,
  // 72} for up; an empty list means that nothing may be typed.
  std::vector<uint8_t> codes;
  bool repeat = false;
  bool toggles_fullscreen = false;
};

void Push(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod, bool repeat) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = scancode;
  event.key.keysym.mod = mod;
  // PushEvent returns 1 when the event was queued; 0 means a filter dropped it.
  EXPECT_EQ(Sdl().PushEvent(&event), 1) << Sdl().GetError();
}

// Pushes one key press through the window's event pump, then a space to
// mark its end, and takes every code the press typed.
std::vector<uint8_t> Press(const KeyCase& c) {
  Push(c.sym, c.scancode, c.mod, c.repeat);
  // Sent without modifiers, so that the marker types a plain space whatever the case holds down.
  Push(SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, false);
  // Grey up collects 0, 72, 32, and dropping the final 32 leaves {0, 72}. This works only while no
  // case types a space itself. The limit of 1000 polls turns a lost marker into a failure instead
  // of a hang.
  std::vector<uint8_t> codes;
  // The window's pump runs inside the key poll.
  for (int polls = 0; polls < 1000 && (codes.empty() || codes.back() != ' '); ++polls) {
    while (KeyAvailable()) codes.push_back(ReadKeyCode());
  }
  EXPECT_FALSE(codes.empty()) << "the space never came";
  // pop_back on an empty vector is undefined, and the expectation above does not stop the
  // function.
  if (!codes.empty()) codes.pop_back();
  return codes;
}

TEST(WindowKeys, HostKeysTypeTheirBiosCodesAndTheWindowsOwnKeysNothing) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  StartCleanMachine();
  std::string error;
  ASSERT_TRUE(OpenWindow(WindowOptions{}, error)) << error;
  // The scancode decides; the keycode a layout gives the key does not.
  const KeyCase cases[] = {
      {"grey up", SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, {0, 72}},
      {"grey down", SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE, {0, 80}},
      {"grey left", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, {0, 75}},
      {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, {13}},
      {"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, {27}},
      {"a letter", SDLK_q, SDL_SCANCODE_A, KMOD_NONE, {'a'}},
      {"a letter with Shift", SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, {'a'}},
      {"a digit", SDLK_7, SDL_SCANCODE_7, KMOD_NONE, {'7'}},
      {"keypad 8, NumLock off", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, {0, 72}},
      {"keypad 2, NumLock off", SDLK_KP_2, SDL_SCANCODE_KP_2, KMOD_NONE, {0, 80}},
      {"keypad 4, NumLock off", SDLK_KP_4, SDL_SCANCODE_KP_4, KMOD_NONE, {0, 75}},
      {"keypad 6, NumLock off", SDLK_KP_6, SDL_SCANCODE_KP_6, KMOD_NONE, {0, 77}},
      {"keypad 5, NumLock off", SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NONE, {}},
      {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE, {13}},
      {"keypad Enter, NumLock on", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, {13}},
      {"keypad 8, NumLock on", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, {'8'}},
      {"keypad 2, NumLock on", SDLK_KP_2, SDL_SCANCODE_KP_2, KMOD_NUM, {'2'}},
      {"keypad 0, NumLock on", SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NUM, {'0'}},
      {"Shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, {}},
      {"Ctrl+Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LCTRL, {}},
      {"Alt+Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, {}, false, true},
      {"Alt+Enter held", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, {}, true, false},
      {"Alt+keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT, {}, false, true},
      {"AltGr+keypad Enter, NumLock on",
       SDLK_KP_ENTER,
       SDL_SCANCODE_KP_ENTER,
       KMOD_RALT | KMOD_NUM,
       {},
       false,
       true},
      {"Alt+keypad Enter held", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_LALT, {}, true, false},
  };
  for (const KeyCase& c : cases) {
    // Read afresh for each case, since a toggle stays in force for the cases after it.
    const bool was_fullscreen = WindowFullscreen();
    // Must come before the fullscreen check: once the space is back, the key queued ahead of it
    // has been handled.
    EXPECT_EQ(Press(c), c.codes) << c.what;
    // Between two bools != is an exclusive or: from windowed (false), a toggling case expects true
    // and any other expects false.
    EXPECT_EQ(WindowFullscreen(), was_fullscreen != c.toggles_fullscreen) << c.what;
  }
  CloseWindow();
}
}  // namespace
