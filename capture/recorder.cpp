// The video recorder. Each picture the display shows goes to an ffmpeg
// encoder once, at the retrace it first shows, as an uncompressed 1600x1200
// frame in a live Matroska stream with its exact time; a second ffmpeg
// encodes the sound as it comes. Each writes a scratch file; at the end both
// are joined into a temporary file beside the target, which is renamed into
// place when complete. What the run gives it is only handed over: a thread
// for the pictures and one for the sound convert and write them, so a slow
// ffmpeg never holds up the audio device.
#include "capture/recorder.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/ffmpeg_process.h"
#include "capture/frame_ring.h"
#include "capture/output_file.h"
#include "capture/picture_queue.h"
#include "capture/raw_video_stream.h"
#include "capture/scratch.h"
#include "capture/sound_queue.h"
#include "capture/video_frames.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "platform/sound_stream.h"

namespace {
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
  // Frames as 4:2:0 video-range BT.709 (I420), or exact colours by palette
  // index (PAL8).
  VideoFrameForm frame_form;
  FfmpegArgs video_settings;
  FfmpegArgs audio_settings;
  FfmpegArgs mux_settings;
};

const FfmpegArgs kTaggedBt709 = {"-color_range",     "tv",    "-colorspace", "bt709",
                                 "-color_primaries", "bt709", "-color_trc",  "bt709"};

