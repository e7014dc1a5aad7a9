// PNG files of display pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture.h"

// 8-bit indexed, with the palette's six-bit values widened to eight bits.
bool EncodeIndexedPng(const uint8_t* pixels, int width, int height, const uint8_t* palette6,
                      std::vector<uint8_t>& png);
// From 0xAARRGGBB pixels: indexed (4 or 8 bits) when the picture has at most
// 256 colours, 8-bit RGB otherwise; decoded, it gives the same RGB.
bool EncodeArgbPng(const uint32_t* argb, int width, int height, std::vector<uint8_t>& png);
// 8-bit RGB from packed RGB triples.
bool EncodeRgbPng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>& png);
// A displayed picture as the display holds it: graphics as 320x200 indexed
// with its palette, text as the screen is drawn in the given blink phase.
bool EncodePicturePng(const DisplayedPicture& picture, BlinkPhase phase, std::vector<uint8_t>& png);
