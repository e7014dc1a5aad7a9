// The zooming word scene: the ladle picture scaled up and down above "EN SLEV".
#pragma once
#include <cstdint>

#include "text/strip_font.h"

// The scene's drawing page; null outside the scene.
extern uint8_t* ZoomPage;
// The scene's own copy of the strip font, for its caption.
extern StripFont ZoomStripFont;

void ZoomWordScene();
// Draws ZoomPicture scaled to w x h into ZoomPage with its top-left corner at
// (x, y); colour 0 is transparent. The caller keeps the copy on the page and
// w <= 315, h <= 175.
void ScalePicture(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