FfmpegArgs Concat(FfmpegArgs a, const FfmpegArgs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Format>& Formats() {
  // H.264: CABAC and 8x8 transforms on the fastest preset keep the file as
  // small as the faster presets make it, at a fraction of their time. The
  // level is given: from the stream's nanosecond times x264 would work out
  // 6.2, which hardware decoders refuse; 5.1 holds 1600x1200 at 70 Hz.
  static const FfmpegArgs kH264 = Concat(
      {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "animation", "-x264-params",
       "cabac=1:8x8dct=1:partitions=i8x8,i4x4:level=5.1", "-crf", "16", "-pix_fmt", "yuv420p"},
      kTaggedBt709);
  static const FfmpegArgs kAac = {"-c:a", "aac", "-b:a", "192k"};
  // The index at the start, so that a player can begin before the end.
  static const FfmpegArgs kFastStart = {"-movflags", "+faststart"};
  // Lossless: a PNG a frame, of palette indices (every picture has at most
  // 256 colours), each row predicted from the one above, which the view's
  // repeated rows make mostly zeros. Smaller than FFV1 in RGB in a third of
  // its time and memory, and decoded wherever FFmpeg's decoders are, as
  // FFV1 is.
  static const FfmpegArgs kPng = {"-c:v", "png", "-pred", "up"};
  static const std::vector<Format> kFormats = {
      {".mp4", "mp4", "H.264 and AAC", "libx264", "aac", "mp4", ".mp4", VideoFrameForm::kI420,
       kH264, kAac, kFastStart},
      {".mov", "mov", "H.264 and AAC", "libx264", "aac", "mp4", ".mp4", VideoFrameForm::kI420,
       kH264, kAac, kFastStart},
      {".mkv",
       "matroska",
       "lossless PNG and FLAC",
       "png",
       "flac",
       "matroska",
       ".mkv",
       VideoFrameForm::kPal8,
       kPng,
       {"-c:a", "flac"},
       {}},
      {".webm",
       "webm",
       "VP9 and Opus",
       "libvpx-vp9",
       "libopus",
       "matroska",
       ".mkv",
       VideoFrameForm::kI420,
       Concat({"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
               "-crf", "30", "-b:v", "0", "-pix_fmt", "yuv420p"},
              kTaggedBt709),
       {"-c:a", "libopus", "-b:a", "160k"},
       {}},
  };
  return kFormats;
}

// At most this many pictures wait for the encoder; the run waits beyond (a
// window then skips the pictures it is late for).
constexpr size_t kMaxWaitingPictures = 8;
// Frames converted for the video encoder and not yet read by it: the
// picture thread converts up to three ahead of the one in the pipe (a text
// screen takes longer than the encoder needs for it).
constexpr size_t kFrameBuffers = 4;
// The last picture (the credits) is held this long.
constexpr int64_t kRecordingTailNs = 5'000'000'000;
// The scratch folders under TMPDIR: this and six characters of mkdtemp's.
constexpr char kScratchFolderPrefix[] = "copper-walruses-";
// How long a recorded run answered with Enter at every prompt takes, for the
// progress line.
constexpr int64_t kExpectedRunMs = 37'000;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Why ffmpeg stopped, from the last line of its log: " (LINE)", or "".
std::string Why(const FfmpegProcess& process) {
  std::string line = process.LastLogLine();
  // "[out#0/mp4 @ 0x55d0...] Error ...": the context is not for the user.
  if (!line.empty() && line[0] == '[') {
    const size_t close = line.find("] ");
    if (close != std::string::npos) line.erase(0, close + 2);
  }
  return line.empty() ? "" : " (" + line + ")";
}

class VideoRecorder : public Output {
 public:
  VideoRecorder(std::string path, bool show_progress)
      : path_(std::move(path)), progress_(show_progress) {}
  ~VideoRecorder() override { Stop(); }

  std::string Target() const override { return path_; }
  bool Start(std::string& error, StopAsked stop_asked) override;
  void Retrace(int64_t retrace, const DisplayedPicture& picture) override;
  bool TakesSound() const override { return true; }
  // On the audio device's thread when a device pulls: a copy, and back.
  void Sound(const int16_t* frames, int frame_count) override {
    if (sound_queue_) sound_queue_->Push(frames, frame_count);
  }
  int64_t HoldLastPictureNs() const override { return started_ ? kRecordingTailNs : 0; }
  bool Failed(std::string& why) const override { return failure_.Failed(why); }
  bool Finish(bool keep) override;
  std::string Summary() const override { return kept_ ? "video: " + path_ : ""; }
  std::vector<std::string> LeftoversRemoved() const override { return leftovers_; }

 private:
  bool Begin(std::string& error);
  void WritePictures();
  bool WriteSound(const int16_t* frames, size_t frame_count);
  // The first failure of an encoder while the run goes on is the output's.
  void ReportStopped(const FfmpegProcess& process, const char* what);
  void ShowProgress(int64_t retrace);
  bool Mux(std::string& why);
  // Ends the encoders and removes what was written.
  void Stop();

  const std::string path_;
  const bool progress_;
  StopAsked stop_asked_ = nullptr;
  const Format* format_ = nullptr;
  std::string ffmpeg_;
  OutputFile output_;
  // A folder of its own under TMPDIR for the two scratch files, locked
  // while the run lives.
  std::string scratch_parent_;
  Scratch scratch_folder_;
  std::vector<std::string> leftovers_;
  std::string scratch_video_;
  std::string scratch_sound_;
  FfmpegProcess video_;
  FfmpegProcess sound_;
  bool started_ = false;
  bool kept_ = false;

  // The program's thread: what was sent last, the last retrace given, and
  // the progress line. The video starts at the first retrace given (a clip
  // of the run starts later than its retrace 0); set before the picture
  // thread takes that retrace's picture.
  int64_t start_ns_ = -1;
  ShownPicture sent_;
  int64_t last_sent_retrace_ = -1;
  int64_t last_retrace_ = 0;
  int64_t last_progress_second_ = -1;

  // Pictures on their way to the picture thread, which stops them when the
  // encoder takes no more.
  PictureQueue pictures_{kMaxWaitingPictures};
  // Set when the run's end leaves the encoders' writes unfinished.
  std::atomic<bool> stop_{false};
  // The picture thread's frames on their way into the video encoder's pipe.
  FrameRing frames_{video_, stop_};
  std::atomic<bool> video_failed_{false};
  std::atomic<bool> sound_failed_{false};
  std::thread picture_thread_;
  std::unique_ptr<SoundQueue> sound_queue_;
  OutputFailure failure_;
};

void VideoRecorder::ReportStopped(const FfmpegProcess& process, const char* what) {
  if (stop_.load()) return;
  failure_.Report("cannot write " + output_.TargetPath() + ": ffmpeg stopped writing " + what +
                  " into its scratch file in " + scratch_parent_ + Why(process));
}

// The picture thread: converts each picture into the ring's next free
// frame, which the ring hands to the encoder's pipe with its time, until
// the queue is closed and empty and every frame is handed.
void VideoRecorder::WritePictures() {
  VideoFrameConverter converter(format_->frame_form);
  const std::string stream =
      RawVideoStreamHeader(kViewWidth, kViewHeight, VideoFrameFourcc(format_->frame_form));
  bool writing = video_.Write(stream.data(), stream.size(), stop_);
  PictureQueue::Item shot;
  while (writing && pictures_.Pop(shot)) {
    uint8_t* frame = frames_.Next();
    writing = frame != nullptr;
    if (writing) {
      converter.Convert(*shot.picture, shot.phase, frame);
      frames_.Filled(
          RawVideoFrameHeader(RetraceStartNs(shot.number) - start_ns_, frames_.FrameBytes()));
    }
    pictures_.Done(shot);
  }
  writing = frames_.Finish() && writing;
  if (writing) return;
  // The encoder takes no more: the run's pictures go nowhere from now on.
  if (!stop_.load()) {
    video_failed_.store(true);
    ReportStopped(video_, "the pictures");
  }
  pictures_.Stop();
}

// The sound thread's side: the frames into the sound encoder's pipe.
bool VideoRecorder::WriteSound(const int16_t* frames, size_t frame_count) {
  if (sound_.Write(frames, frame_count * kOutputChannels * sizeof(int16_t),
                   sound_queue_->Stopping())) {
    return true;
  }
  if (!sound_queue_->Stopping().load()) {
    sound_failed_.store(true);
    ReportStopped(sound_, "the sound");
  }
  return false;
}

void VideoRecorder::ShowProgress(int64_t retrace) {
  const int64_t second = RetraceStartNs(retrace) / 1'000'000'000;
  if (second == last_progress_second_) return;
  last_progress_second_ = second;
  std::printf("\rrecording: %lld s of about %lld s", static_cast<long long>(second),
              static_cast<long long>((kExpectedRunMs + 999) / 1000));
  std::fflush(stdout);
}

// A picture goes to the encoder when it is drawn differently from the last
// one sent; it stays on screen until the next. A run ahead of its sound
// writer waits here too.
void VideoRecorder::Retrace(int64_t retrace, const DisplayedPicture& picture) {
  if (!started_) return;
  if (start_ns_ < 0) start_ns_ = RetraceStartNs(retrace);
  last_retrace_ = retrace;
  const BlinkPhase phase = BlinkPhaseAt(retrace);
  if (!pictures_.Stopped() && sent_.ShowIfDrawnDifferently(picture, phase)) {
    if (pictures_.Push(picture, phase, retrace, stop_asked_)) last_sent_retrace_ = retrace;
  }
  if (sound_queue_) sound_queue_->WaitForRoom(stop_asked_);
  if (progress_) ShowProgress(retrace);
}

// Joins picture and sound into the temporary file beside the target; both
// start at the first retrace given. False with ffmpeg's reason.
bool VideoRecorder::Mux(std::string& why) {
  FfmpegArgs args = {ffmpeg_,        "-nostdin",
                     "-hide_banner", "-loglevel",
                     "error",        "-y",
                     "-i",           "file:" + scratch_video_,
                     "-i",           "file:" + scratch_sound_,
                     "-map",         "0:v:0",
                     "-map",         "1:a:0",
                     "-c",           "copy"};
  args = Concat(args, format_->mux_settings);
  args = Concat(args, {"-f", format_->muxer, "file:" + output_.WorkingPath()});
  FfmpegProcess muxer;
  std::string error;
  if (!muxer.Start(args, false, error)) {
    why = " (" + error + ")";
    return false;
  }
  const bool ok = muxer.Wait(false, stop_asked_);
  why = Why(muxer);
  return ok;
}

bool VideoRecorder::Start(std::string& error, StopAsked stop_asked) {
  stop_asked_ = stop_asked;
  if (!Begin(error)) {
    Stop();
    return false;
  }
  started_ = true;
  return true;
}

bool VideoRecorder::Begin(std::string& error) {
  const std::string& path = path_;
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  for (const Format& format : Formats()) {
    if (extension == format.extension) format_ = &format;
  }
  if (!format_) {
    error = "cannot record " + path + ": the extension chooses the format, one of " +
            RecordFormatsText();
    return false;
  }
  const Format& format = *format_;
  ffmpeg_ = FindFfmpeg();
  if (ffmpeg_.empty()) {
    error =
        "--record needs the ffmpeg program, which is not on PATH (install it with: sudo "
        "apt-get install ffmpeg)";
    return false;
  }
  const std::vector<std::string> encoders = FfmpegEncoders(ffmpeg_, stop_asked_);
  if (stop_asked_ && stop_asked_()) {
    error = "cannot record " + path + ": stopped while ffmpeg was asked for its encoders";
    return false;
  }
  auto has = [&](const char* name) {
    for (const std::string& n : encoders) {
      if (n == name) return true;
    }
    return false;
  };
  if (!has(format.video_encoder) || !has(format.audio_encoder)) {
    std::string can;
    for (const Format& other : Formats()) {
      if (has(other.video_encoder) && has(other.audio_encoder)) {
        can += std::string(can.empty() ? "" : ", ") + other.extension;
      }
    }
    error = "cannot record " + path + ": this ffmpeg has no " + format.video_encoder + " or " +
            format.audio_encoder + " encoder for " + format.description + "; it can write " +
            (can.empty() ? "none of the formats" : can);
    return false;
  }
  // The target's folder must take a file now, not after the run.
  const bool created = output_.Create(path, OutputFile::Target::kRegularFile, error);
  leftovers_ = output_.LeftoversRemoved();
  if (!created) return false;
  output_.CloseStream();

  std::error_code status;
  const std::filesystem::path scratch_parent = std::filesystem::temp_directory_path(status);
  if (status) {
    error = "cannot record " + path + ": no folder for scratch files (" + status.message() +
            "; set TMPDIR)";
    return false;
  }
  scratch_parent_ = scratch_parent.string();
  // What recordings that were killed left there goes first.
  RemoveLeftoverFolders(scratch_parent_, kScratchFolderPrefix, leftovers_);
  // A folder only this run can have made: no one else's file is taken for
  // a scratch file.
  int error_number = 0;
  if (!scratch_folder_.MakeUniqueFolder(scratch_parent_, kScratchFolderPrefix, error_number)) {
    error = "cannot record " + path + ": cannot make a scratch folder in " + scratch_parent_ +
            " (" + std::strerror(error_number) + "; set TMPDIR)";
    return false;
  }
  const std::string folder = scratch_folder_.Path();
  scratch_video_ = folder + "/video" + format.scratch_extension;
  scratch_sound_ = folder + "/sound" + format.scratch_extension;
  // A lost reader shows as a failed write, not as a signal (for the rest of
  // the run: nothing else here writes to a pipe), unless the program
  // handles the signal itself.
  struct sigaction pipe_signal {};
  if (sigaction(SIGPIPE, nullptr, &pipe_signal) == 0 && pipe_signal.sa_handler == SIG_DFL) {
    signal(SIGPIPE, SIG_IGN);
  }

  const bool rgb = format.frame_form != VideoFrameForm::kI420;
  const FfmpegArgs start = {ffmpeg_, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  FfmpegArgs video = start;
  if (!rgb) video = Concat(video, kTaggedBt709);
  video = Concat(video, {"-f", "matroska", "-i", "pipe:0"});
  video = Concat(video, format.video_settings);
  // Each frame keeps its retrace's time: 500/35043 s is one retrace.
  video = Concat(video, {"-fps_mode", "passthrough", "-enc_time_base", "500/35043", "-aspect",
                         "4:3", "-f", format.scratch_muxer, "file:" + scratch_video_});
  FfmpegArgs sound = Concat(start, {"-f", "s16le", "-ar", std::to_string(kOutputRateHz), "-ac",
                                    std::to_string(kOutputChannels), "-i", "pipe:0"});
  sound = Concat(sound, format.audio_settings);
  sound = Concat(sound, {"-f", format.scratch_muxer, "file:" + scratch_sound_});
  if (!frames_.Allocate(VideoFrameBytes(format.frame_form), kFrameBuffers, error)) {
    error = "cannot record " + path + ": no memory for the frames (" + error + ")";
    return false;
  }
  if (!video_.Start(video, true, error) || !sound_.Start(sound, true, error)) return false;
  picture_thread_ = std::thread(&VideoRecorder::WritePictures, this);
  sound_queue_ = std::make_unique<SoundQueue>(
      [this](const int16_t* frames, size_t count) { return WriteSound(frames, count); });
  return true;
}

bool VideoRecorder::Finish(bool keep) {
  // The progress line ends whatever follows.
  if (started_ && progress_) std::printf("\n");
  if (!started_ || !keep) {
    Stop();
    return false;
  }
  started_ = false;
  // The last picture stays until the end: it is sent once more at the last
  // retrace, so the video lasts as long as the sound.
  if (sent_.Showing() && last_sent_retrace_ < last_retrace_) {
    pictures_.Push(sent_.Picture(), sent_.Phase(), last_retrace_, stop_asked_);
  }
  pictures_.Close();
  if (picture_thread_.joinable()) picture_thread_.join();
  const bool sound_written = sound_queue_->Finish();
  keep = !video_failed_.load() && !sound_failed_.load() && sound_written;
  const bool video_ok = video_.Wait(!keep, stop_asked_);
  const bool sound_ok = sound_.Wait(!keep || !video_ok, stop_asked_);
  const auto stopped = [&] { return stop_asked_ && stop_asked_(); };
  std::string why;
  std::string error;
  if (!keep || stopped()) {
    // Failed and reported, or the run is to stop: nothing of it is kept.
  } else if (!video_ok || !sound_ok) {
    failure_.Report("cannot write " + output_.TargetPath() + ": ffmpeg could not encode the " +
                    (video_ok ? "sound" : "pictures") + " into its scratch file in " +
                    scratch_parent_ + Why(video_ok ? sound_ : video_));
  } else if (!Mux(why)) {
    if (!stopped()) {
      failure_.Report("cannot write " + output_.TargetPath() +
                      ": ffmpeg could not join picture and sound" + why);
    }
  } else if (!stopped()) {
    kept_ = output_.Commit(error);
    if (!kept_) failure_.Report(error);
  }
  Stop();
  return kept_;
}

void VideoRecorder::Stop() {
  started_ = false;
  stop_.store(true);
  pictures_.Stop();
  if (picture_thread_.joinable()) picture_thread_.join();
  if (sound_queue_) sound_queue_->Stop();
  video_.Wait(true);
  sound_.Wait(true);
  if (!kept_) output_.Discard();
  sound_queue_.reset();
  scratch_folder_.Remove();
}
}  // namespace

std::string RecordFormatsText() {
  std::string text;
  const std::vector<Format>& formats = Formats();
  for (size_t i = 0; i < formats.size(); ++i) {
    const bool same_as_next = i + 1 < formats.size() &&
                              std::strcmp(formats[i].description, formats[i + 1].description) == 0;
    text += formats[i].extension;
    if (same_as_next) {
      text += " or ";
    } else {
      text += std::string(" (") + formats[i].description + ")";
      if (i + 1 < formats.size()) text += ", ";
    }
  }
  return text;
}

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

std::unique_ptr<Output> MakeVideoOutput(const std::string& path, bool show_progress) {
  return std::make_unique<VideoRecorder>(path, show_progress);
}
