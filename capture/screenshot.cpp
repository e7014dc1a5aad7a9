// Screenshots: the display's own picture and the viewer's 4:3 picture.
#include "capture/screenshot.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "capture/output_file.h"
#include "capture/png_file.h"
#include "platform/picture.h"

// Counts up from 1 and returns the first number for which both names are free, so a pair always
// shares its number: if only copper-walruses-0001-1600x1200.png is left, the next pair is 0002.
ScreenshotNames NextScreenshotNames(const std::string& folder) {
  namespace fs = std::filesystem;
  for (int number = 1;; ++number) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "copper-walruses-%04d", number);
    ScreenshotNames names{(fs::path(folder) / (std::string(stem) + ".png")).string(),
                          (fs::path(folder) / (std::string(stem) + "-1600x1200.png")).string()};
    // With an error code, exists answers false instead of throwing, so a folder that cannot be
    // examined ends the search at once and the trouble shows when the file is written.
    std::error_code error;
    if (!fs::exists(names.display, error) && !fs::exists(names.view, error)) return names;
  }
}

bool SaveScreenshot(const std::string& folder, int64_t retrace, ScreenshotNames& names,
                    std::string& error) {
  auto picture = std::make_unique<DisplayedPicture>();
  // Taken once, with one blink phase, so both files show the same moment.
  TakePicture(*picture);
  names = NextScreenshotNames(folder);
  const BlinkPhase phase = BlinkPhaseAt(retrace);
  std::vector<uint8_t> png;
  if (!EncodePicturePng(*picture, phase, png)) {
    error = "cannot encode the screenshot " + names.display;
    return false;
  }
  if (!WriteOutputBytes(names.display, png.data(), png.size(), error)) return false;
  // Three bytes a pixel: 1600 x 1200 x 3 = 5,760,000.
  std::vector<uint8_t> rgb(static_cast<size_t>(kViewWidth) * kViewHeight * 3);
  RenderViewRgb(*picture, phase, rgb.data());
  if (!EncodeRgbPng(rgb.data(), kViewWidth, kViewHeight, png)) {
    error = "cannot encode the screenshot " + names.view;
    return false;
  }
  // If this write fails, the display's file is already written and stays.
  return WriteOutputBytes(names.view, png.data(), png.size(), error);
}
