// The video recorder. Each picture the display shows goes to an ffmpeg
// encoder once, at the retrace it first shows, as an uncompressed 1600x1200
// frame in a live Matroska stream with its exact time; a second ffmpeg
// encodes the sound as it comes. Each writes a scratch file; at the end both
// are joined into a temporary file beside the target, which is renamed into
// place when complete. The retrace hook and the sound tap only hand their
// copies over: a thread for the pictures and one for the sound convert and
// write them, so a slow ffmpeg never holds up the audio device.
#include "capture/recorder.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/ffmpeg_process.h"
#include "capture/output_file.h"
#include "capture/raw_video_stream.h"
#include "capture/sound_queue.h"
#include "capture/video_frames.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "platform/runtime.h"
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
  // Frames as 4:2:0 video-range BT.709 (I420), or exact RGB (BGR0).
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
  static const std::vector<Format> kFormats = {
      {".mp4", "mp4", "H.264 and AAC", "libx264", "aac", "mp4", ".mp4", VideoFrameForm::kI420,
       kH264, kAac, kFastStart},
      {".mov", "mov", "H.264 and AAC", "libx264", "aac", "mp4", ".mp4", VideoFrameForm::kI420,
       kH264, kAac, kFastStart},
      {".mkv",
       "matroska",
       "lossless FFV1 and FLAC",
       "ffv1",
       "flac",
       "matroska",
       ".mkv",
       VideoFrameForm::kBgr0,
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
       VideoFrameForm::kI420,
       Concat({"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
               "-crf", "30", "-b:v", "0", "-pix_fmt", "yuv420p"},
              kTaggedBt709),
       {"-c:a", "libopus", "-b:a", "160k"},
       {}},
  };
  return kFormats;
}

// At most this many pictures wait for the encoder; the retrace hook waits
// beyond (a window then skips the pictures it is late for).
constexpr size_t kMaxWaitingPictures = 8;

// A picture for the encoder, with the retrace it first shows.
struct Shot {
  std::unique_ptr<DisplayedPicture> picture;
  BlinkPhase phase;
  int64_t retrace = 0;
};

struct Recorder {
  const Format* format = nullptr;
  std::string ffmpeg;
  OutputFile output;
  // A folder of its own under TMPDIR for the two scratch files.
  std::string scratch_parent;
  std::string scratch_folder;
  std::string scratch_video;
  std::string scratch_sound;
  FfmpegProcess video;
  FfmpegProcess sound;

  // The program's thread: what was sent last, and the progress line.
  DisplayedPicture picture;
  DisplayedPicture last_picture;
  BlinkPhase last_phase;
  bool have_last = false;
  int64_t last_sent_retrace = -1;
  bool progress = false;
  int64_t total_ms = 0;
  int64_t last_progress_second = -1;

  // Pictures on their way to the picture thread.
  std::mutex lock;
  std::condition_variable work_ready;
  std::condition_variable room_ready;
  std::deque<Shot> shots;
  std::vector<std::unique_ptr<DisplayedPicture>> spare;
  bool closing = false;
  std::atomic<bool> stop{false};
  // The encoder takes no more pictures (it failed, or an end was asked for).
  std::atomic<bool> video_done{false};
  std::atomic<bool> video_failed{false};
  std::atomic<bool> sound_failed{false};
  std::thread picture_thread;
  std::unique_ptr<SoundQueue> sound_queue;
};
std::unique_ptr<Recorder> recorder;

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

// The first failure of an encoder while the run goes on is the run's.
void ReportStopped(Recorder& r, const FfmpegProcess& process, const char* what) {
  if (r.stop.load() || RequestedProgramEnd() != 0) return;
  ReportOutputFailure("cannot write " + r.output.TargetPath() + ": ffmpeg stopped writing " + what +
                      " into its scratch file in " + r.scratch_parent + Why(process));
}

// The picture thread: converts each picture and writes it into the
// encoder's pipe with its time, until the queue is closed and empty.
void WritePictures(Recorder* r) {
  VideoFrameConverter converter(r->format->frame_form);
  std::vector<uint8_t> frame(VideoFrameBytes(r->format->frame_form));
  const char fourcc_i420[5] = "I420";
  const char fourcc_bgr0[5] = {'B', 'G', 'R', '\0', '\0'};
  const bool rgb = r->format->frame_form == VideoFrameForm::kBgr0;
  const std::string stream =
      RawVideoStreamHeader(kViewWidth, kViewHeight, rgb ? fourcc_bgr0 : fourcc_i420);
  if (!r->video.Write(stream.data(), stream.size(), r->stop)) {
    if (!r->stop.load() && RequestedProgramEnd() == 0) {
      r->video_failed.store(true);
      ReportStopped(*r, r->video, "the pictures");
    }
    std::lock_guard<std::mutex> hold(r->lock);
    r->video_done.store(true);
    r->room_ready.notify_all();
  }
  for (;;) {
    Shot shot;
    {
      std::unique_lock<std::mutex> hold(r->lock);
      r->work_ready.wait(hold, [&] { return r->closing || r->stop.load() || !r->shots.empty(); });
      if (r->shots.empty() || r->stop.load()) return;
      shot = std::move(r->shots.front());
      r->shots.pop_front();
    }
    if (!r->video_done.load()) {
      converter.Convert(*shot.picture, shot.phase, frame.data());
      const std::string header = RawVideoFrameHeader(RetraceStartNs(shot.retrace), frame.size());
      if (!r->video.Write(header.data(), header.size(), r->stop) ||
          !r->video.Write(frame.data(), frame.size(), r->stop)) {
        if (!r->stop.load() && RequestedProgramEnd() == 0) {
          r->video_failed.store(true);
          ReportStopped(*r, r->video, "the pictures");
        }
        r->video_done.store(true);
      }
    }
    {
      std::lock_guard<std::mutex> hold(r->lock);
      r->spare.push_back(std::move(shot.picture));
    }
    r->room_ready.notify_all();
  }
}

