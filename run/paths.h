// A path as the run's lines name it and as two outputs are compared, and
// the program's lines on standard error.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Absolute (relative paths from `from`, the current folder when empty),
// lexically normal and without a trailing slash; "" is `from` itself.
std::filesystem::path NormalPath(const std::string& path, const std::string& from = "");

// The text with its control characters escaped (\n, \t, \r, \e, \xNN), so
// that a name holding them stays on its line and moves no cursor.
std::string Printable(std::string_view text);

// "copper-walruses: " and the words made from the format, escaped as
// Printable does, as one line on standard error.
void SayLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
