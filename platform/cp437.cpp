// Code page 437 text as UTF-8.
#include "platform/cp437.h"

#include "platform/vga.h"

// Turns single-byte characters into UTF-8 by looking each one up in kCp437ToUnicode and appending
// one, two or three bytes, enough for the table's 16-bit values. Screen rows are measured by
// TextRowLength first, so their trailing blanks never reach the output.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string Cp437ToUtf8(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\n') {
      out += '\n';
    } else {
      AppendUtf8(out, kCp437ToUnicode[static_cast<uint8_t>(c)]);
    }
  }
  return out;
}

int TextRowLength(const uint8_t* cells, int row) {
  int length = kTextColumns;
  // A cell is two bytes, character first: column 79 of row 1 is read at 160 + 158 = 318. A blank
  // row ends at 0.
  while (length > 0 &&
         (cells[160 * row + 2 * (length - 1)] == ' ' || cells[160 * row + 2 * (length - 1)] == 0)) {
    --length;
  }
  return length;
}

std::string TextRowAsUtf8(const uint8_t* cells, int row) {
  std::string line;
  const int length = TextRowLength(cells, row);
  for (int column = 0; column < length; ++column) {
    AppendUtf8(line, kCp437ToUnicode[cells[160 * row + 2 * column]]);
  }
  return line;
}
