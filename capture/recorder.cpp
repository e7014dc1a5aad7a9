// The video recorder. Pictures go to ffmpeg through a pipe as raw RGB frames,
// one per retrace; the sound is kept in a scratch file and joined with the
// video at the end, so neither stream can hold up the other.
#include "capture/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/picture.h"
#include "platform/sound_stream.h"

namespace {
struct Recorder {
  std::string ffmpeg;
  std::string output;
  std::string scratch_video;
  std::string scratch_sound;
  pid_t encoder = -1;
  std::FILE* frames = nullptr;
  std::FILE* sound = nullptr;
  int64_t next_frame = 0;
  bool write_failed = false;
  DisplayedPicture picture;
  DisplayedPicture last_picture;
  BlinkPhase last_phase;
  bool have_last = false;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> yuv;
  bool progress = false;
  int64_t total_ms = 0;
  int64_t last_progress_second = -1;
};
std::unique_ptr<Recorder> recorder;

// Starts ffmpeg with the arguments, no shell in between; with a pipe on its
// standard input when stdin_pipe is given.
pid_t Spawn(const std::vector<std::string>& args, std::FILE** stdin_pipe) {
  int fds[2] = {-1, -1};
  if (stdin_pipe && pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (stdin_pipe) {
      dup2(fds[0], STDIN_FILENO);
      close(fds[0]);
      close(fds[1]);
    } else {
      const int null = open("/dev/null", O_RDONLY);
      if (null >= 0) dup2(null, STDIN_FILENO);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (stdin_pipe) {
    close(fds[0]);
    if (pid < 0) {
      close(fds[1]);
      return -1;
    }
    // Frames are megabytes: a wide pipe saves most of the switching.
#ifdef F_SETPIPE_SZ
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
#endif
    *stdin_pipe = fdopen(fds[1], "wb");
    if (*stdin_pipe) setvbuf(*stdin_pipe, nullptr, _IONBF, 0);
  }
  return pid;
}

bool WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

// Packed RGB to planar 4:2:0 with the BT.709 matrix in video range, the
// form the encoder takes as it is; chroma is the mean of each 2x2 block.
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
// single row.
void GraphicsToYuv420(const DisplayedPicture& picture, uint8_t* yuv) {
  int luma_of[256], red[256], green[256], blue[256];
  for (int i = 0; i < 256; ++i) {
    red[i] = Rgb6To8(picture.palette[3 * i]);
    green[i] = Rgb6To8(picture.palette[3 * i + 1]);
    blue[i] = Rgb6To8(picture.palette[3 * i + 2]);
    luma_of[i] = Luma(red[i], green[i], blue[i]);
  }
  constexpr int kChromaWidth = kViewWidth / 2;
  uint8_t* cb = yuv + kViewWidth * kViewHeight;
  uint8_t* cr = cb + kChromaWidth * (kViewHeight / 2);
  for (int row = 0; row < kScreenHeight; ++row) {
    const uint8_t* pixels = picture.pixels + row * kScreenWidth;
    uint8_t* luma = yuv + row * 6 * kViewWidth;
    for (int x = 0; x < kViewWidth; ++x) luma[x] = static_cast<uint8_t>(luma_of[pixels[x / 5]]);
    for (int copy = 1; copy < 6; ++copy) std::memcpy(luma + copy * kViewWidth, luma, kViewWidth);
    uint8_t* cb_row = cb + row * 3 * kChromaWidth;
    uint8_t* cr_row = cr + row * 3 * kChromaWidth;
    for (int x = 0; x < kChromaWidth; ++x) {
      const int a = pixels[(2 * x) / 5], b = pixels[(2 * x + 1) / 5];
      const int sum_r = 2 * (red[a] + red[b]), sum_g = 2 * (green[a] + green[b]),
                sum_b = 2 * (blue[a] + blue[b]);
      cb_row[x] = BlueDifference(sum_r, sum_g, sum_b);
      cr_row[x] = RedDifference(sum_r, sum_g, sum_b);
    }
    for (int copy = 1; copy < 3; ++copy) {
      std::memcpy(cb_row + copy * kChromaWidth, cb_row, kChromaWidth);
      std::memcpy(cr_row + copy * kChromaWidth, cr_row, kChromaWidth);
    }
  }
}

void ShowProgress(int64_t retrace) {
  const int64_t second = RetraceStartNs(retrace) / 1'000'000'000;
  if (second == recorder->last_progress_second) return;
  recorder->last_progress_second = second;
  std::printf("\rrecording: %lld s of about %lld s", static_cast<long long>(second),
              static_cast<long long>((recorder->total_ms + 999) / 1000));
  std::fflush(stdout);
}

void WriteFrame(int64_t retrace) {
  Recorder& r = *recorder;
  TakePicture(r.picture);
  const BlinkPhase phase = BlinkPhaseAt(retrace);
  // A still picture is drawn once and sent again as it is.
  if (!r.have_last || !DrawnAlike(r.picture, phase, r.last_picture, r.last_phase)) {
    if (r.picture.mode == DisplayMode::kGraphics) {
      GraphicsToYuv420(r.picture, r.yuv.data());
    } else {
      RenderViewRgb(r.picture, phase, r.rgb.data());
      RgbToYuv420(r.rgb.data(), kViewWidth, kViewHeight, r.yuv.data());
    }
    std::swap(r.picture, r.last_picture);
    r.last_phase = phase;
    r.have_last = true;
  }
  if (std::fwrite(r.yuv.data(), 1, r.yuv.size(), r.frames) != r.yuv.size()) r.write_failed = true;
}

// Every retrace is one frame; frames the clock has not shown yet (the
// start) are filled with what the display shows.
void OnRetrace(int64_t retrace) {
  if (!recorder || recorder->write_failed) return;
  while (recorder->next_frame <= retrace && !recorder->write_failed) {
    WriteFrame(recorder->next_frame);
    ++recorder->next_frame;
  }
  if (recorder->progress) ShowProgress(retrace);
}

void OnSound(const int16_t* frames, int frame_count) {
  if (recorder && recorder->sound) {
    std::fwrite(frames, sizeof(int16_t) * kOutputChannels, frame_count, recorder->sound);
  }
}
}  // namespace

std::string FindFfmpeg() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool StartRecording(const std::string& path, std::string& error) {
  auto started = std::make_unique<Recorder>();
  started->ffmpeg = FindFfmpeg();
  if (started->ffmpeg.empty()) {
    error = "ffmpeg was not found on PATH";
    return false;
  }
  started->output = path;
  const std::filesystem::path scratch_dir = std::filesystem::temp_directory_path();
  const std::string stem = "copper-walruses-" + std::to_string(getpid());
  started->scratch_video = (scratch_dir / (stem + "-video.mkv")).string();
  started->scratch_sound = (scratch_dir / (stem + "-sound.raw")).string();
  started->sound = std::fopen(started->scratch_sound.c_str(), "wb");
  if (!started->sound) {
    error = "cannot write " + started->scratch_sound;
    return false;
  }
  started->rgb.resize(static_cast<size_t>(kViewWidth) * kViewHeight * 3);
  started->yuv.resize(static_cast<size_t>(kViewWidth) * kViewHeight * 3 / 2);
  // A lost reader shows as a failed write, not as a signal (for the rest of
  // the run: nothing else here writes to a pipe).
  signal(SIGPIPE, SIG_IGN);
  const std::string size = std::to_string(kViewWidth) + "x" + std::to_string(kViewHeight);
  started->encoder = Spawn({started->ffmpeg,
                            "-hide_banner",
                            "-loglevel",
                            "error",
                            "-y",
                            "-f",
                            "rawvideo",
                            "-pix_fmt",
                            "yuv420p",
                            "-color_range",
                            "tv",
                            "-colorspace",
                            "bt709",
                            "-color_primaries",
                            "bt709",
                            "-color_trc",
                            "bt709",
                            "-video_size",
                            size,
                            "-framerate",
                            "70086/1000",
                            "-i",
                            "pipe:0",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "superfast",
                            "-tune",
                            "animation",
                            "-crf",
                            "16",
                            "-pix_fmt",
                            "yuv420p",
                            "-color_range",
                            "tv",
                            "-colorspace",
                            "bt709",
                            "-color_primaries",
                            "bt709",
                            "-color_trc",
                            "bt709",
                            "-aspect",
                            "4:3",
                            "file:" + started->scratch_video},
                           &started->frames);
  if (started->encoder < 0 || !started->frames) {
    error = "cannot start " + started->ffmpeg;
    std::fclose(started->sound);
    std::remove(started->scratch_sound.c_str());
    return false;
  }
  recorder = std::move(started);
  AddRetraceHook(OnRetrace);
  AddSoundTap(OnSound);
  // The picture of retrace 0 is the one on the display now.
  OnRetrace(LastShownRetrace());
  return true;
}

bool Recording() { return recorder != nullptr; }

void SetRecordingProgress(bool on_terminal, int64_t total_ms) {
  if (!recorder) return;
  recorder->progress = on_terminal;
  recorder->total_ms = total_ms;
}

bool FinishRecording(std::string& error) {
  if (!recorder) return true;
  RemoveSoundTap(OnSound);
  std::unique_ptr<Recorder> done = std::move(recorder);
  if (done->progress) std::printf("\n");
  std::fclose(done->sound);
  const bool frames_ok = std::fclose(done->frames) == 0 && !done->write_failed;
  const bool encoded = WaitFor(done->encoder) && frames_ok;
  bool ok = false;
  if (!encoded) {
    error = "ffmpeg could not encode the pictures";
  } else {
    // Join picture and sound; both start at the program's time 0.
    const pid_t muxer = Spawn({done->ffmpeg,
                               "-hide_banner",
                               "-loglevel",
                               "error",
                               "-y",
                               "-i",
                               "file:" + done->scratch_video,
                               "-f",
                               "s16le",
                               "-ar",
                               std::to_string(kOutputRateHz),
                               "-ac",
                               std::to_string(kOutputChannels),
                               "-i",
                               "file:" + done->scratch_sound,
                               "-map",
                               "0:v:0",
                               "-map",
                               "1:a:0",
                               "-c:v",
                               "copy",
                               "-c:a",
                               "aac",
                               "-b:a",
                               "192k",
                               "-movflags",
                               "+faststart",
                               "file:" + done->output},
                              nullptr);
    ok = muxer > 0 && WaitFor(muxer);
    if (!ok) error = "ffmpeg could not write " + done->output;
  }
  std::remove(done->scratch_video.c_str());
  std::remove(done->scratch_sound.c_str());
  return ok;
}
