// Pictures as the video encoder takes them: the 1600x1200 view, as planar
// 4:2:0 BT.709 in video range (I420), or as exact colours by palette index
// (PAL8: an index a pixel, then the frame's 256 colours).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/picture.h"

enum class VideoFrameForm { kI420, kPal8 };

// The bytes of one frame of the view in that form.
size_t VideoFrameBytes(VideoFrameForm form);
// The four-character code that names the form in a raw video stream.
const char (&VideoFrameFourcc(VideoFrameForm form))[5];

// Turns pictures into frames; keeps the scratch space the text mode needs.
class VideoFrameConverter {
 public:
  explicit VideoFrameConverter(VideoFrameForm form);
  // The picture, with the text mode's blink phase, into frame
  // (VideoFrameBytes long).
  void Convert(const DisplayedPicture& picture, BlinkPhase phase, uint8_t* frame);

 private:
  VideoFrameForm form_;
  // A text screen's view rows before they are repeated (RenderViewRowsArgb).
  std::vector<uint32_t> rows_;
};
