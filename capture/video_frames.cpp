// The view of a picture in the encoder's forms. A graphics picture goes
// straight from its indices and palette; a text screen is drawn first, one
// view row for each of its own rows, and repeated.
#include "capture/video_frames.h"

#include <cstring>

namespace {
constexpr size_t kViewPixels = size_t{kViewWidth} * kViewHeight;
constexpr int kChromaWidth = kViewWidth / 2;
constexpr int kChromaHeight = kViewHeight / 2;
// A PAL8 frame's colours after its indices: 256 of blue, green, red and
// alpha (opaque).
constexpr size_t kPaletteEntries = 256;
constexpr size_t kFramePaletteBytes = kPaletteEntries * 4;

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
int Red(uint32_t argb) { return (argb >> 16) & 0xFF; }
int Green(uint32_t argb) { return (argb >> 8) & 0xFF; }
int Blue(uint32_t argb) { return argb & 0xFF; }

// A graphics picture straight into the encoder's form: every pixel is a
// 5x6 block of the view, so a chroma sample covers one or two pixels of a
// single row. Along a row, each two pixels give five chroma samples: the
// first pixel's twice, the pair's mean, the second pixel's twice.
void GraphicsToYuv420(const DisplayedPicture& picture, uint8_t* yuv) {
  int red[256], green[256], blue[256];
  uint8_t cb_of[256], cr_of[256];
  // Each index's luma five times, written eight bytes at a time: the three
  // after the fifth are written over by the next pixel (or, after a row's
  // last, by the row copied below it).
  uint64_t luma_of[256];
  for (int i = 0; i < 256; ++i) {
    red[i] = Rgb6To8(picture.palette[3 * i]);
    green[i] = Rgb6To8(picture.palette[3 * i + 1]);
    blue[i] = Rgb6To8(picture.palette[3 * i + 2]);
    luma_of[i] = 0x0101010101010101ull * Luma(red[i], green[i], blue[i]);
    cb_of[i] = BlueDifference(4 * red[i], 4 * green[i], 4 * blue[i]);
    cr_of[i] = RedDifference(4 * red[i], 4 * green[i], 4 * blue[i]);
  }
  uint8_t* cb = yuv + kViewPixels;
  uint8_t* cr = cb + kChromaWidth * kChromaHeight;
  for (int row = 0; row < kScreenHeight; ++row) {
    const uint8_t* pixels = picture.pixels + row * kScreenWidth;
    uint8_t* luma = yuv + row * 6 * kViewWidth;
    for (int x = 0; x < kScreenWidth; ++x) std::memcpy(luma + 5 * x, &luma_of[pixels[x]], 8);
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

// View rows (each repeated `repeat` times down the view) to 4:2:0: luma
// once a row, chroma from the two view rows of each chroma row, which may
// come from two rows when `repeat` is odd.
void ViewRowsToYuv420(const uint32_t* rows, int repeat, uint8_t* yuv) {
  const int height = kViewHeight / repeat;
  for (int row = 0; row < height; ++row) {
    const uint32_t* in = rows + static_cast<size_t>(row) * kViewWidth;
    uint8_t* luma = yuv + static_cast<size_t>(row) * repeat * kViewWidth;
    uint32_t last = ~in[0];
    uint8_t last_luma = 0;
    for (int x = 0; x < kViewWidth; ++x) {
      if (in[x] != last) {
        last = in[x];
        last_luma = Luma(Red(last), Green(last), Blue(last));
      }
      luma[x] = last_luma;
    }
    for (int copy = 1; copy < repeat; ++copy) {
      std::memcpy(luma + copy * kViewWidth, luma, kViewWidth);
    }
  }
  uint8_t* cb = yuv + kViewPixels;
  uint8_t* cr = cb + kChromaWidth * kChromaHeight;
  for (int y = 0; y < kChromaHeight; ++y) {
    const uint32_t* top = rows + static_cast<size_t>(2 * y / repeat) * kViewWidth;
    const uint32_t* bottom = rows + static_cast<size_t>((2 * y + 1) / repeat) * kViewWidth;
    for (int x = 0; x < kChromaWidth; ++x) {
      const uint32_t p[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
      const int sum_r = Red(p[0]) + Red(p[1]) + Red(p[2]) + Red(p[3]);
      const int sum_g = Green(p[0]) + Green(p[1]) + Green(p[2]) + Green(p[3]);
      const int sum_b = Blue(p[0]) + Blue(p[1]) + Blue(p[2]) + Blue(p[3]);
      cb[y * kChromaWidth + x] = BlueDifference(sum_r, sum_g, sum_b);
      cr[y * kChromaWidth + x] = RedDifference(sum_r, sum_g, sum_b);
    }
  }
}

void PutPaletteEntry(uint8_t* entry, int red, int green, int blue) {
  entry[0] = static_cast<uint8_t>(blue);
  entry[1] = static_cast<uint8_t>(green);
  entry[2] = static_cast<uint8_t>(red);
  entry[3] = 0xFF;
}

// A graphics picture as its own indices in 5x6 blocks, its palette after.
void GraphicsToPal8(const DisplayedPicture& picture, uint8_t* frame) {
  for (int row = 0; row < kScreenHeight; ++row) {
    const uint8_t* pixels = picture.pixels + row * kScreenWidth;
    uint8_t* out = frame + row * 6 * kViewWidth;
    // Five bytes a pixel, written eight at a time as in GraphicsToYuv420.
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint64_t index = 0x0101010101010101ull * pixels[x];
      std::memcpy(out + 5 * x, &index, 8);
    }
    for (int copy = 1; copy < 6; ++copy) std::memcpy(out + copy * kViewWidth, out, kViewWidth);
  }
  uint8_t* palette = frame + kViewPixels;
  for (size_t i = 0; i < kPaletteEntries; ++i) {
    PutPaletteEntry(palette + 4 * i, Rgb6To8(picture.palette[3 * i]),
                    Rgb6To8(picture.palette[3 * i + 1]), Rgb6To8(picture.palette[3 * i + 2]));
  }
}

// View rows by the index of their colour in a palette made of the colours
// they use, in the order they come (a text screen has 16); the palette
// after. Colours past the 256th would all take the last index.
void ViewRowsToPal8(const uint32_t* rows, int repeat, uint8_t* frame) {
  uint32_t colours[kPaletteEntries];
  size_t count = 0;
  uint32_t last = ~rows[0];
  uint8_t last_index = 0;
  const int height = kViewHeight / repeat;
  for (int row = 0; row < height; ++row) {
    const uint32_t* in = rows + static_cast<size_t>(row) * kViewWidth;
    uint8_t* out = frame + static_cast<size_t>(row) * repeat * kViewWidth;
    for (int x = 0; x < kViewWidth; ++x) {
      if (in[x] != last) {
        last = in[x];
        size_t index = 0;
        while (index < count && colours[index] != last) ++index;
        if (index == count && count < kPaletteEntries) colours[count++] = last;
        last_index = static_cast<uint8_t>(index < count ? index : count - 1);
      }
      out[x] = last_index;
    }
    for (int copy = 1; copy < repeat; ++copy) std::memcpy(out + copy * kViewWidth, out, kViewWidth);
  }
  uint8_t* palette = frame + kViewPixels;
  for (size_t i = 0; i < kPaletteEntries; ++i) {
    const uint32_t colour = i < count ? colours[i] : 0;
    PutPaletteEntry(palette + 4 * i, Red(colour), Green(colour), Blue(colour));
  }
}
}  // namespace

size_t VideoFrameBytes(VideoFrameForm form) {
  return form == VideoFrameForm::kPal8 ? kViewPixels + kFramePaletteBytes : kViewPixels * 3 / 2;
}

const char (&VideoFrameFourcc(VideoFrameForm form))[5] {
  static const char kI420[5] = "I420";
  static const char kPal8[5] = {'P', 'A', 'L', 8, '\0'};
  return form == VideoFrameForm::kPal8 ? kPal8 : kI420;
}

VideoFrameConverter::VideoFrameConverter(VideoFrameForm form) : form_(form) {
  rows_.resize(size_t{kViewWidth} * kTextPixelHeight);
}

void VideoFrameConverter::Convert(const DisplayedPicture& picture, BlinkPhase phase,
                                  uint8_t* frame) {
  const bool pal8 = form_ == VideoFrameForm::kPal8;
  if (picture.mode == DisplayMode::kGraphics) {
    pal8 ? GraphicsToPal8(picture, frame) : GraphicsToYuv420(picture, frame);
    return;
  }
  RenderViewRowsArgb(picture, phase, rows_.data());
  const int repeat = ViewRowsPerRow(picture);
  pal8 ? ViewRowsToPal8(rows_.data(), repeat, frame)
       : ViewRowsToYuv420(rows_.data(), repeat, frame);
}