// Hands the picture to the picture thread, waiting for room.
void SendPicture(Recorder& r, const DisplayedPicture& picture, BlinkPhase phase, int64_t retrace) {
  std::unique_lock<std::mutex> hold(r.lock);
  r.room_ready.wait(hold, [&] {
    return r.shots.size() < kMaxWaitingPictures || r.video_done.load() || r.stop.load();
  });
  if (r.video_done.load() || r.stop.load()) return;
  std::unique_ptr<DisplayedPicture> copy;
  if (r.spare.empty()) {
    copy = std::make_unique<DisplayedPicture>();
  } else {
    copy = std::move(r.spare.back());
    r.spare.pop_back();
  }
  *copy = picture;
  r.shots.push_back({std::move(copy), phase, retrace});
  hold.unlock();
  r.work_ready.notify_one();
  r.last_sent_retrace = retrace;
}

// Closes the queue; the picture thread writes what waits (unless stopped)
// and ends.
void ClosePictures(Recorder& r, bool stop) {
  {
    std::lock_guard<std::mutex> hold(r.lock);
    r.closing = true;
    if (stop) r.stop.store(true);
  }
  r.work_ready.notify_all();
  r.room_ready.notify_all();
  if (r.picture_thread.joinable()) r.picture_thread.join();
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
// one sent; it stays on screen until the next. A run ahead of its sound
// writer waits here too.
void OnRetrace(int64_t retrace) {
  if (!recorder || recorder->video_done.load()) return;
  Recorder& r = *recorder;
  TakePicture(r.picture);
  const BlinkPhase phase = BlinkPhaseAt(retrace);
  if (!r.have_last || !DrawnAlike(r.picture, phase, r.last_picture, r.last_phase)) {
    std::swap(r.picture, r.last_picture);
    r.last_phase = phase;
    r.have_last = true;
    SendPicture(r, r.last_picture, phase, retrace);
  }
  if (r.sound_queue) r.sound_queue->WaitForRoom();
  if (r.progress) ShowProgress(retrace);
}

// On the audio device's thread when a device pulls: a copy, and back.
void OnSound(const int16_t* frames, int frame_count) {
  if (recorder && recorder->sound_queue) recorder->sound_queue->Push(frames, frame_count);
}

// The sound thread's side: the frames into the sound encoder's pipe.
bool WriteSound(Recorder* r, const int16_t* frames, size_t frame_count) {
  if (r->sound.Write(frames, frame_count * kOutputChannels * sizeof(int16_t),
                     r->sound_queue->Stopping())) {
    return true;
  }
  if (!r->sound_queue->Stopping().load() && RequestedProgramEnd() == 0) {
    r->sound_failed.store(true);
    ReportStopped(*r, r->sound, "the sound");
  }
  return false;
}

void RemoveScratch(const Recorder& r) {
  std::error_code status;
  if (!r.scratch_folder.empty()) std::filesystem::remove_all(r.scratch_folder, status);
}

// Joins picture and sound into the temporary file beside the target; both
// start at the program's time 0. False with ffmpeg's reason.
bool Mux(const Recorder& r, std::string& why) {
  FfmpegArgs args = {r.ffmpeg,       "-nostdin",
                     "-hide_banner", "-loglevel",
                     "error",        "-y",
                     "-i",           "file:" + r.scratch_video,
                     "-i",           "file:" + r.scratch_sound,
                     "-map",         "0:v:0",
                     "-map",         "1:a:0",
                     "-c",           "copy"};
  args = Concat(args, r.format->mux_settings);
  args = Concat(args, {"-f", r.format->muxer, "file:" + r.output.WorkingPath()});
  FfmpegProcess muxer;
  std::string error;
  if (!muxer.Start(args, false, error)) {
    why = " (" + error + ")";
    return false;
  }
  const bool ok = muxer.Wait(false);
  why = Why(muxer);
  return ok;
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

bool StartRecording(const std::string& path, std::string& error) {
  FinishRecording(false);
  auto started = std::make_unique<Recorder>();
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  for (const Format& format : Formats()) {
    if (extension == format.extension) started->format = &format;
  }
  if (!started->format) {
    error = "cannot record " + path + ": the extension chooses the format, one of " +
            RecordFormatsText();
    return false;
  }
  const Format& format = *started->format;
  started->ffmpeg = FindFfmpeg();
  if (started->ffmpeg.empty()) {
    error = "ffmpeg was not found on PATH";
    return false;
  }
  const std::vector<std::string> encoders = FfmpegEncoders(started->ffmpeg);
  if (RequestedProgramEnd() != 0) {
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
  if (!started->output.Create(path, OutputFile::Target::kRegularFile, error)) return false;
  started->output.CloseStream();

  std::error_code status;
  const std::filesystem::path scratch_parent = std::filesystem::temp_directory_path(status);
  if (status) {
    error = "cannot record " + path + ": no folder for scratch files (" + status.message() +
            "; set TMPDIR)";
    return false;
  }
  started->scratch_parent = scratch_parent.string();
  // A folder only this run can have made: no one else's file is taken for
  // a scratch file.
  std::string folder = (scratch_parent / "copper-walruses-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    error = "cannot record " + path + ": cannot make a scratch folder in " +
            started->scratch_parent + " (" + std::strerror(errno) + "; set TMPDIR)";
    return false;
  }
  started->scratch_folder = folder;
  started->scratch_video = folder + "/video" + format.scratch_extension;
  started->scratch_sound = folder + "/sound" + format.scratch_extension;
  // A lost reader shows as a failed write, not as a signal (for the rest of
  // the run: nothing else here writes to a pipe).
  signal(SIGPIPE, SIG_IGN);
  recorder = std::move(started);
  Recorder& r = *recorder;

  const bool rgb = format.frame_form == VideoFrameForm::kBgr0;
  const FfmpegArgs start = {r.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  FfmpegArgs video = start;
  if (!rgb) video = Concat(video, kTaggedBt709);
  video = Concat(video, {"-f", "matroska", "-i", "pipe:0"});
  video = Concat(video, format.video_settings);
  // Each frame keeps its retrace's time: 500/35043 s is one retrace.
  video = Concat(video, {"-fps_mode", "passthrough", "-enc_time_base", "500/35043", "-aspect",
                         "4:3", "-f", format.scratch_muxer, "file:" + r.scratch_video});
  FfmpegArgs sound = Concat(start, {"-f", "s16le", "-ar", std::to_string(kOutputRateHz), "-ac",
                                    std::to_string(kOutputChannels), "-i", "pipe:0"});
  sound = Concat(sound, format.audio_settings);
  sound = Concat(sound, {"-f", format.scratch_muxer, "file:" + r.scratch_sound});
  if (!r.video.Start(video, true, error) || !r.sound.Start(sound, true, error)) {
    FinishRecording(false);
    return false;
  }
  r.picture_thread = std::thread(WritePictures, &r);
  r.sound_queue = std::make_unique<SoundQueue>(
      [&r](const int16_t* frames, size_t count) { return WriteSound(&r, frames, count); });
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
  // When this returns, no tap is running.
  RemoveSoundTap(OnSound);
  Recorder& r = *recorder;
  if (r.progress) std::printf("\n");
  keep = keep && RequestedProgramEnd() == 0;
  // The last picture stays until the end: it is sent once more at the last
  // retrace, so the video lasts as long as the sound.
  if (keep && r.have_last && r.last_sent_retrace < LastShownRetrace()) {
    SendPicture(r, r.last_picture, r.last_phase, LastShownRetrace());
  }
  ClosePictures(r, !keep);
  bool sound_written = false;
  if (r.sound_queue) {
    if (keep) {
      sound_written = r.sound_queue->Finish();
    } else {
      r.sound_queue->Stop();
    }
  }
  keep = keep && !r.video_failed.load() && !r.sound_failed.load() && sound_written &&
         RequestedProgramEnd() == 0;
  const bool video_ok = r.video.Wait(!keep);
  const bool sound_ok = r.sound.Wait(!keep || !video_ok);
  bool ok = false;
  std::string error;
  std::string why;
  if (!keep || RequestedProgramEnd() != 0) {
    // Cut short, or failed and reported: nothing of it is kept.
  } else if (!video_ok || !sound_ok) {
    ReportOutputFailure("cannot write " + r.output.TargetPath() + ": ffmpeg could not encode the " +
                        (video_ok ? "sound" : "pictures") + " into its scratch file in " +
                        r.scratch_parent + Why(video_ok ? r.sound : r.video));
  } else if (!Mux(r, why)) {
    if (RequestedProgramEnd() == 0) {
      ReportOutputFailure("cannot write " + r.output.TargetPath() +
                          ": ffmpeg could not join picture and sound" + why);
    }
  } else if (RequestedProgramEnd() == 0) {
    ok = r.output.Commit(error);
    if (!ok) ReportOutputFailure(error);
  }
  if (!ok) r.output.Discard();
  r.sound_queue.reset();
  RemoveScratch(r);
  recorder.reset();
  return ok;
}
