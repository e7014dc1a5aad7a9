// Standard error held back while a library that writes to it directly
// tries something (SDL's video drivers, the display libraries under them):
// what it wrote is kept, to be named in the program's own line or passed
// on.
#pragma once
#include <string>

class HeldStderr {
 public:
  // From here on, what is written to file descriptor 2 goes aside; when no
  // scratch file can be had, it goes on to standard error as before.
  HeldStderr();
  ~HeldStderr();
  HeldStderr(const HeldStderr&) = delete;
  HeldStderr& operator=(const HeldStderr&) = delete;

  // Standard error is itself again; what was written since the start (or
  // the last Release) is returned.
  std::string Release();
  // What was written since the start, on one line: its lines joined by
  // "; ", without the line ends.
  static std::string OneLine(const std::string& text);

 private:
  void Hold();
  int saved_ = -1;
  void* scratch_ = nullptr;  // the std::FILE* it goes to
};
