// The PCX decoder (8-bit, one plane, run-length coded, 256-colour palette).
#pragma once
#include <cstdint>

#include "platform/pstring.h"

extern uint8_t LastPcxError;

// Decodes into a 64000-byte destination laid out like a screen page and a
// 768-byte palette reduced to six bits. Returns the result code.
uint8_t LoadPcx(const PString& file_name, uint8_t* destination, uint8_t* palette);
PString PcxErrorText();
// 1: "hej.pcx", 2: "cop_wl.pcx". Ends the program on a decoder failure.
void ShowPicture(uint8_t picture);
