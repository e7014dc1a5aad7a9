/*
 * Swaps file descriptor 2 for a temporary file, so that output bypassing stdio is caught too, then
 * puts the saved descriptor back and reads the file.
 */
#include "host/sdl/held_stderr.h"

#include <unistd.h>

#include <cstdio>

HeldStderr::HeldStderr() { Hold(); }

HeldStderr::~HeldStderr() { Release(); }

void HeldStderr::Hold() {
  std::FILE* scratch = std::tmpfile();
  if (!scratch) return;
  // Text buffered before the hold must still reach the real standard error.
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  if (saved_ < 0 || dup2(fileno(scratch), STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
    std::fclose(scratch);
    return;
  }
  scratch_ = scratch;
}

std::string HeldStderr::Release() {
  // Null when the hold failed or was already released, so the destructor may follow an explicit
  // Release.
  if (!scratch_) return "";
  std::FILE* scratch = static_cast<std::FILE*>(scratch_);
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
  scratch_ = nullptr;
  std::string text;
  // The duplicated descriptor shares the file's offset, which the writes left at the end.
  std::rewind(scratch);
  char block[512];
  for (size_t got; (got = std::fread(block, 1, sizeof block, scratch)) > 0;) {
    // A library that writes without end would not fill the line.
    if (text.size() < 4096) text.append(block, got);
  }
  std::fclose(scratch);
  return text;
}

std::string HeldStderr::OneLine(const std::string& text) {
  std::string line;
  size_t at = 0;
  // Blank lines add no separator: "a\r\n\nb " becomes "a; b".
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(at, end - at);
    while (!part.empty() && (part.back() == '\r' || part.back() == ' ')) part.pop_back();
    if (!part.empty()) line += (line.empty() ? "" : "; ") + part;
    at = end + 1;
  }
  return line;
}
