// The window's keyboard: SDL key events as the BIOS codes the intro reads.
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
struct KeyCase {
  const char* what;
  SDL_Keycode sym;
  SDL_Scancode scancode;
  Uint16 mod;
  std::vector<uint8_t> codes;
};

TEST(WindowKeys, KeypadArrowsAndEnterGiveTheGreyKeysCodes) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  StartCleanMachine();
  std::string error;
  ASSERT_TRUE(OpenWindow(WindowOptions{}, error)) << error;
  const KeyCase cases[] = {
      {"grey up", SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, {0, 72}},
      {"grey down", SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE, {0, 80}},
      {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, {13}},
      {"keypad 8, NumLock off", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, {0, 72}},
      {"keypad 2, NumLock off", SDLK_KP_2, SDL_SCANCODE_KP_2, KMOD_NONE, {0, 80}},
      {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE, {13}},
      {"keypad Enter, NumLock on", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, {13}},
      {"keypad 8, NumLock on", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, {'8'}},
      {"keypad 2, NumLock on", SDLK_KP_2, SDL_SCANCODE_KP_2, KMOD_NUM, {'2'}},
  };
  for (const KeyCase& c : cases) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = c.sym;
    event.key.keysym.scancode = c.scancode;
    event.key.keysym.mod = c.mod;
    ASSERT_EQ(Sdl().PushEvent(&event), 1) << Sdl().GetError();
    std::vector<uint8_t> codes;
    // The window's pump runs inside the key poll.
    for (int polls = 0; polls < 1000 && !KeyAvailable(); ++polls) {
    }
    while (KeyAvailable()) codes.push_back(ReadKeyCode());
    EXPECT_EQ(codes, c.codes) << c.what;
  }
  CloseWindow();
}
}  // namespace
