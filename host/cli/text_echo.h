// The final text screen left on the terminal, as a DOS prompt leaves it.
#pragma once
#include <cstdint>
#include <string>

extern const uint16_t kCp437ToUnicode[256];

// CP437 bytes as UTF-8.
std::string Cp437ToUtf8(const std::string& bytes);
// Row by row, trailing blanks trimmed and trailing empty rows dropped; with
// ansi, the attributes' colours and blinking as SGR sequences.
std::string TextScreenAsText(const uint8_t* cells, bool ansi);
// Whether standard output is a terminal (colours, progress lines).
bool StdoutIsTerminal();
