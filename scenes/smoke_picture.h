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
// One smoke pass, in place, over a kSmokeAreaBytes area: the stretches'
// stored visits 16 at a time where the processor has SSE2, one at a time
// elsewhere; the same bytes as SmokePassPortable.
void SmokePass(uint8_t* area);
// The same pass visit by visit, in the order the rule gives; any target.
void SmokePassPortable(uint8_t* area);
// Gives the work area back (for tests; the program never does).
void ResetSmokePage();
