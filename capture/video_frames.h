// Pictures as the video encoder takes them: the 1600x1200 view, as planar
// 4:2:0 BT.709 in video range (I420) or as exact RGB (BGR0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/picture.h"

enum class VideoFrameForm { kI420, kBgr0 };

// The bytes of one frame of the view in that form.
size_t VideoFrameBytes(VideoFrameForm form);

// Turns pictures into frames; keeps the scratch space the text mode needs.
class VideoFrameConverter {
 public:
  explicit VideoFrameConverter(VideoFrameForm form);
  // The picture, with the text mode's blink phase, into frame
  // (VideoFrameBytes long).
  void Convert(const DisplayedPicture& picture, BlinkPhase phase, uint8_t* frame);

 private:
  VideoFrameForm form_;
  std::vector<uint8_t> rgb_;
};
