// The spot-light scene: a light crossing "tezt.sci", seen only through colour 8.
#pragma once
#include <cstdint>

// The scene's drawing page; null outside the scene.
extern uint8_t* SpotPage;

void SpotLightScene();
// Pastes LightBitmap with its top-left pixel at (x, y) onto the pixels of
// SpotPage that hold colour 8. Offsets are formed in 16 bits: light rows
// from page row 205 on come out at the top of the page, 64 columns further
// right; rows 200..204 fall past the page's end and are dropped.
void PasteLight(uint16_t x, uint16_t y);
