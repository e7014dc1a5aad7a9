// Video export and screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/screenshot.h"
#include "platform/vga.h"
#include "tests/test_support.h"

namespace {
std::string Capture(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST(Recording, MissingFfmpegIsOneClearLineBeforeAnythingRuns) {
  const std::string empty = MakeTempDir("no-ffmpeg");
  const std::string dump = MakeTempDir("no-ffmpeg-dump");
  const ProgramRun run = RunProgramWithEnv(
      {"--headless", "--record", empty + "/out.mp4", "--dump", dump}, "", {"PATH=" + empty});
  EXPECT_EQ(run.exit_code, 64);
  EXPECT_NE(run.err.find("ffmpeg"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("apt-get install ffmpeg"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.out.empty());
  EXPECT_FALSE(std::filesystem::exists(dump + "/frames.tsv"));
}

TEST(Screenshots, NamesNeverOverwriteAnEarlierShot) {
  const std::string dir = MakeTempDir("shots");
  ScreenshotNames first = NextScreenshotNames(dir);
  EXPECT_EQ(first.display, dir + "/copper-walruses-0001.png");
  EXPECT_EQ(first.view, dir + "/copper-walruses-0001-1600x1200.png");
  WriteWholeFile(first.display, "x");
  EXPECT_EQ(NextScreenshotNames(dir).display, dir + "/copper-walruses-0002.png");
  // Either file of a pair being there is enough to skip its number.
  WriteWholeFile(dir + "/copper-walruses-0002-1600x1200.png", "x");
  EXPECT_EQ(NextScreenshotNames(dir).display, dir + "/copper-walruses-0003.png");
}

TEST(Screenshots, SavesTheDisplayAndTheViewersPicture) {
  StartCleanMachine();
  SetGraphicsMode();
  VisibleScreen[0] = 4;
  VisibleScreen[63999] = 15;
  const std::string dir = MakeTempDir("shot-save");
  ScreenshotNames names;
  ASSERT_TRUE(SaveScreenshot(dir, 0, names));
  IndexedPng png;
  ASSERT_TRUE(ReadIndexedPng(names.display, png));
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.pixels[0], 4);
  EXPECT_EQ(png.pixels[63999], 15);
  EXPECT_EQ(png.palette[3 * 4], 170);  // default red
  const std::string size = Capture("identify -format '%w %h' '" + names.view + "'");
  EXPECT_EQ(size, "1600 1200");
  ASSERT_TRUE(SaveScreenshot(dir, 0, names));
  EXPECT_EQ(names.display, dir + "/copper-walruses-0002.png");
}
}  // namespace

namespace {
std::string Probe(const std::string& dir, const std::string& stream, const std::string& entries) {
  return Capture("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
                 " -of default=nw=1:nk=1 '" + dir + "/run.mp4'");
}

// What a recording of the whole run must hold.
void CheckPlayableVideoOfTheWholeRun(const std::string& dir, const ProgramRun& run) {
  EXPECT_NE(run.out.find("video: " + dir + "/run.mp4"), std::string::npos) << run.out;
  EXPECT_EQ(Probe(dir, "v:0", "codec_name"), "h264\n");
  EXPECT_EQ(Probe(dir, "a:0", "codec_name"), "aac\n");
  EXPECT_EQ(Probe(dir, "v:0", "width,height"), "1600\n1200\n");
  EXPECT_EQ(Probe(dir, "v:0", "display_aspect_ratio"), "4:3\n");
  // About 70 frames a second, one per retrace.
  const std::string rate = Probe(dir, "v:0", "r_frame_rate");
  EXPECT_EQ(rate, "35043/500\n");
  // The video lasts the whole run: from time 0 to the end screen and a
  // moment after; the sound lasts as long.
  const std::vector<DumpLine> lines = ReadDumpIndex(dir + "/dump");
  ASSERT_FALSE(lines.empty());
  const double run_seconds = lines.back().ms / 1000.0;
  const double video_seconds = std::atof(Probe(dir, "v:0", "duration").c_str());
  const double audio_seconds = std::atof(Probe(dir, "a:0", "duration").c_str());
  EXPECT_GT(video_seconds, run_seconds);
  EXPECT_LT(video_seconds, run_seconds + 3);
  EXPECT_NEAR(audio_seconds, video_seconds, 1.0 / 70);
}

void CheckPointCloudFrameEqualsTheDump(const std::string& dir) {
  const std::vector<DumpLine> lines = ReadDumpIndex(dir + "/dump");
  // The middle of the longest run of consecutive graphics retraces that the
  // point cloud makes: find the picture shown at a retrace in it.
  const DumpLine* picked = nullptr;
  for (size_t i = 200; i < lines.size(); ++i) {
    if (lines[i].mode == "graphics" && lines[i - 1].tick + 1 == lines[i].tick &&
        lines[i - 100].mode == "graphics" && lines[i - 100].tick + 100 == lines[i].tick) {
      picked = &lines[i - 50];
      break;
    }
  }
  ASSERT_NE(picked, nullptr);
  IndexedPng dumped;
  ASSERT_TRUE(ReadIndexedPng(dir + "/dump/" + picked->file, dumped));
  // Frame n of the video is retrace n; scale it down to the display's size.
  const std::string raw = dir + "/frame.rgb";
  Capture("ffmpeg -v error -y -i '" + dir + "/run.mp4' -vf 'select=eq(n\\," +
          std::to_string(picked->tick) + "),scale=320:200:flags=area' -frames:v 1 -f rawvideo " +
          "-pix_fmt rgb24 '" + raw + "'");
  const std::string frame = ReadWholeFile(raw);
  ASSERT_EQ(frame.size(), 320u * 200 * 3);
  double total_error = 0;
  int bad_pixels = 0;
  for (int i = 0; i < 64000; ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int expected = dumped.palette[3 * dumped.pixels[i] + c];
      const int got = static_cast<unsigned char>(frame[3 * i + c]);
      worst = std::max(worst, std::abs(expected - got));
      total_error += std::abs(expected - got);
    }
    if (worst > 48) ++bad_pixels;
  }
  EXPECT_LT(total_error / (64000 * 3), 4.0);
  EXPECT_LT(bad_pixels, 64000 / 100);
}

void CheckSoundIsTheSoundOfTheWav(const std::string& dir) {
  const std::string decoded = dir + "/sound.raw";
  Capture("ffmpeg -v error -y -i '" + dir + "/run.mp4' -map 0:a:0 -f s16le -ac 2 -ar 48000 '" +
          decoded + "'");
  const std::string video_sound = ReadWholeFile(decoded);
  const std::string wav = ReadWholeFile(dir + "/run.wav");
  ASSERT_GT(wav.size(), 44u);
  const size_t wav_samples = (wav.size() - 44) / 2;
  const size_t video_samples = video_sound.size() / 2;
  EXPECT_NEAR(double(video_samples), double(wav_samples), 2 * 1024.0 * 2);
  auto sample = [](const std::string& bytes, size_t offset, size_t i) {
    int16_t v;
    std::memcpy(&v, bytes.data() + offset + 2 * i, 2);
    return double(v);
  };
  double signal = 0, difference = 0;
  const size_t n = std::min(wav_samples, video_samples);
  for (size_t i = 0; i < n; ++i) {
    const double w = sample(wav, 44, i);
    signal += w * w;
    const double d = w - sample(video_sound, 0, i);
    difference += d * d;
  }
  ASSERT_GT(signal, 0) << "the run's sound is silent";
  // AAC is lossy: the difference holds under a hundredth of the energy.
  EXPECT_LT(difference / signal, 0.01);
}

// The checks share one recording, made once: a whole run headless.
TEST(RecordedRun, VideoHoldsTheRunsPicturesAndSound) {
  const std::string dir = MakeTempDir("recorded");
  const ProgramRun run = RunProgram({"--headless", "--data", CW_DATA_DIR, "--keys",
                                     "enter,enter,enter,enter", "--dump", dir + "/dump", "--wav",
                                     dir + "/run.wav", "--record", dir + "/run.mp4"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  {
    SCOPED_TRACE("a playable video of the whole run");
    CheckPlayableVideoOfTheWholeRun(dir, run);
  }
  {
    SCOPED_TRACE("a point-cloud frame");
    CheckPointCloudFrameEqualsTheDump(dir);
  }
  {
    SCOPED_TRACE("the sound");
    CheckSoundIsTheSoundOfTheWav(dir);
  }
  std::filesystem::remove_all(dir);
}
}  // namespace
