// Video export and screenshots.
#include "capture/recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/ffmpeg_process.h"
#include "capture/frame_ring.h"
#include "capture/output_file.h"
#include "capture/raw_video_stream.h"
#include "capture/screenshot.h"
#include "capture/sound_queue.h"
#include "capture/video_frames.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/picture.h"
#include "platform/sound_stream.h"
#include "platform/vga.h"
#include "tests/test_support.h"

namespace {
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
  std::string error;
  ASSERT_TRUE(SaveScreenshot(dir, 0, names, error)) << error;
  IndexedPng png;
  ASSERT_TRUE(ReadIndexedPng(names.display, png));
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.pixels[0], 4);
  EXPECT_EQ(png.pixels[63999], 15);
  EXPECT_EQ(png.palette[3 * 4], 170);  // default red
  const std::string size = CommandOutput("identify -format '%w %h' '" + names.view + "'");
  EXPECT_EQ(size, "1600 1200");
  ASSERT_TRUE(SaveScreenshot(dir, 0, names, error)) << error;
  EXPECT_EQ(names.display, dir + "/copper-walruses-0002.png");
}
}  // namespace

namespace {
std::string Probe(const std::string& dir, const std::string& stream, const std::string& entries) {
  return CommandOutput("ffprobe -v error -select_streams " + stream + " -show_entries stream=" +
                       entries + " -of default=nw=1:nk=1 '" + dir + "/run.mp4'");
}

// What a recording of the whole run must hold.
void CheckPlayableVideoOfTheWholeRun(const std::string& dir, const ProgramRun& run) {
  EXPECT_NE(run.out.find("video: " + dir + "/run.mp4"), std::string::npos) << run.out;
  EXPECT_EQ(Probe(dir, "v:0", "codec_name"), "h264\n");
  EXPECT_EQ(Probe(dir, "a:0", "codec_name"), "aac\n");
  EXPECT_EQ(Probe(dir, "v:0", "width,height"), "1600\n1200\n");
  EXPECT_EQ(Probe(dir, "v:0", "display_aspect_ratio"), "4:3\n");
  // Labelled with a level that hardware decoders capped at 5.x take: 5.1
  // holds 1600x1200 at 70 frames a second.
  const int level = std::atoi(Probe(dir, "v:0", "level").c_str());
  EXPECT_GT(level, 0);
  EXPECT_LE(level, 51);
  // About 70 frames a second, one per retrace.
  const std::string rate = Probe(dir, "v:0", "r_frame_rate");
  EXPECT_EQ(rate, "35043/500\n");
  // The video lasts the whole run: from time 0 to the end screen and five
  // seconds after; the sound lasts as long.
  const std::vector<DumpLine> lines = ReadDumpIndex(dir + "/dump");
  ASSERT_FALSE(lines.empty());
  const double run_seconds = lines.back().ms / 1000.0;
  const double video_seconds = std::atof(Probe(dir, "v:0", "duration").c_str());
  const double audio_seconds = std::atof(Probe(dir, "a:0", "duration").c_str());
  EXPECT_NEAR(video_seconds, run_seconds + 5, 2.0 / 70);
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
  // The video holds each picture from the retrace it first shows: at one
  // frame a retrace, frame n is retrace n. Scaled down to the display's size.
  const std::string raw = dir + "/frame.rgb";
  CommandOutput("ffmpeg -v error -y -i '" + dir + "/run.mp4' -vf 'fps=35043/500,select=eq(n\\," +
                std::to_string(picked->tick) +
                "),scale=320:200:flags=area' -frames:v 1 -f rawvideo " + "-pix_fmt rgb24 '" + raw +
                "'");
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
  CommandOutput("ffmpeg -v error -y -i '" + dir +
                "/run.mp4' -map 0:a:0 -f s16le -ac 2 -ar 48000 '" + decoded + "'");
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

// A copy of the data set without one file: the run ends early, at the scene
// that reads it.
std::string DataWithout(const std::string& name, const std::string& file) {
  const std::string dir = MakeTempDir(name);
  std::filesystem::copy(CW_DATA_DIR, dir, std::filesystem::copy_options::recursive);
  std::filesystem::remove(dir + "/" + file);
  return dir;
}

std::string ProbeStreams(const std::string& video, const std::string& entries) {
  return CommandOutput("ffprobe -v error -show_entries stream=" + entries +
                       " -of default=nw=1:nk=1 '" + video + "'");
}

// The extension chooses the format. A run without the music module ends
// after the prompts, so each video is short.
TEST(Recording, TheExtensionChoosesTheFormat) {
  const std::string data = DataWithout("no-module-data", "veck.gdm");
  const std::string dir = MakeTempDir("formats");
  const std::string encoders = CommandOutput("ffmpeg -hide_banner -encoders");
  const struct {
    const char* name;
    const char* streams;
    const char* needs;
  } kCases[] = {
      {"run.mp4", "h264\nyuv420p\naac\n", "libx264"},
      {"run.MOV", "h264\nyuv420p\naac\n", "libx264"},
      {"run.mkv", "png\npal8\nflac\n", "png"},
      {"run.webm", "vp9\nyuv420p\nopus\n", "libvpx-vp9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (encoders.find(c.needs) == std::string::npos) continue;
    const std::string video = dir + "/" + c.name;
    const ProgramRun run = RunProgram(
        {"--headless", "--data", data, "--keys", "enter,enter,enter,enter", "--record", video});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("video: " + video), std::string::npos) << run.out;
    EXPECT_EQ(ProbeStreams(video, "codec_name,pix_fmt"), c.streams);
    EXPECT_EQ(ProbeStreams(video, "width,height"), "1600\n1200\n");
  }
}

// Frame n of the video resampled at one frame a retrace: the picture that
// retrace showed, as packed RGB.
std::string FrameAtRetrace(const std::string& video, long long retrace, const std::string& raw) {
  CommandOutput("ffmpeg -v error -y -i '" + video + "' -vf 'fps=35043/500,select=eq(n\\," +
                std::to_string(retrace) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw +
                "'");
  return ReadWholeFile(raw);
}

// The lossless format: every pixel of a frame is the view of the dumped
// picture, and every sample is the WAV's. A run without slevor.sci ends
// after the point cloud.
TEST(Recording, MkvHoldsTheExactPicturesAndSound) {
  if (CommandOutput("ffmpeg -hide_banner -encoders").find(" png ") == std::string::npos) {
    GTEST_SKIP() << "no PNG encoder";
  }
  const std::string data = DataWithout("short-run-data", "slevor.sci");
  const std::string dir = MakeTempDir("lossless");
  const ProgramRun run =
      RunProgram({"--headless", "--data", data, "--keys", "enter,enter,enter,enter", "--dump",
                  dir + "/dump", "--wav", dir + "/run.wav", "--record", dir + "/run.mkv"});
  ASSERT_EQ(run.exit_code, 2) << run.err;
  const std::vector<DumpLine> lines = ReadDumpIndex(dir + "/dump");
  ASSERT_GT(lines.size(), 300u);
  {
    SCOPED_TRACE("a graphics picture in 5x6 blocks");
    const DumpLine& line = lines[lines.size() - 40];
    ASSERT_EQ(line.mode, "graphics");
    IndexedPng dumped;
    ASSERT_TRUE(ReadIndexedPng(dir + "/dump/" + line.file, dumped));
    std::string expected;
    for (int y = 0; y < 1200; ++y) {
      for (int x = 0; x < 1600; ++x) {
        const unsigned char* colour = &dumped.palette[3 * dumped.pixels[(y / 6) * 320 + x / 5]];
        expected.append(reinterpret_cast<const char*>(colour), 3);
      }
    }
    EXPECT_TRUE(FrameAtRetrace(dir + "/run.mkv", line.tick, dir + "/g.rgb") == expected);
  }
  {
    SCOPED_TRACE("a prompt as the window draws it");
    // Retraces 8 to 15 show blinking text and no cursor.
    const DumpLine* prompt = nullptr;
    for (const DumpLine& line : lines) {
      if (line.mode == "text" && line.tick <= 10) prompt = &line;
    }
    ASSERT_NE(prompt, nullptr);
    auto picture = std::make_unique<DisplayedPicture>();
    const std::string cells = ReadWholeFile(dir + "/dump/" + prompt->file.substr(0, 6) + ".cells");
    ASSERT_EQ(cells.size(), static_cast<size_t>(kTextScreenBytes));
    std::memcpy(picture->cells, cells.data(), cells.size());
    std::string expected(static_cast<size_t>(kViewWidth) * kViewHeight * 3, '\0');
    RenderViewRgb(*picture, BlinkPhaseAt(10), reinterpret_cast<uint8_t*>(expected.data()));
    EXPECT_TRUE(FrameAtRetrace(dir + "/run.mkv", 10, dir + "/t.rgb") == expected);
  }
  {
    SCOPED_TRACE("the sound");
    CommandOutput("ffmpeg -v error -y -i '" + dir + "/run.mkv' -map 0:a:0 -f s16le '" + dir +
                  "/sound.raw'");
    const std::string wav = ReadWholeFile(dir + "/run.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_TRUE(ReadWholeFile(dir + "/sound.raw") == wav.substr(44));
  }
}

// The picture the dump says was shown at a retrace, drawn at the view's
// size as the window draws it in RGB: a graphics picture from its PNG in 5x6
// blocks, a text screen from its cells with the retrace's blink phase and
// the cursor given.
std::string DumpedView(const std::string& dump, const DumpLine& line, long long retrace,
                       TextCursor cursor) {
  std::string view(size_t{kViewWidth} * kViewHeight * 3, '\0');
  if (line.mode == "graphics") {
    IndexedPng png;
    if (!ReadIndexedPng(dump + "/" + line.file, png)) return "";
    for (int y = 0; y < kViewHeight; ++y) {
      for (int x = 0; x < kViewWidth; ++x) {
        const unsigned char* colour = &png.palette[3 * png.pixels[(y / 6) * 320 + x / 5]];
        std::memcpy(&view[(size_t{kViewWidth} * y + x) * 3], colour, 3);
      }
    }
    return view;
  }
  auto picture = std::make_unique<DisplayedPicture>();
  const std::string cells = ReadWholeFile(dump + "/" + line.file.substr(0, 6) + ".cells");
  if (cells.size() != static_cast<size_t>(kTextScreenBytes)) return "";
  std::memcpy(picture->cells, cells.data(), cells.size());
  picture->cursor = cursor;
  RenderViewRgb(*picture, BlinkPhaseAt(retrace), reinterpret_cast<uint8_t*>(view.data()));
  return view;
}

// A whole run recorded losslessly: every frame the video holds, decoded, is
// the picture the dump shows at its retrace, pixel for pixel; every picture
// of the dump starts a frame, and the other frames are a text screen's
// blinking or the last picture held to the end.
TEST(Recording, EveryFrameOfAWholeRunsMkvIsTheDumpsPicture) {
  if (CommandOutput("ffmpeg -hide_banner -encoders").find(" png ") == std::string::npos) {
    GTEST_SKIP() << "no PNG encoder";
  }
  const std::string dir = MakeTempDir("whole-mkv");
  const std::string video = dir + "/x.mkv";
  const ProgramRun run =
      RunProgram({"--headless", "--data", CW_DATA_DIR, "--keys", "enter,enter,enter,enter",
                  "--dump", dir + "/dump", "--record", video});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ProbeStreams(video, "codec_name,pix_fmt"), "png\npal8\nflac\n");
  const std::vector<DumpLine> lines = ReadDumpIndex(dir + "/dump");
  ASSERT_GT(lines.size(), 1000u);
  // Matroska keeps times in milliseconds: each is the nearest retrace's.
  std::vector<long long> retraces;
  {
    std::istringstream times(
        CommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                      "packet=pts -of csv=p=0 '" +
                      video + "'"));
    for (long long ms = 0; times >> ms;) {
      const long long retrace = std::llround(ms * 35043.0 / 500'000.0);
      EXPECT_LE(std::llabs(RetraceStartNs(retrace) / 1'000'000 - ms), 1) << ms;
      retraces.push_back(retrace);
    }
  }
  ASSERT_FALSE(retraces.empty());
  EXPECT_EQ(retraces.front(), 0);
  FILE* decoded = popen(("ffmpeg -v error -i '" + video +
                         "' -map 0:v:0 -fps_mode passthrough -enc_time_base 1/1000 -f rawvideo "
                         "-pix_fmt rgb24 -")
                            .c_str(),
                        "r");
  ASSERT_NE(decoded, nullptr);
  std::string frame(size_t{kViewWidth} * kViewHeight * 3, '\0');
  size_t next_line = 0;
  int wrong = 0;
  for (size_t n = 0; n < retraces.size(); ++n) {
    const long long retrace = retraces[n];
    ASSERT_EQ(std::fread(frame.data(), 1, frame.size(), decoded), frame.size()) << "frame " << n;
    // The dump's lines up to this retrace: each must have started a frame.
    const bool starts_a_picture = next_line < lines.size() && lines[next_line].tick == retrace;
    while (next_line < lines.size() && lines[next_line].tick <= retrace) {
      EXPECT_EQ(lines[next_line].tick, retrace) << "no frame for " << lines[next_line].file;
      ++next_line;
    }
    ASSERT_GT(next_line, 0u);
    const DumpLine& line = lines[next_line - 1];
    if (!starts_a_picture) {
      const bool blinks = line.mode == "text" && BlinkMayChangeAt(retrace);
      EXPECT_TRUE(blinks || n + 1 == retraces.size()) << "frame " << n << " at " << retrace;
    }
    std::string expected = DumpedView(dir + "/dump", line, retrace, {0, 0});
    ASSERT_EQ(expected.size(), frame.size()) << line.file;
    if (expected != frame && line.mode == "text" && BlinkPhaseAt(retrace).cursor_on) {
      // The dump does not keep the cursor: it is in the cell of the first
      // pixel that differs (a cell is 20x48 pixels of the view).
      size_t first = 0;
      while (expected[first] == frame[first]) ++first;
      const int x = static_cast<int>(first / 3 % kViewWidth);
      const int y = static_cast<int>(first / 3 / kViewWidth);
      const TextCursor cursor{static_cast<uint8_t>(x / 20 + 1), static_cast<uint8_t>(y / 48 + 1)};
      expected = DumpedView(dir + "/dump", line, retrace, cursor);
    }
    if (expected != frame && ++wrong <= 5) {
      ADD_FAILURE() << "frame " << n << " at retrace " << retrace << " is not " << line.file;
    }
  }
  EXPECT_EQ(std::fgetc(decoded), EOF) << "more frames than packets";
  EXPECT_EQ(pclose(decoded), 0);
  EXPECT_EQ(next_line, lines.size()) << "pictures of the dump after the video's end";
  EXPECT_EQ(wrong, 0);
  std::filesystem::remove_all(dir);
}

// The lossless format's frames: by each frame's own palette, every pixel is
// the view's colour, in graphics (5x6 blocks of the palette) and in text
// (the cells as the window draws them, blinking letters and cursor shown).
TEST(VideoFrames, IndexedFramesHoldTheViewsExactColours) {
  auto picture = std::make_unique<DisplayedPicture>();
  for (int i = 0; i < kPageBytes; ++i) picture->pixels[i] = static_cast<uint8_t>(i * 7 + i / 320);
  for (int i = 0; i < kPaletteBytes; ++i) picture->palette[i] = static_cast<uint8_t>(i * 5 % 64);
  for (int i = 0; i < kTextScreenBytes; i += 2) {
    picture->cells[i] = static_cast<uint8_t>(i / 2 % 256);
    picture->cells[i + 1] = static_cast<uint8_t>(i * 13 / 2);
  }
  picture->cursor = {7, 3};
  VideoFrameConverter converter(VideoFrameForm::kPal8);
  std::vector<uint8_t> frame(VideoFrameBytes(VideoFrameForm::kPal8));
  std::vector<uint8_t> view(size_t{kViewWidth} * kViewHeight * 3);
  for (const DisplayMode mode : {DisplayMode::kGraphics, DisplayMode::kText}) {
    SCOPED_TRACE(mode == DisplayMode::kGraphics ? "graphics" : "text");
    picture->mode = mode;
    const BlinkPhase phase{true, true};
    converter.Convert(*picture, phase, frame.data());
    RenderViewRgb(*picture, phase, view.data());
    const uint8_t* palette = frame.data() + size_t{kViewWidth} * kViewHeight;
    int wrong = 0;
    for (size_t i = 0; i < size_t{kViewWidth} * kViewHeight; ++i) {
      const uint8_t* entry = palette + 4 * frame[i];
      // Blue, green, red, opaque.
      wrong += entry[0] != view[3 * i + 2] || entry[1] != view[3 * i + 1] ||
               entry[2] != view[3 * i] || entry[3] != 0xFF;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Frames handed to a pipe in place: a buffer is given out to be filled again
// only once its reader has read it. Frames far smaller than the pipe, two
// buffers and a reader that starts late and reads in small pieces: a
// buffer filled again too early would change what the pipe still held.
TEST(FrameRing, EveryFrameArrivesAsItWasFilled) {
  const std::string dir = MakeTempDir("frame-ring");
  FfmpegProcess reader;
  std::string error;
  ASSERT_TRUE(
      reader.Start({"/bin/sh", "-c", "sleep 0.3; exec dd bs=1000 status=none of='" + dir + "/out'"},
                   true, error))
      << error;
  std::atomic<bool> stop{false};
  FrameRing ring(reader, stop);
  constexpr size_t kFrameBytes = 10000;
  ASSERT_TRUE(ring.Allocate(kFrameBytes, 2, error)) << error;
  std::string expected;
  for (int n = 0; n < 300; ++n) {
    uint8_t* frame = ring.Next();
    ASSERT_NE(frame, nullptr);
    std::memset(frame, n, kFrameBytes);
    const std::string header = "frame " + std::to_string(n) + "\n";
    ring.Filled(header);
    expected += header + std::string(kFrameBytes, static_cast<char>(n));
  }
  EXPECT_TRUE(ring.Finish());
  EXPECT_TRUE(reader.Wait(false));
  EXPECT_TRUE(ReadWholeFile(dir + "/out") == expected);
}

// A reader that goes away, and one that never reads while the writer is
// told to stop: the ring's waits end, and it says the frames did not all go.
TEST(FrameRing, WaitsEndWhenTheReaderGoesOrTheWriterStops) {
  signal(SIGPIPE, SIG_IGN);
  const struct {
    const char* what;
    const char* reader;
    bool stop;
  } kCases[] = {
      {"a reader that goes away", "exec head -c 50000 > /dev/null", false},
      {"a reader that never reads", "exec sleep 60", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FfmpegProcess reader;
    std::string error;
    ASSERT_TRUE(reader.Start({"/bin/sh", "-c", c.reader}, true, error)) << error;
    std::atomic<bool> stop{false};
    FrameRing ring(reader, stop);
    ASSERT_TRUE(ring.Allocate(size_t{1} << 20, 2, error)) << error;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (c.stop) stop = true;
    });
    bool all_given = true;
    for (int n = 0; n < 100 && all_given; ++n) {
      uint8_t* frame = ring.Next();
      all_given = frame != nullptr;
      if (all_given) {
        std::memset(frame, n, size_t{1} << 20);
        ring.Filled("");
      }
    }
    EXPECT_FALSE(ring.Finish() && all_given);
    stopper.join();
    reader.Wait(true);
  }
}

// What the encoder reads: pictures at the exact times given, and nothing
// for the retraces in between.
TEST(RawVideoStream, PicturesAtTheirTimes) {
  const std::string dir = MakeTempDir("raw-stream");
  const int64_t kTimes[] = {0, RetraceStartNs(1), RetraceStartNs(7), RetraceStartNs(2436)};
  const char kI420[5] = "I420";
  std::string stream = RawVideoStreamHeader(16, 8, kI420);
  for (int64_t time : kTimes) {
    stream += RawVideoFrameHeader(time, 16 * 8 * 3 / 2);
    stream += std::string(16 * 8 * 3 / 2, static_cast<char>(time % 251));
  }
  WriteWholeFile(dir + "/s.mkv", stream);
  EXPECT_EQ(CommandOutput("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt "
                          "-of default=nw=1:nk=1 '" +
                          dir + "/s.mkv'"),
            "rawvideo\n16\n8\nyuv420p\n");
  std::string expected;
  for (int64_t time : kTimes) expected += std::to_string(time) + "\n";
  EXPECT_EQ(CommandOutput("ffprobe -v error -show_entries packet=pts -of default=nw=1:nk=1 '" +
                          dir + "/s.mkv'"),
            expected);
}
}  // namespace

namespace {
// A host on the real clock whose audio device is a thread that pulls 10 ms
// of sound every 10 ms, as SDL's callback does, and keeps the longest pull.
std::chrono::steady_clock::time_point host_start;
std::atomic<bool> device_on{false};
std::atomic<int64_t> longest_pull_ns{0};
std::atomic<int64_t> pulls{0};
std::thread device;

int64_t RealNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              host_start)
      .count();
}

void RealSleepUntil(int64_t ns) {
  const int64_t now = RealNowNs();
  if (ns > now) std::this_thread::sleep_for(std::chrono::nanoseconds(ns - now));
}

bool OpenPullingDevice() {
  device_on = true;
  device = std::thread([] {
    std::vector<int16_t> frames(480 * kOutputChannels);
    auto next = std::chrono::steady_clock::now();
    while (device_on.load()) {
      const auto before = std::chrono::steady_clock::now();
      MixSoundFrames(frames.data(), 480);
      const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - before)
                               .count();
      if (took > longest_pull_ns.load()) longest_pull_ns = took;
      ++pulls;
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  return true;
}

void ClosePullingDevice() {
  device_on = false;
  if (device.joinable()) device.join();
}

// The ffmpeg processes this test program started.
std::vector<pid_t> ChildrenOfThisProgram() {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadWholeFile(entry.path().string() + "/stat");
    // "pid (comm) state ppid ...": the command may hold spaces.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid()) {
      children.push_back(std::stoi(name));
    }
  }
  return children;
}
}  // namespace

// ffmpeg stopped for two seconds in the middle of a recording: the audio
// device's pulls go on as before, the program waits for the encoder
// instead, and the video still holds every picture and all the sound.
TEST(Recording, AStoppedEncoderHoldsUpNeitherTheSoundNorTheVideo) {
  StartCleanMachine();
  host_start = std::chrono::steady_clock::now();
  longest_pull_ns = 0;
  pulls = 0;
  Host host;
  host.now_ns = RealNowNs;
  host.sleep_until = RealSleepUntil;
  host.open_sound = OpenPullingDevice;
  host.close_sound = ClosePullingDevice;
  InstallHost(host);
  SetGraphicsMode();
  const std::string dir = MakeTempDir("stopped-encoder");
  std::string error;
  const std::unique_ptr<Output> recording = MakeVideoOutput(dir + "/run.mp4", false);
  ASSERT_TRUE(StartFedOutput(*recording, error)) << error;
  ASSERT_TRUE(OpenSoundOutput(ClockNowNs()));
  // A new picture at every retrace for four seconds; ffmpeg stopped from
  // the first second to the third.
  const std::vector<pid_t> encoders = ChildrenOfThisProgram();
  ASSERT_EQ(encoders.size(), 2u);
  // The program itself may wait for the encoder meanwhile: ffmpeg is
  // stopped and resumed from a thread of the test's own.
  int64_t pulls_while_stopped = 0;
  std::thread stopper([&] {
    RealSleepUntil(1'000'000'000);
    for (pid_t pid : encoders) kill(pid, SIGSTOP);
    const int64_t before = pulls.load();
    RealSleepUntil(3'000'000'000);
    pulls_while_stopped = pulls.load() - before;
    for (pid_t pid : encoders) kill(pid, SIGCONT);
  });
  int pictures = 0;
  while (ClockNowNs() < 4'000'000'000) {
    std::memset(VisibleScreen, pictures % 256, 64000);
    ++pictures;
    WaitVerticalRetrace();
    WaitRetraceEnd();
  }
  stopper.join();
  const int64_t end_ns = ClockNowNs();
  const int64_t last_retrace = LastShownRetrace();
  FinishSoundStream(end_ns);
  const int64_t sound_frames = SoundFramesWritten();
  ASSERT_TRUE(FinishFedOutput(*recording, true)) << (recording->Failed(error), error);
  InstallHost(Host{});
  std::printf(
      "audio device: %lld pulls of 10 ms (%lld while ffmpeg was stopped for 2 s), the "
      "longest %.3f ms\n",
      static_cast<long long>(pulls.load()), static_cast<long long>(pulls_while_stopped),
      longest_pull_ns.load() / 1e6);
  // The device went on pulling while ffmpeg took nothing (about 200 pulls).
  EXPECT_GT(pulls_while_stopped, 50);
  const std::string video = dir + "/run.mp4";
  // Every picture, and the last one held to the end.
  EXPECT_EQ(
      std::atoi(CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames -of default=nw=1:nk=1 '" +
                              video + "'")
                    .c_str()),
      pictures + 1);
  const double video_seconds = std::atof(CommandOutput("ffprobe -v error -select_streams v:0 "
                                                       "-show_entries stream=duration -of "
                                                       "default=nw=1:nk=1 '" +
                                                       video + "'")
                                             .c_str());
  const double audio_seconds = std::atof(CommandOutput("ffprobe -v error -select_streams a:0 "
                                                       "-show_entries stream=duration -of "
                                                       "default=nw=1:nk=1 '" +
                                                       video + "'")
                                             .c_str());
  EXPECT_NEAR(video_seconds, RetraceStartNs(last_retrace) / 1e9 + 1.0 / 70, 2.0 / 70);
  EXPECT_NEAR(audio_seconds, sound_frames / 48000.0, 0.03);
  std::filesystem::remove_all(dir);
}

// The sound queue's writer held up for twenty seconds of sound: every push
// still returns at once (a push that waited would never return here), and
// once the writer goes on it gets every frame, in order, in one piece.
TEST(SoundQueue, PushesNeverWaitForTheWriterAndLoseNothing) {
  std::mutex hold;
  hold.lock();
  std::vector<int16_t> written;
  bool first = true;
  SoundQueue queue([&](const int16_t* frames, size_t count) {
    if (first) {
      // The writer waits until the pushes are done.
      std::lock_guard<std::mutex> wait(hold);
      first = false;
    }
    written.insert(written.end(), frames, frames + count * kOutputChannels);
    return true;
  });
  // Chunks of odd sizes, as devices pull them, each frame numbered.
  std::vector<int16_t> pushed;
  const int kChunks[] = {1, 480, 1024, 4096, 7, 2048};
  for (int i = 0; pushed.size() < size_t{20} * kOutputRateHz * kOutputChannels; ++i) {
    const int count = kChunks[i % 6];
    std::vector<int16_t> chunk;
    for (int f = 0; f < count; ++f) {
      const auto n = static_cast<int16_t>(pushed.size() / 2 + f);
      chunk.push_back(n);
      chunk.push_back(static_cast<int16_t>(~n));
    }
    queue.Push(chunk.data(), count);
    pushed.insert(pushed.end(), chunk.begin(), chunk.end());
  }
  hold.unlock();
  ASSERT_TRUE(queue.Finish());
  EXPECT_TRUE(written == pushed);
  // After the end a push is not taken.
  queue.Push(pushed.data(), 1);
  EXPECT_EQ(written.size(), pushed.size());
}
