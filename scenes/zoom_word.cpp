// The zooming word scene and its nearest-sample scaler.
#include "scenes/zoom_word.h"

#include <cmath>

#include "images/raw_images.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "screen/pages.h"

uint8_t* ZoomPage = nullptr;
StripFont ZoomStripFont = {};

void ScalePicture(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  // Running sums, each step added before its use: every destination pixel
  // takes the source pixel under the right and lower end of its span.
  const double sx_step = 158.0 / w;
  const double sy_step = 88.0 / h;
  double sy = 0.0;
  for (uint16_t i = 1; i <= h; ++i) {
    sy += sy_step;
    const int source_row = static_cast<int>(std::nearbyint(sy)) - 1;
    const uint8_t* source = ZoomPicture + source_row * kZoomWidth;
    uint8_t* destination = ZoomPage + (y + i - 1) * kScreenWidth + x;
    double sx = 0.0;
    for (uint16_t j = 1; j <= w; ++j) {
      sx += sx_step;
      const uint8_t pixel = source[static_cast<int>(std::nearbyint(sx)) - 1];
      if (pixel != 0) destination[j - 1] = pixel;
    }
  }
}

namespace {
// One frame: the copy centred near column 145 and row p + 17, then the
// caption straight onto the screen, then one retrace to show it.
void DrawZoomFrame(uint16_t z, uint16_t p) {
  ClearPage(0, ZoomPage);
  ScalePicture(static_cast<uint16_t>(120 - z / 2), static_cast<uint16_t>(p - z / 2),
               static_cast<uint16_t>(z + 50), static_cast<uint16_t>(z + 35));
  CopyPage(ZoomPage, VisibleScreen);
  DrawStripText(ZoomStripFont, 225, 170, "EN SLEV");
  WaitVerticalRetrace();
}
}  // namespace

void ZoomWordScene() {
  ScenePage page(ZoomPage);
  SetGraphicsMode();
  LoadStripFont(ZoomStripFont);
  LoadZoomPalette();
  SetDacColor(0, 35, 0, 29);  // the dark purple background
  SetDacColor(15, 63, 63, 63);
  SetDacColor(18, 52, 52, 52);  // the caption's ink
  LoadZoomPicture();

  // First movement: in place, twice in and out.
  uint16_t z = 0;
  for (uint16_t pass = 1; pass <= 2; ++pass) {
    do {
      ++z;
      DrawZoomFrame(z, 90);
    } while (z <= 40);
    do {
      --z;
      DrawZoomFrame(z, 90);
    } while (z != 0);
  }

  // Second movement: down while growing and back, then up and back.
  uint16_t p = 90;
  for (uint16_t pass = 1; pass <= 2; ++pass) {
    do {
      ++z;
      if (pass == 1) {
        ++p;
      } else {
        --p;
      }
      DrawZoomFrame(z, p);
    } while (z <= 40);
    do {
      --z;
      if (pass == 1) {
        --p;
      } else {
        ++p;
      }
      DrawZoomFrame(z, p);
    } while (z != 0);
  }

  page.Free();
  ResetTextConsole();
}
