// Screenshots of the window (Ctrl+F5).
#pragma once
#include <cstdint>
#include <string>

struct ScreenshotNames {
  std::string display;  // as the display holds it
  std::string view;     // as the viewer sees it, 1600x1200
};
// The first pair of free names in the folder: copper-walruses-NNNN.png and
// copper-walruses-NNNN-1600x1200.png, never one that already exists.
ScreenshotNames NextScreenshotNames(const std::string& folder);
// Writes what the display shows now (at the given retrace, for the blink
// phase) under the next free names, each file whole or not at all; false
// with the reason when a file cannot be written.
bool SaveScreenshot(const std::string& folder, int64_t retrace, ScreenshotNames& names,
                    std::string& error);
