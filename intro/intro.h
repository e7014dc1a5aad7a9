// The intro's fixed sequence, from the sound set-up to the end screen.
#pragma once
#include <cstdint>

// The parts of the sequence in their order, from the set-up prompts to the
// credits. RunIntro names the part it is in before each one begins; nothing
// of the intro reads it (a host's timeline does).
enum class Scene : uint8_t {
  kSetUp,
  kTitles,
  kPointCloud,
  kZoom,
  kGreeting,
  kWireframe,
  kSmoke,
  kSpotLight,
  kCredits,
};
constexpr int kSceneCount = 9;
extern Scene CurrentScene;

// Runs once, top to bottom; ends the program with exit code 0.
[[noreturn]] void RunIntro();
// The credits, written on the cleared text screen.
void WriteEndScreen();
// Back to the set-up, as at the start.
void ResetIntro();
