// The text console: cursor, window, attributes and output into TextScreen.
#pragma once
#include <cstdint>

#include "platform/pstring.h"

// The attribute found under the cursor at start-up, blink bit cleared.
extern uint8_t NormalAttribute;

// Set-up before the intro's first step: text mode, window the whole screen,
// NormalAttribute and the current attribute from the cell under the cursor.
void InitTextConsole();

void ClearTextScreen();
// Column and row count from 1.
void MoveTextCursor(uint8_t column, uint8_t row);
void WriteText(const PString& text);
void WriteTextLine(const PString& text);
void WriteTextLine();
// Output through DOS, the way the run time's own messages go: DOS hands
// each byte to the BIOS teletype in colour 7, so in the graphics mode the
// text is drawn on the screen from the cursor (and kept for the host, as
// below); in text mode it is WriteText.
void WriteDosText(const PString& text);
void SetTextAttribute(uint8_t attribute);
void SetTextColor(uint8_t colour);
uint8_t TextScreenWidth();
void ResetTextConsole();

uint8_t CurrentTextAttribute();
// 1-based cursor position.
uint8_t CursorColumn();
uint8_t CursorRow();

// Everything written through the console while the graphics mode was on,
// as plain lines: the host prints it when the program ends in that mode.
const PString& GraphicsModeTranscript();

void ResetConsole();
