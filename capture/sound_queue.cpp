// The sound queue: blocks of frames filled by the tap and written, in
// order, by the writer thread; written blocks are used again.
#include "capture/sound_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/sound_stream.h"

namespace {
// A third of a second a block; 32 of them wait at most for a run that is
// ahead of its writer.
constexpr size_t kBlockFrames = 16384;
constexpr size_t kMaxFullBlocks = 32;
// Blocks ready before the first frame: a writer held up for a few seconds
// costs the tap no allocation.
constexpr int kSpareBlocks = 12;
}  // namespace

SoundQueue::SoundQueue(Sink sink) : sink_(std::move(sink)) {
  filling_ = NewBlock();
  for (int i = 0; i < kSpareBlocks; ++i) spare_.push_back(NewBlock());
  writer_ = std::thread(&SoundQueue::Write, this);
}

SoundQueue::~SoundQueue() { Stop(); }

SoundQueue::Block SoundQueue::NewBlock() {
  return Block(new int16_t[kBlockFrames * kOutputChannels]);
}

void SoundQueue::Push(const int16_t* frames, int frame_count) {
  size_t left = frame_count > 0 ? static_cast<size_t>(frame_count) : 0;
  bool completed = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (finishing_ || stopping_.load()) return;
    while (left > 0) {
      const size_t take = std::min(left, kBlockFrames - filled_);
      std::memcpy(filling_.get() + filled_ * kOutputChannels, frames,
                  take * kOutputChannels * sizeof(int16_t));
      frames += take * kOutputChannels;
      filled_ += take;
      left -= take;
      if (filled_ == kBlockFrames) {
        full_.push_back(std::move(filling_));
        if (spare_.empty()) {
          filling_ = NewBlock();
        } else {
          filling_ = std::move(spare_.back());
          spare_.pop_back();
        }
        filled_ = 0;
        completed = true;
      }
    }
  }
  if (completed) work_ready_.notify_one();
}

void SoundQueue::WaitForRoom(StopAsked stop_asked) {
  std::unique_lock<std::mutex> hold(lock_);
  const auto room = [&] {
    return full_.size() < kMaxFullBlocks || failed_.load() || stopping_.load();
  };
  if (!stop_asked) {
    room_ready_.wait(hold, room);
    return;
  }
  // A signal cannot wake the wait: it looks at the question in short steps.
  while (!room() && !stop_asked()) room_ready_.wait_for(hold, std::chrono::milliseconds(20));
}

void SoundQueue::Write() {
  for (;;) {
    Block block;
    size_t frames = kBlockFrames;
    {
      std::unique_lock<std::mutex> hold(lock_);
      work_ready_.wait(hold, [&] { return stopping_.load() || finishing_ || !full_.empty(); });
      if (stopping_.load()) return;
      if (!full_.empty()) {
        block = std::move(full_.front());
        full_.pop_front();
      } else if (filled_ > 0) {
        // Finishing, and only the block being filled is left.
        block = std::move(filling_);
        frames = filled_;
        filled_ = 0;
      } else {
        room_ready_.notify_all();
        return;
      }
    }
    if (!failed_.load() && !sink_(block.get(), frames)) failed_.store(true);
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (filling_) {
        spare_.push_back(std::move(block));
      } else {
        filling_ = std::move(block);
      }
    }
    room_ready_.notify_all();
  }
}

bool SoundQueue::Finish() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    finishing_ = true;
  }
  work_ready_.notify_all();
  if (writer_.joinable()) writer_.join();
  return !failed_.load() && !stopping_.load();
}

void SoundQueue::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_.store(true);
  }
  work_ready_.notify_all();
  room_ready_.notify_all();
  if (writer_.joinable()) writer_.join();
}
