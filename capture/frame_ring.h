// Frames for an encoder's pipe that this side never copies: a ring of
// page-aligned buffers that a thread of the ring's own hands to the pipe in
// place (FfmpegProcess::Hand), in order, while the next ones are filled.
// The pipe refers to a buffer's pages until the encoder has read them, so
// a buffer is given out to be filled again only once everything handed
// from it has been read. Where each buffer holds more than the pipe (a
// frame of the view, 1.9 or 2.9 MB, against a pipe of at most 1 MiB), the
// one before has been read by the time one has been handed whole: filling
// then waits only while the encoder is behind.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FfmpegProcess;

class FrameRing {
 public:
  // Frames for the encoder's standard input; once stop is true, nothing
  // more is handed or given out.
  FrameRing(FfmpegProcess& encoder, const std::atomic<bool>& stop)
      : encoder_(encoder), stop_(stop) {}
  FrameRing(const FrameRing&) = delete;
  FrameRing& operator=(const FrameRing&) = delete;
  // Ends the thread as Finish does.
  ~FrameRing();

  // Maps `count` buffers of frame_bytes each. False with the reason.
  bool Allocate(size_t frame_bytes, size_t count, std::string& error);
  size_t FrameBytes() const { return frame_bytes_; }

  // The next buffer to fill (FrameBytes long), once what was handed from it
  // before has been read; nullptr once the encoder takes no more, or stop.
  uint8_t* Next();
  // The buffer Next gave is filled: it goes to the encoder after the ones
  // before it, with the header (at most a page) in front.
  void Filled(const std::string& header);
  // Waits until every filled buffer has been handed, and ends the thread.
  // False when the encoder took no more, or stop.
  bool Finish();

 private:
  void HandFilled();
  uint8_t* Frame(uint64_t number) const;

  FfmpegProcess& encoder_;
  const std::atomic<bool>& stop_;
  void* memory_ = nullptr;
  size_t memory_bytes_ = 0;
  uint8_t* buffers_ = nullptr;
  size_t frame_bytes_ = 0;
  size_t slot_bytes_ = 0;
  size_t header_room_ = 0;
  size_t count_ = 0;

  std::mutex lock_;
  std::condition_variable changed_;
  // Frames counted from the first: filled, and handed whole.
  uint64_t filled_ = 0;
  uint64_t handed_ = 0;
  // Each buffer's header size, and where the stream stands after its last
  // frame (it is free again once the encoder has read that far).
  std::vector<size_t> header_bytes_;
  std::vector<uint64_t> ends_;
  bool finishing_ = false;
  bool failed_ = false;
  std::thread hander_;
};
