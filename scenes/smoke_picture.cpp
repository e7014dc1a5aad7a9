// The smoke picture scene and its filter pass.
#include "scenes/smoke_picture.h"

#include <cstring>
#include <memory>

#include "images/pcx.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "screen/pages.h"

uint8_t* SmokePage = nullptr;

namespace {
std::unique_ptr<uint8_t[]> smoke_area;
}

void SmokePass(uint8_t* area) {
  // 206 stretches of 360 visits, 320 apart: columns 230..269 of every row are
  // filtered twice, and the last two stretches wrap round onto offsets 0..333.
  // Every neighbour lies below and to the side, so the picture climbs.
  for (uint16_t r = 0; r <= 205; ++r) {
    uint16_t o = static_cast<uint16_t>(320 * r - 90);
    for (int visit = 0; visit < 360; ++visit, ++o) {
      const uint16_t s = static_cast<uint16_t>(area[o] + area[static_cast<uint16_t>(o + 318)] +
                                               area[static_cast<uint16_t>(o + 321)] +
                                               area[static_cast<uint16_t>(o + 640)]);
      uint16_t v = s >> 2;
      if (v != 0) --v;
      // Visits past the page store nothing: the hidden tail stays black.
      if (o < kPageBytes) area[o] = static_cast<uint8_t>(v);
    }
  }
}

void SmokePictureScene() {
  // The hidden tail (offsets 64000..65535) is black and stays black, since
  // visits there store nothing: rows 198 and 199 draw black from below, and
  // what leaves the top is gone, not fed back in at the bottom.
  smoke_area = AllocateBlock(kSmokeAreaBytes);
  std::memset(smoke_area.get(), 0, kSmokeAreaBytes);
  SmokePage = smoke_area.get();

  ShowPicture(2);
  CopyBlock(VisibleScreen, SmokePage, kPageBytes);
  ClearPage(0, VisibleScreen);
  CopyBlock(SmokePage, VisibleScreen, kPageBytes);
  DelayMs(5000);

  uint16_t frame = 1;
  do {
    SmokePass(SmokePage);
    CopyBlock(SmokePage, VisibleScreen, kPageBytes);
    ++frame;
    WaitVerticalRetrace();
  } while (frame != 100);
}

void ResetSmokePage() {
  smoke_area.reset();
  SmokePage = nullptr;
}
