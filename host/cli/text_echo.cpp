// Turns the text screen into terminal text.
#include "host/cli/text_echo.h"

#include <unistd.h>

#include <vector>

#include "platform/vga.h"

namespace {
// The VGA's colour order (blue is bit 0) to the ANSI order (red is bit 0).
int AnsiColour(int vga) {
  static const int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kOrder[vga & 7];
}

std::string Sgr(uint8_t attribute) {
  const int ink = attribute & 15;
  const int paper = (attribute >> 4) & 7;
  // Appended piece by piece: GCC 12 warns of an overlap (-Wrestrict) that
  // cannot happen in `";" + std::to_string(...)`.
  std::string sgr = "\x1b[0;";
  sgr += std::to_string((ink & 8 ? 90 : 30) + AnsiColour(ink));
  sgr += ';';
  sgr += std::to_string(40 + AnsiColour(paper));
  if (attribute & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}
}  // namespace

std::string TextScreenAsText(const uint8_t* cells, bool ansi) {
  std::vector<std::string> rows;
  size_t last_used = 0;
  for (int row = 0; row < kTextRows; ++row) {
    const int length = TextRowLength(cells, row);
    std::string line;
    int current = -1;
    for (int column = 0; column < length; ++column) {
      const uint8_t attribute = cells[160 * row + 2 * column + 1];
      if (ansi && attribute != current) {
        line += Sgr(attribute);
        current = attribute;
      }
      const uint8_t code = cells[160 * row + 2 * column];
      AppendUtf8(line, kCp437ToUnicode[code]);
    }
    if (ansi && current >= 0) line += "\x1b[0m";
    rows.push_back(line);
    if (length > 0) last_used = rows.size();
  }
  std::string text;
  for (size_t row = 0; row < last_used; ++row) text += rows[row] + "\n";
  return text;
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
