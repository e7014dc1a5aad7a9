// Whole-palette loads and the two fades.
#pragma once
#include <cstdint>

// Entries 0..255 from 768 six-bit bytes, red, green, blue each.
void SetPalette(const uint8_t* palette);
// One step toward black for first..last, with no wait.
void DarkenRangeStep(uint8_t first, uint8_t last);
// 64 retrace-paced steps that bring first..last to the colour.
void FadeRangeToColor(uint8_t first, uint8_t last, uint8_t red, uint8_t green, uint8_t blue);
