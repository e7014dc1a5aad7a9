// The video recorder. Each picture the display shows goes to an ffmpeg
// encoder once, at the retrace it first shows, as an uncompressed 1600x1200
// frame in a live Matroska stream with its exact time; a second ffmpeg
// encodes the sound as it comes. Each writes a scratch file; at the end both
// are joined into a temporary file beside the target, which is renamed into
// place when complete.
#include "capture/recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/output_file.h"
#include "capture/raw_video_stream.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "platform/runtime.h"
#include "platform/sound_stream.h"

extern char** environ;

namespace {
using Args = std::vector<std::string>;

// A format the extension chooses: the muxer, the encoders and their
// settings, and how frames go to the encoder.
struct Format {
  const char* extension;
  const char* muxer;
  const char* description;
  const char* video_encoder;
  const char* audio_encoder;
  // The scratch files of picture and sound: their muxer and extension (an
  // MP4 keeps the AAC encoder's delay for the join).
  const char* scratch_muxer;
  const char* scratch_extension;
  // Frames as 4:2:0 video-range BT.709 (I420), or exact RGB (BGR0).
  bool rgb_frames;
  Args video_settings;
  Args audio_settings;
  Args mux_settings;
};

const Args kTaggedBt709 = {"-color_range",     "tv",    "-colorspace", "bt709",
                           "-color_primaries", "bt709", "-color_trc",  "bt709"};

Args Join(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Format>& Formats() {
  // H.264: CABAC and 8x8 transforms on the fastest preset keep the file as
  // small as the faster presets make it, at a fraction of their time.
  static const Args kH264 =
      Join({"-c:v", "libx264", "-preset", "ultrafast", "-tune", "animation", "-x264-params",
            "cabac=1:8x8dct=1:partitions=i8x8,i4x4", "-crf", "16", "-pix_fmt", "yuv420p"},
           kTaggedBt709);
  static const Args kAac = {"-c:a", "aac", "-b:a", "192k"};
  // The index at the start, so that a player can begin before the end.
  static const Args kFastStart = {"-movflags", "+faststart"};
  static const std::vector<Format> kFormats = {
      {".mp4", "mp4", "H.264 and AAC", "libx264", "aac", "mp4", ".mp4", false, kH264, kAac,
       kFastStart},
      {".mov", "mov", "H.264 and AAC", "libx264", "aac", "mp4", ".mp4", false, kH264, kAac,
       kFastStart},
      {".mkv",
       "matroska",
       "lossless FFV1 and FLAC",
       "ffv1",
       "flac",
       "matroska",
       ".mkv",
       true,
       {"-c:v", "ffv1", "-level", "3", "-slices", "24", "-pix_fmt", "bgr0"},
       {"-c:a", "flac"},
       {}},
      {".webm",
       "webm",
       "VP9 and Opus",
       "libvpx-vp9",
       "libopus",
       "matroska",
       ".mkv",
       false,
       Join({"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
             "-crf", "30", "-b:v", "0", "-pix_fmt", "yuv420p"},
            kTaggedBt709),
       {"-c:a", "libopus", "-b:a", "160k"},
       {}},
  };
  return kFormats;
}

// An ffmpeg that reads a pipe and writes a scratch file.
struct Encoder {
  pid_t pid = -1;
  int input = -1;        // the pipe's end we write
  bool stopped = false;  // it takes no more bytes
};

struct Recorder {
  const Format* format = nullptr;
  std::string ffmpeg;
  OutputFile output;
  std::string scratch_video;
  std::string scratch_sound;
  std::string scratch_log;
  Encoder video;
  Encoder sound;
  DisplayedPicture picture;
  DisplayedPicture last_picture;
  BlinkPhase last_phase;
  bool have_last = false;
  int64_t last_sent_retrace = -1;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> frame;
  bool progress = false;
  int64_t total_ms = 0;
  int64_t last_progress_second = -1;
};
std::unique_ptr<Recorder> recorder;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string FormatList() {
  return ".mp4, .mov (H.264 and AAC), .mkv (lossless FFV1 and FLAC), .webm (VP9 and Opus)";
}

// The last line ffmpeg wrote into its log, for a one-line report.
std::string LastLogLine(const std::string& log) {
  std::FILE* file = std::fopen(log.c_str(), "r");
  if (!file) return "";
  std::string last, line;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, file)) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      if (!line.empty()) last = line;
      line.clear();
    }
  }
  if (!line.empty()) last = line;
  std::fclose(file);
  return last;
}

