// Sound frames from a tap to a writer thread of capture's own. The tap may
// run on the audio device's thread: it only copies the frames and returns,
// whatever the file or pipe behind the writer does meanwhile.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "run/output.h"

class SoundQueue {
 public:
  // Takes the frames in order on the writer thread; false when it failed,
  // and it is given nothing more.
  using Sink = std::function<bool(const int16_t* frames, size_t frame_count)>;

  // Starts the writer thread.
  explicit SoundQueue(Sink sink);
  SoundQueue(const SoundQueue&) = delete;
  SoundQueue& operator=(const SoundQueue&) = delete;
  // Stops, as Stop does.
  ~SoundQueue();

  // Copies the interleaved stereo frames; never waits for the writer (it
  // takes more memory instead, so nothing is lost).
  void Push(const int16_t* frames, int frame_count);
  // On the program's thread: waits while more than about ten seconds of
  // sound wait to be written, so that a run faster than its writer does
  // not fill the memory. Returns at once once the sink failed or stopped,
  // and once stop_asked (when given) says so.
  void WaitForRoom(StopAsked stop_asked = nullptr);
  // Every frame pushed goes to the sink, then the thread ends. False when
  // the sink failed.
  bool Finish();
  // Ends the thread without writing what waits; a sink waiting on a full
  // pipe sees Stopping().
  void Stop();
  const std::atomic<bool>& Stopping() const { return stopping_; }
  bool Failed() const { return failed_.load(); }

 private:
  using Block = std::unique_ptr<int16_t[]>;
  void Write();
  Block NewBlock();

  Sink sink_;
  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable room_ready_;
  Block filling_;
  size_t filled_ = 0;  // frames in filling_
  std::deque<Block> full_;
  std::vector<Block> spare_;
  bool finishing_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::thread writer_;
};
