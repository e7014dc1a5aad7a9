// Integer lines and the quad outlines of the wireframe solid.
#pragma once
#include <cstdint>

// Both endpoints included; the same two endpoints give the same pixels in
// either order. No clipping: every endpoint must lie on the page.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint8_t* page);
// Corner 1 to 2, 2 to 3, 3 to 4 and 4 to 1, into the WorkPage.
void DrawQuadOutline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                     int16_t x4, int16_t y4, uint8_t colour);
