// Code page 437, the text mode's characters, as Unicode: the text a screen
// shows, for a terminal or for a screen reader.
#pragma once
#include <cstdint>
#include <string>

extern const uint16_t kCp437ToUnicode[256];

void AppendUtf8(std::string& out, uint32_t code);
// CP437 bytes as UTF-8; line ends stay line ends.
std::string Cp437ToUtf8(const std::string& bytes);
// The characters of a row (0-based) of the 80x25 text cells as UTF-8,
// trailing blanks dropped.
std::string TextRowAsUtf8(const uint8_t* cells, int row);
// How many characters of the row stand before its trailing blanks (spaces
// or NULs).
int TextRowLength(const uint8_t* cells, int row);
