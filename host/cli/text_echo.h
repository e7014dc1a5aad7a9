// The final text screen left on the terminal, as a DOS prompt leaves it.
#pragma once
#include <cstdint>
#include <string>

#include "platform/cp437.h"

// Row by row, trailing blanks trimmed and trailing empty rows dropped; with
// ansi, the attributes' colours and blinking as SGR sequences.
std::string TextScreenAsText(const uint8_t* cells, bool ansi);
// Whether standard output is a terminal (colours, progress lines).
bool StdoutIsTerminal();
