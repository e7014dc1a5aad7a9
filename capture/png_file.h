// PNG files of display pictures.
#pragma once
#include <cstdint>
#include <string>

#include "platform/picture.h"

// 8-bit indexed, with the palette's six-bit values widened to eight bits.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const uint8_t* palette6);
// 8-bit RGB from 0xAARRGGBB pixels.
bool WriteArgbPng(const std::string& path, const uint32_t* argb, int width, int height);
// 8-bit RGB from packed RGB triples.
bool WriteRgbPng(const std::string& path, const uint8_t* rgb, int width, int height);
// A displayed picture as the display holds it: graphics as 320x200 indexed
// with its palette, text as the screen is drawn in the given blink phase.
bool WritePicturePng(const std::string& path, const DisplayedPicture& picture, BlinkPhase phase);
