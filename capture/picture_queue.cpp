// The picture queue: a bounded deque of copies, their buffers used again.
#include "capture/picture_queue.h"

#include <chrono>

// Pictures circulate under one lock. Push copies into a spare buffer, Pop moves the item out to a
// writer, and Done hands the buffer back for a later Push. An item that skips Done takes its
// buffer with it, and Push allocates another.
bool PictureQueue::Push(const DisplayedPicture& picture, BlinkPhase phase, int64_t number,
                        StopAsked stop_asked) {
  std::unique_lock<std::mutex> hold(lock_);
  // Closed or stopped counts as room, so that a waiting Push wakes and then fails below.
  const auto room = [&] { return items_.size() < capacity_ || closed_ || stopped_; };
  if (stop_asked) {
    while (!room()) {
      // Asked with lock_ held: stop_asked must not call into this queue.
      if (stop_asked()) return false;
      room_ready_.wait_for(hold, std::chrono::milliseconds(20), room);
    }
  } else {
    room_ready_.wait(hold, room);
  }
  if (closed_ || stopped_) return false;
  Item item{nullptr, phase, number};
  if (spare_.empty()) {
    item.picture = std::make_unique<DisplayedPicture>();
  } else {
    item.picture = std::move(spare_.back());
    spare_.pop_back();
  }
  *item.picture = picture;
  items_.push_back(std::move(item));
  hold.unlock();
  work_ready_.notify_one();
  return true;
}

bool PictureQueue::Pop(Item& item) {
  {
    std::unique_lock<std::mutex> hold(lock_);
    work_ready_.wait(hold, [&] { return stopped_ || closed_ || !items_.empty(); });
    if (stopped_ || items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
  }
  // A popped picture frees its place before it is written: at capacity 8, one busy writer makes
  // nine copies alive.
  room_ready_.notify_one();
  return true;
}

void PictureQueue::Done(Item& item) {
  // The move below leaves null, so a second Done adds nothing to spare_.
  if (!item.picture) return;
  std::lock_guard<std::mutex> hold(lock_);
  spare_.push_back(std::move(item.picture));
}

void PictureQueue::Close() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
  }
  work_ready_.notify_all();
  room_ready_.notify_all();
}

void PictureQueue::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    // Frees these buffers too; none go to spare_.
    items_.clear();
  }
  work_ready_.notify_all();
  room_ready_.notify_all();
}

bool PictureQueue::Stopped() const {
  std::lock_guard<std::mutex> hold(lock_);
  return stopped_;
}
