// Pictures on their way from the program's thread to an output's writer
// threads (the frame dump's encoders, the video's picture thread): copies
// in buffers used again, at most a set number waiting; beyond it the
// program's thread waits for room, so that a slow writer holds up the run
// rather than fill the memory.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/picture.h"
#include "run/output.h"

class PictureQueue {
 public:
  struct Item {
    std::unique_ptr<DisplayedPicture> picture;
    BlinkPhase phase;
    // What the picture is to its writer: a frame number, a retrace.
    int64_t number = 0;
  };

  explicit PictureQueue(size_t capacity) : capacity_(capacity) {}
  PictureQueue(const PictureQueue&) = delete;
  PictureQueue& operator=(const PictureQueue&) = delete;

  // Copies the picture in, waiting while the queue is full (and asking
  // stop_asked, when given, every 20 ms). False, with nothing queued, once
  // the queue is closed or stopped, or when the run is to stop.
  bool Push(const DisplayedPicture& picture, BlinkPhase phase, int64_t number,
            StopAsked stop_asked = nullptr);
  // On a writer thread: waits for the next item. False once the queue is
  // stopped, or closed with nothing left.
  bool Pop(Item& item);
  // The item's picture, written, back for use again.
  void Done(Item& item);
  // No more pushes; the writers take what waits, then Pop says false.
  void Close();
  // No more pushes, and what waits is dropped: a writer's next Pop and a
  // waiting Push say false.
  void Stop();
  bool Stopped() const;

 private:
  const size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable room_ready_;
  std::deque<Item> items_;
  std::vector<std::unique_ptr<DisplayedPicture>> spare_;
  bool closed_ = false;
  bool stopped_ = false;
};