// Starts ffmpeg with the arguments, no shell in between, in a process group
// of its own (a Ctrl+C on the terminal is the program's to handle), with
// the default signal handling; standard input from stdin_fd (or
// /dev/null), standard output to /dev/null, standard error to the log (or
// a pipe when output_fd is given, for reading what it prints).
pid_t Spawn(const Args& args, int stdin_fd, const std::string& log, int output_fd = -1) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (log.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Waits for the child; when an end is asked for meanwhile (or stop is
// set), ends it first, by force if it does not go. True when it exited
// with 0 and was not stopped.
bool WaitFor(pid_t pid, bool stop) {
  using Clock = std::chrono::steady_clock;
  bool stopping = false;
  Clock::time_point stopped_at;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return !stopping && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (!stopping && (stop || RequestedProgramEnd() != 0)) {
      kill(pid, SIGTERM);
      stopping = true;
      stopped_at = Clock::now();
    } else if (stopping && Clock::now() - stopped_at > std::chrono::seconds(3)) {
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The encoders this ffmpeg has, from "ffmpeg -encoders".
std::vector<std::string> EncodersOf(const std::string& ffmpeg) {
  std::vector<std::string> names;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return names;
  const pid_t pid = Spawn({ffmpeg, "-hide_banner", "-encoders"}, -1, "", fds[1]);
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (pid > 0) WaitFor(pid, false);
  // Lines such as " V....D libx264   libx264 H.264 ...": flags, then the name.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t flags = line.find_first_not_of(' ');
    if (flags == std::string::npos) continue;
    const size_t gap = line.find(' ', flags);
    if (gap == std::string::npos || gap - flags != 6) continue;
    const size_t name = line.find_first_not_of(' ', gap);
    if (name == std::string::npos) continue;
    names.push_back(line.substr(name, line.find(' ', name) - name));
  }
  return names;
}

bool Has(const std::vector<std::string>& names, const char* name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

// Writes all the bytes into the encoder's pipe. False when the encoder is
// gone (a failure, reported) or an end was asked for (not a failure). The
// pipe does not block, so a full one is waited on in short steps that see
// an end asked for.
bool Send(Encoder& encoder, const void* bytes, size_t size) {
  const auto* at = static_cast<const char*>(bytes);
  while (size > 0 && !encoder.stopped) {
    if (RequestedProgramEnd() != 0) {
      encoder.stopped = true;
      break;
    }
    const ssize_t written = write(encoder.input, at, size);
    if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd ready{encoder.input, POLLOUT, 0};
      poll(&ready, 1, 20);
      continue;
    }
    if (written <= 0) {
      encoder.stopped = true;
      const std::string why = LastLogLine(recorder->scratch_log);
      ReportOutputFailure("cannot write " + recorder->output.TargetPath() + ": ffmpeg stopped" +
                          (why.empty() ? "" : " (" + why + ")"));
      break;
    }
    at += written;
    size -= static_cast<size_t>(written);
  }
  return !encoder.stopped;
}

// Starts ffmpeg reading a pipe, which is made wide: frames are megabytes,
// and the sound must not wait on the device's thread.
bool StartEncoder(const Args& args, Encoder& encoder, std::string& error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = "cannot start ffmpeg: " + std::string(std::strerror(errno));
    return false;
  }
#ifdef F_SETPIPE_SZ
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
#endif
  encoder.pid = Spawn(args, fds[0], recorder ? recorder->scratch_log : "");
  close(fds[0]);
  encoder.input = fds[1];
  fcntl(encoder.input, F_SETFL, fcntl(encoder.input, F_GETFL) | O_NONBLOCK);
  if (encoder.pid < 0) {
    error = "cannot start " + args[0];
    close(fds[1]);
    encoder.input = -1;
    return false;
  }
  return true;
}

// Closes the encoder's pipe and waits for it (ending it, unless keep). True
// when it wrote its whole scratch file.
bool StopEncoder(Encoder& encoder, bool keep) {
  if (encoder.input >= 0) close(encoder.input);
  encoder.input = -1;
  if (encoder.pid <= 0) return false;
  const bool ok = WaitFor(encoder.pid, !keep) && !encoder.stopped;
  encoder.pid = -1;
  return ok;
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

// The picture in the form the encoder takes.
void ConvertPicture(Recorder& r, BlinkPhase phase) {
  const bool graphics = r.picture.mode == DisplayMode::kGraphics;
  if (r.format->rgb_frames) {
    if (graphics) {
      GraphicsToBgr0(r.picture, r.frame.data());
    } else {
      RenderViewRgb(r.picture, phase, r.rgb.data());
      RgbToBgr0(r.rgb.data(), size_t{kViewWidth} * kViewHeight, r.frame.data());
    }
  } else if (graphics) {
    GraphicsToYuv420(r.picture, r.frame.data());
  } else {
    RenderViewRgb(r.picture, phase, r.rgb.data());
    RgbToYuv420(r.rgb.data(), kViewWidth, kViewHeight, r.frame.data());
  }
}

void SendFrame(int64_t retrace) {
  Recorder& r = *recorder;
  const std::string header = RawVideoFrameHeader(RetraceStartNs(retrace), r.frame.size());
  if (Send(r.video, header.data(), header.size())) Send(r.video, r.frame.data(), r.frame.size());
  r.last_sent_retrace = retrace;
}

void ShowProgress(int64_t retrace) {
  const int64_t second = RetraceStartNs(retrace) / 1'000'000'000;
  if (second == recorder->last_progress_second) return;
  recorder->last_progress_second = second;
  std::printf("\rrecording: %lld s of about %lld s", static_cast<long long>(second),
              static_cast<long long>((recorder->total_ms + 999) / 1000));
  std::fflush(stdout);
}

// A picture goes to the encoder when it is drawn differently from the last
// one sent; it stays on screen until the next.
void OnRetrace(int64_t retrace) {
  if (!recorder || recorder->video.stopped) return;
  Recorder& r = *recorder;
  TakePicture(r.picture);
  const BlinkPhase phase = BlinkPhaseAt(retrace);
  if (!r.have_last || !DrawnAlike(r.picture, phase, r.last_picture, r.last_phase)) {
    ConvertPicture(r, phase);
    std::swap(r.picture, r.last_picture);
    r.last_phase = phase;
    r.have_last = true;
    SendFrame(retrace);
  }
  if (r.progress) ShowProgress(retrace);
}

void OnSound(const int16_t* frames, int frame_count) {
  if (!recorder) return;
  Send(recorder->sound, frames, sizeof(int16_t) * kOutputChannels * frame_count);
}

void RemoveScratch(const Recorder& r) {
  std::remove(r.scratch_video.c_str());
  std::remove(r.scratch_sound.c_str());
  std::remove(r.scratch_log.c_str());
}

// Joins picture and sound into the temporary file beside the target; both
// start at the program's time 0.
bool Mux(const Recorder& r) {
  Args args = {r.ffmpeg,       "-nostdin",
               "-hide_banner", "-loglevel",
               "error",        "-y",
               "-i",           "file:" + r.scratch_video,
               "-i",           "file:" + r.scratch_sound,
               "-map",         "0:v:0",
               "-map",         "1:a:0",
               "-c",           "copy"};
  args = Join(args, r.format->mux_settings);
  args = Join(args, {"-f", r.format->muxer, "file:" + r.output.WorkingPath()});
  const pid_t muxer = Spawn(args, -1, r.scratch_log);
  return muxer > 0 && WaitFor(muxer, false);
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
  FinishRecording(false);
  auto started = std::make_unique<Recorder>();
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  for (const Format& format : Formats()) {
    if (extension == format.extension) started->format = &format;
  }
  if (!started->format) {
    error = "cannot record " + path + ": the extension chooses the format, one of " + FormatList();
    return false;
  }
  const Format& format = *started->format;
  started->ffmpeg = FindFfmpeg();
  if (started->ffmpeg.empty()) {
    error = "ffmpeg was not found on PATH";
    return false;
  }
  const std::vector<std::string> encoders = EncodersOf(started->ffmpeg);
  if (!Has(encoders, format.video_encoder) || !Has(encoders, format.audio_encoder)) {
    std::string can;
    for (const Format& other : Formats()) {
      if (Has(encoders, other.video_encoder) && Has(encoders, other.audio_encoder)) {
        can += std::string(can.empty() ? "" : ", ") + other.extension;
      }
    }
    error = "cannot record " + path + ": this ffmpeg has no " + format.video_encoder + " or " +
            format.audio_encoder + " encoder for " + format.description + "; it can write " +
            (can.empty() ? "none of the formats" : can);
    return false;
  }
  // The target's folder must take a file now, not after the run.
  if (!started->output.Create(path, OutputFile::Target::kRegularFile, error)) return false;
  started->output.CloseStream();

  std::error_code status;
  const std::filesystem::path scratch_dir = std::filesystem::temp_directory_path(status);
  if (status) {
    error = "cannot record " + path + ": no folder for scratch files (" + status.message() +
            "; set TMPDIR)";
    return false;
  }
  const std::string stem = "copper-walruses-" + std::to_string(getpid());
  started->scratch_video = (scratch_dir / (stem + "-video" + format.scratch_extension)).string();
  started->scratch_sound = (scratch_dir / (stem + "-sound" + format.scratch_extension)).string();
  started->scratch_log = (scratch_dir / (stem + "-ffmpeg.log")).string();
  const size_t pixels = size_t{kViewWidth} * kViewHeight;
  started->rgb.resize(pixels * 3);
  started->frame.resize(format.rgb_frames ? pixels * 4 : pixels * 3 / 2);
  // A lost reader shows as a failed write, not as a signal (for the rest of
  // the run: nothing else here writes to a pipe).
  signal(SIGPIPE, SIG_IGN);
  recorder = std::move(started);
  Recorder& r = *recorder;

  const Args start = {r.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  Args video = start;
  if (!format.rgb_frames) video = Join(video, kTaggedBt709);
  video = Join(video, {"-f", "matroska", "-i", "pipe:0"});
  video = Join(video, format.video_settings);
  // Each frame keeps its retrace's time: 500/35043 s is one retrace.
  video = Join(video, {"-fps_mode", "passthrough", "-enc_time_base", "500/35043", "-aspect", "4:3",
                       "-f", format.scratch_muxer, "file:" + r.scratch_video});
  Args sound = Join(start, {"-f", "s16le", "-ar", std::to_string(kOutputRateHz), "-ac",
                            std::to_string(kOutputChannels), "-i", "pipe:0"});
  sound = Join(sound, format.audio_settings);
  sound = Join(sound, {"-f", format.scratch_muxer, "file:" + r.scratch_sound});
  if (!StartEncoder(video, r.video, error) || !StartEncoder(sound, r.sound, error)) {
    FinishRecording(false);
    return false;
  }
  const char fourcc_i420[5] = "I420";
  const char fourcc_bgr0[5] = {'B', 'G', 'R', '\0', '\0'};
  const std::string header =
      RawVideoStreamHeader(kViewWidth, kViewHeight, format.rgb_frames ? fourcc_bgr0 : fourcc_i420);
  Send(r.video, header.data(), header.size());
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

bool FinishRecording(bool keep) {
  if (!recorder) return true;
  RemoveSoundTap(OnSound);
  Recorder& r = *recorder;
  if (r.progress) std::printf("\n");
  keep = keep && RequestedProgramEnd() == 0;
  // The last picture stays until the end: it is sent once more at the last
  // retrace, so the video lasts as long as the sound.
  if (keep && r.have_last && !r.video.stopped && r.last_sent_retrace < LastShownRetrace()) {
    SendFrame(LastShownRetrace());
  }
  keep = keep && !r.video.stopped && !r.sound.stopped;
  const bool video_ok = StopEncoder(r.video, keep);
  const bool sound_ok = StopEncoder(r.sound, keep && video_ok);
  bool ok = false;
  std::string error;
  if (!keep || RequestedProgramEnd() != 0) {
    // Cut short: nothing of it is kept.
  } else if (!video_ok || !sound_ok) {
    const std::string why = LastLogLine(r.scratch_log);
    ReportOutputFailure("cannot write " + r.output.TargetPath() + ": ffmpeg could not encode the " +
                        (video_ok ? "sound" : "pictures") + (why.empty() ? "" : " (" + why + ")"));
  } else if (!Mux(r)) {
    if (RequestedProgramEnd() == 0) {
      const std::string why = LastLogLine(r.scratch_log);
      ReportOutputFailure("cannot write " + r.output.TargetPath() +
                          ": ffmpeg could not join picture and sound" +
                          (why.empty() ? "" : " (" + why + ")"));
    }
  } else if (RequestedProgramEnd() == 0) {
    ok = r.output.Commit(error);
    if (!ok) ReportOutputFailure(error);
  }
  if (!ok) r.output.Discard();
  RemoveScratch(r);
  recorder.reset();
  return ok;
}
