// The raw-image loaders: one block read at a fixed distance from a file's end.
#include "images/raw_images.h"

#include "platform/runtime.h"
#include "platform/vga.h"

uint8_t LightBitmap[kLightWidth * kLightHeight] = {};
uint8_t ZoomPicture[kZoomWidth * kZoomHeight] = {};

namespace {
constexpr int64_t kSpotPaletteDistance = kPaletteBytes + kPageBytes;
constexpr int64_t kZoomPaletteDistance = kPaletteBytes + kZoomWidth * kZoomHeight;

// The whole palette is in hand before the first register changes, so a
// failing read leaves the colours as they were.
void LoadPaletteFrom(std::string_view name, int64_t distance) {
  uint8_t palette[kPaletteBytes];
  ReadFileTail(name, distance, palette, kPaletteBytes);
  for (int colour = 0; colour < 256; ++colour) {
    SetDacColor(static_cast<uint8_t>(colour), palette[3 * colour], palette[3 * colour + 1],
                palette[3 * colour + 2]);
  }
}
}  // namespace

void ReadFileTail(std::string_view name, int64_t distance, uint8_t* destination,
                  std::size_t count) {
  DataFile file = DataFile::Open(name);
  const int64_t size = file.Size();
  file.Seek(size - distance);
  file.Read(destination, count);
  file.Close();
}

void LoadSpotPalette() { LoadPaletteFrom("tezt.sci", kSpotPaletteDistance); }

void LoadSpotPicture(uint8_t* page) { ReadFileTail("tezt.sci", kPageBytes, page, kPageBytes); }

void LoadZoomPalette() { LoadPaletteFrom("slevor.sci", kZoomPaletteDistance); }

void LoadZoomPicture() {
  ReadFileTail("slevor.sci", sizeof ZoomPicture, ZoomPicture, sizeof ZoomPicture);
}

void LoadLightBitmap() {
  ReadFileTail("light.sci", sizeof LightBitmap, LightBitmap, sizeof LightBitmap);
}
