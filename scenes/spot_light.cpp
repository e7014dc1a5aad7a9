// The spot-light scene: the picture is read again for every frame, which
// wipes the previous light.
#include "scenes/spot_light.h"

#include "images/raw_images.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "screen/pages.h"
#include "screen/palette.h"

uint8_t* SpotPage = nullptr;

void PasteLight(uint16_t x, uint16_t y) {
  for (uint16_t r = 0; r < kLightHeight; ++r) {
    for (uint16_t c = 0; c < kLightWidth; ++c) {
      const uint16_t offset = static_cast<uint16_t>((y + r) * 320 + x + c);
      // Nothing is written past the page: those light pixels are lost.
      if (offset >= kPageBytes) continue;
      if (SpotPage[offset] == 8) SpotPage[offset] = LightBitmap[r * kLightWidth + c];
    }
  }
}

namespace {
void DrawSpotFrame(uint16_t x, uint16_t y) {
  LoadSpotPicture(SpotPage);
  PasteLight(x, y);
  CopyPage(SpotPage, VisibleScreen);
  WaitVerticalRetrace();
}
}  // namespace

void SpotLightScene() {
  SetGraphicsMode();
  ScenePage page(SpotPage);
  LoadSpotPalette();
  LoadLightBitmap();
  SetDacColor(0, 0, 0, 0);
  SetDacColor(8, 38, 38, 38);  // where the light can show: grey without it

  // Diagonally down to the right, then down to the left until the light has
  // left the picture's bottom.
  uint16_t x = 0;
  uint16_t y = 0;
  do {
    ++x;
    ++y;
    DrawSpotFrame(x, y);
  } while (y <= 120);
  do {
    --x;
    ++y;
    DrawSpotFrame(x, y);
  } while (x >= 1);

  page.Free();
  FadeRangeToColor(0, 255, 0, 0, 0);
}
