// The capture formats behind the output interface. Each module keeps its
// own state and hooks itself to the retraces and the sound; here it is
// started, asked for its failure and finished.
#include "capture/outputs.h"

#include "capture/frame_dump.h"
#include "capture/output_file.h"
#include "capture/recorder.h"
#include "capture/wav_file.h"
#include "run/reset.h"

namespace {
// A recording holds the last picture (the credits) this long.
constexpr int64_t kRecordingTailNs = 5'000'000'000;
// How long a recorded run answered with Enter at every prompt takes, for the
// progress line of a recording.
constexpr int64_t kExpectedRunMs = 37'000;

// The first output failure of the run, which capture keeps for all its
// modules: it ends the run with its one line.
class CaptureOutput : public Output {
 public:
  bool Failed(std::string& why) const override {
    if (!OutputFailed()) return false;
    why = OutputFailure();
    return true;
  }
};

class FrameDumpOutput : public CaptureOutput {
 public:
  explicit FrameDumpOutput(std::string directory) : directory_(std::move(directory)) {}
  bool Start(std::string& error) override { return StartFrameDump(directory_, error); }
  std::string Target() const override { return directory_; }
  // The last picture, which no retrace follows, is its last line.
  Finishing WhenFinished() const override { return Finishing::kAtLastPicture; }
  bool Finish(bool keep) override {
    if (keep) return FinishFrameDump();
    DiscardFrameDump();
    return false;
  }

 private:
  std::string directory_;
};

class WavOutput : public CaptureOutput {
 public:
  explicit WavOutput(std::string path) : path_(std::move(path)) {}
  bool Start(std::string& error) override { return StartWavOutput(path_, error); }
  std::string Target() const override { return path_; }
  bool Finish(bool keep) override {
    if (keep) {
      std::string error;
      return FinishWavOutput(error);
    }
    DiscardWavOutput();
    return false;
  }

 private:
  std::string path_;
};

class VideoOutput : public CaptureOutput {
 public:
  VideoOutput(std::string path, bool show_progress)
      : path_(std::move(path)), show_progress_(show_progress) {}
  bool Start(std::string& error) override {
    if (FindFfmpeg().empty()) {
      error =
          "--record needs the ffmpeg program, which is not on PATH (install it with: sudo "
          "apt-get install ffmpeg)";
      return false;
    }
    if (!StartRecording(path_, error)) return false;
    SetRecordingProgress(show_progress_, kExpectedRunMs);
    return true;
  }
  std::string Target() const override { return path_; }
  int64_t HoldLastPictureNs() const override { return Recording() ? kRecordingTailNs : 0; }
  bool Finish(bool keep) override {
    kept_ = Recording() && FinishRecording(keep);
    return kept_;
  }
  std::string Summary() const override { return kept_ ? "video: " + path_ : ""; }

 private:
  std::string path_;
  bool show_progress_;
  bool kept_ = false;
};
}  // namespace

std::unique_ptr<Output> MakeFrameDumpOutput(const std::string& directory) {
  AddRunReset(ResetCapture);
  return std::make_unique<FrameDumpOutput>(directory);
}

std::unique_ptr<Output> MakeWavOutput(const std::string& path) {
  AddRunReset(ResetCapture);
  return std::make_unique<WavOutput>(path);
}

std::unique_ptr<Output> MakeVideoOutput(const std::string& path, bool show_progress) {
  AddRunReset(ResetCapture);
  return std::make_unique<VideoOutput>(path, show_progress);
}

void ResetCapture() {
  FinishRecording(false);
  DiscardWavOutput();
  DiscardFrameDump();
  ResetOutputFailure();
}
