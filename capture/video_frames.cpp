// The view of a picture in the encoder's forms. A graphics picture goes
// straight from its indices and palette; a text screen is drawn first.
#include "capture/video_frames.h"

#include <cstring>

namespace {
// BT.709 in video range: luma of one pixel, chroma of the sum of four.
uint8_t Luma(int red, int green, int blue) {
  return static_cast<uint8_t>(((47 * red + 157 * green + 16 * blue + 128) >> 8) + 16);
}
uint8_t BlueDifference(int red4, int green4, int blue4) {
  return static_cast<uint8_t>(((-26 * red4 - 87 * green4 + 112 * blue4 + 512) >> 10) + 128);
}
uint8_t RedDifference(int red4, int green4, int blue4) {
  return static_cast<uint8_t>(((112 * red4 - 102 * green4 - 10 * blue4 + 512) >> 10) + 128);
}

// Packed RGB to planar 4:2:0; chroma is the mean of each 2x2 block.
void RgbToYuv420(const uint8_t* rgb, int width, int height, uint8_t* yuv) {
  uint8_t* luma = yuv;
  uint8_t* cb = yuv + width * height;
  uint8_t* cr = cb + (width / 2) * (height / 2);
  for (int y = 0; y < height; y += 2) {
    for (int x = 0; x < width; x += 2) {
      int sum_r = 0, sum_g = 0, sum_b = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* p = rgb + 3 * ((y + dy) * width + x + dx);
          luma[(y + dy) * width + x + dx] = Luma(p[0], p[1], p[2]);
          sum_r += p[0];
          sum_g += p[1];
          sum_b += p[2];
        }
      }
      const int chroma = (y / 2) * (width / 2) + x / 2;
      cb[chroma] = BlueDifference(sum_r, sum_g, sum_b);
      cr[chroma] = RedDifference(sum_r, sum_g, sum_b);
    }
  }
}

// A graphics picture straight into the encoder's form: every pixel is a
// 5x6 block of the view, so a chroma sample covers one or two pixels of a
// single row. Along a row, each two pixels give five chroma samples: the
// first pixel's twice, the pair's mean, the second pixel's twice.
void GraphicsToYuv420(const DisplayedPicture& picture, uint8_t* yuv) {
  int red[256], green[256], blue[256];
  uint8_t luma_of[256], cb_of[256], cr_of[256];
  for (int i = 0; i < 256; ++i) {
    red[i] = Rgb6To8(picture.palette[3 * i]);
    green[i] = Rgb6To8(picture.palette[3 * i + 1]);
    blue[i] = Rgb6To8(picture.palette[3 * i + 2]);
    luma_of[i] = Luma(red[i], green[i], blue[i]);
    cb_of[i] = BlueDifference(4 * red[i], 4 * green[i], 4 * blue[i]);
    cr_of[i] = RedDifference(4 * red[i], 4 * green[i], 4 * blue[i]);
  }
  constexpr int kChromaWidth = kViewWidth / 2;
  uint8_t* cb = yuv + kViewWidth * kViewHeight;
  uint8_t* cr = cb + kChromaWidth * (kViewHeight / 2);
  for (int row = 0; row < kScreenHeight; ++row) {
    const uint8_t* pixels = picture.pixels + row * kScreenWidth;
    uint8_t* luma = yuv + row * 6 * kViewWidth;
    for (int x = 0; x < kScreenWidth; ++x) std::memset(luma + 5 * x, luma_of[pixels[x]], 5);
    for (int copy = 1; copy < 6; ++copy) std::memcpy(luma + copy * kViewWidth, luma, kViewWidth);
    uint8_t* cb_row = cb + row * 3 * kChromaWidth;
    uint8_t* cr_row = cr + row * 3 * kChromaWidth;
    for (int x = 0; x < kScreenWidth; x += 2) {
      const int a = pixels[x], b = pixels[x + 1];
      const int sum_r = 2 * (red[a] + red[b]), sum_g = 2 * (green[a] + green[b]),
                sum_b = 2 * (blue[a] + blue[b]);
      uint8_t* cb_at = cb_row + 5 * (x / 2);
      uint8_t* cr_at = cr_row + 5 * (x / 2);
      cb_at[0] = cb_at[1] = cb_of[a];
      cr_at[0] = cr_at[1] = cr_of[a];
      cb_at[2] = BlueDifference(sum_r, sum_g, sum_b);
      cr_at[2] = RedDifference(sum_r, sum_g, sum_b);
      cb_at[3] = cb_at[4] = cb_of[b];
      cr_at[3] = cr_at[4] = cr_of[b];
    }
    for (int copy = 1; copy < 3; ++copy) {
      std::memcpy(cb_row + copy * kChromaWidth, cb_row, kChromaWidth);
      std::memcpy(cr_row + copy * kChromaWidth, cr_row, kChromaWidth);
    }
  }
}

// The view's exact colours as blue, green, red and a zero byte per pixel.
void RgbToBgr0(const uint8_t* rgb, size_t pixels, uint8_t* bgr0) {
  for (size_t i = 0; i < pixels; ++i) {
    bgr0[4 * i] = rgb[3 * i + 2];
    bgr0[4 * i + 1] = rgb[3 * i + 1];
    bgr0[4 * i + 2] = rgb[3 * i];
    bgr0[4 * i + 3] = 0;
  }
}

// A graphics picture as the view draws it (5x6 blocks), in BGR0.
void GraphicsToBgr0(const DisplayedPicture& picture, uint8_t* bgr0) {
  uint8_t colour[256][4];
  for (int i = 0; i < 256; ++i) {
    colour[i][0] = Rgb6To8(picture.palette[3 * i + 2]);
    colour[i][1] = Rgb6To8(picture.palette[3 * i + 1]);
    colour[i][2] = Rgb6To8(picture.palette[3 * i]);
    colour[i][3] = 0;
  }
  constexpr size_t kRowBytes = size_t{kViewWidth} * 4;
  for (int row = 0; row < kScreenHeight; ++row) {
    const uint8_t* pixels = picture.pixels + row * kScreenWidth;
    uint8_t* out = bgr0 + row * 6 * kRowBytes;
    for (int x = 0; x < kViewWidth; ++x) std::memcpy(out + 4 * x, colour[pixels[x / 5]], 4);
    for (int copy = 1; copy < 6; ++copy) std::memcpy(out + copy * kRowBytes, out, kRowBytes);
  }
}

}  // namespace

size_t VideoFrameBytes(VideoFrameForm form) {
  const size_t pixels = size_t{kViewWidth} * kViewHeight;
  return form == VideoFrameForm::kBgr0 ? pixels * 4 : pixels * 3 / 2;
}

VideoFrameConverter::VideoFrameConverter(VideoFrameForm form) : form_(form) {
  rgb_.resize(size_t{kViewWidth} * kViewHeight * 3);
}

void VideoFrameConverter::Convert(const DisplayedPicture& picture, BlinkPhase phase,
                                  uint8_t* frame) {
  const bool graphics = picture.mode == DisplayMode::kGraphics;
  if (form_ == VideoFrameForm::kBgr0) {
    if (graphics) {
      GraphicsToBgr0(picture, frame);
    } else {
      RenderViewRgb(picture, phase, rgb_.data());
      RgbToBgr0(rgb_.data(), size_t{kViewWidth} * kViewHeight, frame);
    }
  } else if (graphics) {
    GraphicsToYuv420(picture, frame);
  } else {
    RenderViewRgb(picture, phase, rgb_.data());
    RgbToYuv420(rgb_.data(), kViewWidth, kViewHeight, frame);
  }
}
