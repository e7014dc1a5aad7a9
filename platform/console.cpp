// The text console: output at the cursor in the current attribute, with
// scrolling at the bottom of the window, into the TextScreen.
#include "platform/console.h"

#include <cstring>

#include "platform/vga.h"

uint8_t NormalAttribute = 0;

namespace {
uint8_t current_attribute = 0;
// The console writes where the BIOS cursor stands.
uint8_t& cursor_column = BiosCursor.column;
uint8_t& cursor_row = BiosCursor.row;
PString graphics_transcript;

uint8_t* Cell(int column, int row) { return TextScreen + 160 * (row - 1) + 2 * (column - 1); }

void ScrollUp() {
  std::memmove(TextScreen, TextScreen + 160, 160 * (kTextRows - 1));
  for (int column = 1; column <= kTextColumns; ++column) {
    uint8_t* cell = Cell(column, kTextRows);
    cell[0] = ' ';
    cell[1] = current_attribute;
  }
}

void NewLine() {
  cursor_column = 1;
  if (cursor_row == kTextRows) {
    ScrollUp();
  } else {
    ++cursor_row;
  }
}

void PutCharacter(uint8_t code) {
  uint8_t* cell = Cell(cursor_column, cursor_row);
  cell[0] = code;
  cell[1] = current_attribute;
  if (cursor_column == kTextColumns) {
    NewLine();
  } else {
    ++cursor_column;
  }
}
}  // namespace

void InitTextConsole() {
  // The emulated display starts in text mode, so there is no mode to leave;
  // the attribute under the cursor becomes the console's own.
  if (CurrentDisplayMode() != DisplayMode::kText) SetTextMode();
  NormalAttribute = Cell(cursor_column, cursor_row)[1] & 0x7F;
  current_attribute = NormalAttribute;
}

void ClearTextScreen() {
  for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
    TextScreen[2 * cell] = ' ';
    TextScreen[2 * cell + 1] = current_attribute;
  }
  cursor_column = 1;
  cursor_row = 1;
}

void MoveTextCursor(uint8_t column, uint8_t row) {
  // Positions outside the window are ignored, as the BIOS console does.
  if (column < 1 || column > kTextColumns || row < 1 || row > kTextRows) return;
  cursor_column = column;
  cursor_row = row;
}

void WriteText(const PString& text) {
  for (char c : text) {
    const uint8_t code = static_cast<uint8_t>(c);
    if (CurrentDisplayMode() == DisplayMode::kGraphics) graphics_transcript += c;
    if (code == '\r') {
      cursor_column = 1;
    } else if (code == '\n') {
      NewLine();
    } else {
      PutCharacter(code);
    }
  }
}

void WriteTextLine(const PString& text) {
  WriteText(text);
  WriteTextLine();
}

void WriteTextLine() {
  if (CurrentDisplayMode() == DisplayMode::kGraphics) graphics_transcript += '\n';
  NewLine();
}

void WriteDosText(const PString& text) {
  if (CurrentDisplayMode() != DisplayMode::kGraphics) {
    WriteText(text);
    return;
  }
  for (char c : text) {
    GraphicsTeletype(static_cast<uint8_t>(c), 7);
    if (c != '\r') graphics_transcript += c;
  }
}

void SetTextAttribute(uint8_t attribute) { current_attribute = attribute; }

void SetTextColor(uint8_t colour) {
  // Above 15 the colour keeps its low four bits and gains the blink flag.
  if (colour > 15) colour = (colour & 15) | 0x80;
  current_attribute = static_cast<uint8_t>((current_attribute & 0x70) | colour);
}

uint8_t TextScreenWidth() { return kTextColumns; }

void ResetTextConsole() {
  SetTextMode();
  current_attribute = NormalAttribute;
}

uint8_t CurrentTextAttribute() { return current_attribute; }
uint8_t CursorColumn() { return cursor_column; }
uint8_t CursorRow() { return cursor_row; }
const PString& GraphicsModeTranscript() { return graphics_transcript; }

void ResetConsole() {
  NormalAttribute = 0;
  current_attribute = 0;
  graphics_transcript.clear();
}
