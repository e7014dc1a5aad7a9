// Raw images found at a fixed distance back from the end of their files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int kLightWidth = 129;
constexpr int kLightHeight = 77;
constexpr int kZoomWidth = 158;
constexpr int kZoomHeight = 88;

extern uint8_t LightBitmap[kLightWidth * kLightHeight];
extern uint8_t ZoomPicture[kZoomWidth * kZoomHeight];

void LoadSpotPalette();               // "tezt.sci"
void LoadSpotPicture(uint8_t* page);  // "tezt.sci", all 64000 pixels
void LoadZoomPalette();               // "slevor.sci"
void LoadZoomPicture();               // "slevor.sci" into ZoomPicture
void LoadLightBitmap();               // "light.sci" into LightBitmap

// Opens the file, seeks to its size minus distance, reads count bytes and
// closes it; every failing step is the run-time error stop.
void ReadFileTail(std::string_view name, int64_t distance, uint8_t* destination, std::size_t count);
