// A picture turned into a frame for the video encoder: the lossy formats'
// 4:2:0 frame and the lossless format's indexed one, of a graphics picture
// and of a text screen (the prompts and the credits).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "capture/video_frames.h"
#include "platform/picture.h"

namespace {

std::unique_ptr<DisplayedPicture> BenchPicture(DisplayMode mode) {
  auto picture = std::make_unique<DisplayedPicture>();
  picture->mode = mode;
  for (int i = 0; i < kPageBytes; ++i) picture->pixels[i] = static_cast<uint8_t>(i * 7 / 320 + i);
  for (int i = 0; i < kPaletteBytes; ++i) picture->palette[i] = static_cast<uint8_t>(i % 64);
  // Letters of every colour on every background, some of them blinking.
  for (int i = 0; i < kTextScreenBytes; i += 2) {
    picture->cells[i] = static_cast<uint8_t>(32 + i % 95);
    picture->cells[i + 1] = static_cast<uint8_t>(i * 13);
  }
  picture->cursor = {10, 5};
  return picture;
}

void BM_VideoFrame(benchmark::State& state, VideoFrameForm form, DisplayMode mode) {
  StartBenchMachine();
  const std::unique_ptr<DisplayedPicture> picture = BenchPicture(mode);
  VideoFrameConverter converter(form);
  std::vector<uint8_t> frame(VideoFrameBytes(form));
  for (auto _ : state) {
    converter.Convert(*picture, BlinkPhaseAt(0), frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK_CAPTURE(BM_VideoFrame, i420_graphics, VideoFrameForm::kI420, DisplayMode::kGraphics)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VideoFrame, i420_text, VideoFrameForm::kI420, DisplayMode::kText)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VideoFrame, pal8_graphics, VideoFrameForm::kPal8, DisplayMode::kGraphics)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VideoFrame, pal8_text, VideoFrameForm::kPal8, DisplayMode::kText)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
