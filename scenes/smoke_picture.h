// The smoke picture scene: "cop_wl.pcx" dissolving upward for 99 frames.
#pragma once
#include <cstdint>

// The pass works on flat 16-bit offsets, so it runs over a 64 KiB area whose
// first 64000 bytes are the page and whose last 1536 bytes a hidden tail.
constexpr int kSmokeAreaBytes = 65536;

// The first 64000 bytes of the scene's work area. Taken when the scene starts
// and kept until the program ends; null before.
extern uint8_t* SmokePage;

void SmokePictureScene();
// One smoke pass, in place, over a kSmokeAreaBytes area.
void SmokePass(uint8_t* area);
// Gives the work area back (for tests; the program never does).
void ResetSmokePage();
