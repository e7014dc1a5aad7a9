// The clip: where its two moments fall in this run, found as the run comes
// to them, and the output fed only what lies between.
#include "run/clip.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/sound_stream.h"
#include "run/seek.h"

namespace {
// Sound that came before the clip's first frame was known (a device pulls
// ahead of the clock): the newest second of it is kept.
constexpr size_t kEarlySoundFrames = kOutputRateHz;
constexpr int64_t kUnknown = -1;

class Clip : public Output {
 public:
  Clip(std::unique_ptr<Output> output, ClipPoint from, ClipPoint to)
      : output_(std::move(output)), from_(from), to_(to) {}

  std::string Target() const override { return output_->Target(); }
  bool Start(std::string& error, StopAsked stop_asked) override {
    return output_->Start(error, stop_asked);
  }
  void Retrace(int64_t retrace, const DisplayedPicture& picture) override {
    if (Within(retrace)) output_->Retrace(retrace, picture);
  }
  bool TakesSound() const override { return output_->TakesSound(); }
  void Sound(const int16_t* frames, int frame_count) override;
  Finishing WhenFinished() const override { return output_->WhenFinished(); }
  // The credits are held only where the clip holds the end.
  int64_t HoldLastPictureNs() const override {
    return Within(LastShownRetrace() + 1) ? output_->HoldLastPictureNs() : 0;
  }
  void LastPicture(int64_t retrace, const DisplayedPicture& picture) override {
    if (Within(retrace)) output_->LastPicture(retrace, picture);
  }
  bool Failed(std::string& why) const override { return output_->Failed(why); }
  bool Finish(bool keep) override {
    // No more sound comes: what waited for the clip's start goes in now.
    if (keep) PassEarlySound();
    return output_->Finish(keep);
  }
  std::string Summary() const override { return output_->Summary(); }

 private:
  // The retrace a point falls on in this run, once the run has come to it:
  // a time once the first title is known, a scene once it has begun.
  static int64_t Resolve(const ClipPoint& point, int64_t& resolved) {
    if (resolved != kUnknown) return resolved;
    const TimelineView view = Timeline();
    if (!view.known) return kUnknown;
    if (!point.scene) {
      resolved = view.zero + RetracesOfSeconds(point.seconds);
    } else if (view.reached[static_cast<int>(*point.scene)]) {
      resolved = view.marks[static_cast<int>(*point.scene)];
    }
    return resolved;
  }

  // Whether the retrace is inside the clip; the sound's bounds follow.
  bool Within(int64_t retrace) const {
    if (from_.set) {
      const int64_t from = Resolve(from_, from_retrace_);
      if (from == kUnknown) return false;
      if (first_frame_.load() == kUnknown) first_frame_.store(SoundFramesAt(RetraceStartNs(from)));
      if (retrace < from) return false;
    } else if (first_frame_.load() == kUnknown) {
      first_frame_.store(0);
    }
    if (!to_.set) return true;
    const int64_t to = Resolve(to_, to_retrace_);
    if (to == kUnknown) return true;
    if (end_frame_.load() == kUnknown) end_frame_.store(SoundFramesAt(RetraceStartNs(to)));
    return retrace < to;
  }

  void PassSound(const int16_t* frames, int64_t first, int64_t count);
  void PassEarlySound();

  std::unique_ptr<Output> output_;
  const ClipPoint from_;
  const ClipPoint to_;
  mutable int64_t from_retrace_ = kUnknown;
  mutable int64_t to_retrace_ = kUnknown;
  // The stream frames of the clip's sound, set on the program's thread and
  // read on the device's.
  mutable std::atomic<int64_t> first_frame_{kUnknown};
  mutable std::atomic<int64_t> end_frame_{kUnknown};
  // The device's thread: the frames of the stream so far, and the newest
  // of those that came before the clip's first frame was known.
  int64_t stream_frames_ = 0;
  std::vector<int16_t> early_;
  int64_t early_first_ = 0;
};

// The part of the block [first, first + count) inside the clip.
void Clip::PassSound(const int16_t* frames, int64_t first, int64_t count) {
  const int64_t from = first_frame_.load();
  const int64_t end = end_frame_.load();
  int64_t begin = std::max(first, from);
  int64_t stop = first + count;
  if (end != kUnknown) stop = std::min(stop, end);
  if (stop <= begin) return;
  output_->Sound(frames + kOutputChannels * (begin - first), static_cast<int>(stop - begin));
}

void Clip::PassEarlySound() {
  if (early_.empty() || first_frame_.load() == kUnknown) return;
  PassSound(early_.data(), early_first_, static_cast<int64_t>(early_.size() / kOutputChannels));
  early_.clear();
}

void Clip::Sound(const int16_t* frames, int frame_count) {
  const int64_t first = stream_frames_;
  stream_frames_ += frame_count;
  if (first_frame_.load() == kUnknown) {
    // Kept up to twice the second, then cut back to it.
    early_.insert(early_.end(), frames, frames + kOutputChannels * frame_count);
    if (early_.size() > 2 * kOutputChannels * kEarlySoundFrames) {
      early_.erase(early_.begin(),
                   early_.end() - static_cast<std::ptrdiff_t>(kOutputChannels * kEarlySoundFrames));
    }
    early_first_ = stream_frames_ - static_cast<int64_t>(early_.size() / kOutputChannels);
    return;
  }
  PassEarlySound();
  PassSound(frames, first, frame_count);
}
}  // namespace

bool ParseClipPoint(const std::string& text, ClipPoint& point, std::string& error) {
  point = ClipPoint{};
  if (const std::optional<Scene> scene = SceneOfName(text)) {
    point.set = true;
    point.scene = scene;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  const double seconds = text.empty() ? -1 : std::strtod(text.c_str(), &end);
  const bool number = !text.empty() && *end == '\0' && errno == 0 && std::isfinite(seconds) &&
                      (text[0] >= '0' && text[0] <= '9');
  if (!number || seconds < 0) {
    std::string names;
    for (int i = 0; i < kTimelineSceneCount; ++i) {
      names += std::string(i ? ", " : "") + kTimelineScenes[i].name;
    }
    error = "takes seconds from the first title (e.g. 12.5) or a scene: " + names;
    return false;
  }
  point.set = true;
  point.seconds = seconds;
  return true;
}

int64_t ClipPointRetraces(const ClipPoint& point) {
  if (!point.scene) return RetracesOfSeconds(point.seconds);
  for (int i = 0; i < kTimelineSceneCount; ++i) {
    if (kTimelineScenes[i].scene == *point.scene) return kTimelineScenes[i].retraces;
  }
  return 0;
}

std::unique_ptr<Output> MakeClipOutput(std::unique_ptr<Output> output, ClipPoint from,
                                       ClipPoint to) {
  return std::make_unique<Clip>(std::move(output), from, to);
}
