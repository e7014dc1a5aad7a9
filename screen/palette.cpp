// Palette loads and fades read back the registers at every step, so a fade
// goes on from whatever they hold.
#include "screen/palette.h"

#include "platform/clock.h"
#include "platform/vga.h"

// Moves colours between packed tables and the DAC registers, which are the only state the fades
// keep. A load writes each entry from three consecutive bytes, entry 2 from bytes 6, 7 and 8. Both
// fades read an entry, move each component by at most one and write it back; DarkenRangeStep
// leaves the pacing to its caller, while FadeRangeToColor waits for a retrace before each of its
// steps.
void SetPalette(const uint8_t* palette) {
  for (int index = 0; index < 256; ++index) {
    SetDacColor(static_cast<uint8_t>(index), palette[3 * index], palette[3 * index + 1],
                palette[3 * index + 2]);
  }
}

void DarkenRangeStep(uint8_t first, uint8_t last) {
  if (first > last) return;
  // The index is an int because last may be 255, which a uint8_t counter could never pass.
  for (int index = first; index <= last; ++index) {
    uint8_t red, green, blue;
    GetDacColor(static_cast<uint8_t>(index), red, green, blue);
    // Components stop at 0 separately: (10, 3, 0) becomes (7, 0, 0) after three steps.
    if (red > 0) --red;
    if (green > 0) --green;
    if (blue > 0) --blue;
    SetDacColor(static_cast<uint8_t>(index), red, green, blue);
  }
}

namespace {
uint8_t StepToward(uint8_t value, uint8_t target) {
  if (value > target) return value - 1;
  if (value < target) return value + 1;
  return value;
}
}  // namespace

void FadeRangeToColor(uint8_t first, uint8_t last, uint8_t red, uint8_t green, uint8_t blue) {
  if (first > last || red > 63 || green > 63 || blue > 63) return;
  // Six-bit values lie at most 63 apart, so 64 steps reach any target; components that arrive
  // early stay put.
  for (int step = 0; step < 64; ++step) {
    WaitVerticalRetrace();
    for (int index = first; index <= last; ++index) {
      uint8_t r, g, b;
      GetDacColor(static_cast<uint8_t>(index), r, g, b);
      SetDacColor(static_cast<uint8_t>(index), StepToward(r, red), StepToward(g, green),
                  StepToward(b, blue));
    }
  }
}
