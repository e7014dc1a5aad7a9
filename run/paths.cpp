// Paths made absolute and normal, one way for every line and comparison;
// the program's lines on standard error.
#include "run/paths.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace fs = std::filesystem;

// Turns paths into one comparable spelling and puts messages on standard error, one line each.
// SayLine formats first and then passes the whole text through Printable, so control characters
// from an argument are escaped too.
fs::path NormalPath(const std::string& path, const std::string& from) {
  std::error_code error;
  const fs::path base = from.empty() ? fs::current_path(error) : fs::path(from);
  fs::path normal = (base / (path.empty() ? "." : path)).lexically_normal();
  // A trailing slash leaves an empty file name: "/tmp/out/" becomes "/tmp/out", while "/" is its
  // own parent and stays.
  if (normal.filename().empty() && normal.has_parent_path()) normal = normal.parent_path();
  return normal;
}

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared unsigned, so UTF-8 bytes from 0x80 up pass unchanged.
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte == 0x1B) {
      shown += "\\e";
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

void SayLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args; the writing pass needs its own copy.
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> words(size > 0 ? static_cast<size_t>(size) + 1 : 1, '\0');
  if (size > 0) std::vsnprintf(words.data(), words.size(), format, again);
  va_end(again);
  std::fprintf(stderr, "copper-walruses: %s\n", Printable(words.data()).c_str());
}
