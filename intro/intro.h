// The intro's fixed sequence, from the sound set-up to the end screen.
#pragma once

// Runs once, top to bottom; ends the program with exit code 0.
[[noreturn]] void RunIntro();
// The credits, written on the cleared text screen.
void WriteEndScreen();
