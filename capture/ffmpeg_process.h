// An ffmpeg child process: started without a shell, fed through a pipe,
// its log kept in memory, and always reaped.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/output.h"

using FfmpegArgs = std::vector<std::string>;

class FfmpegProcess {
 public:
  FfmpegProcess() = default;
  FfmpegProcess(const FfmpegProcess&) = delete;
  FfmpegProcess& operator=(const FfmpegProcess&) = delete;
  // Ends and reaps a process still running.
  ~FfmpegProcess();

  // Starts the program with the arguments (args[0] is its path), in a
  // process group of its own (a Ctrl+C on the terminal is the program's to
  // handle), with the default signal handling. With input, its standard
  // input is a wide pipe that Write fills; otherwise /dev/null. Its
  // standard output goes to output_fd when given (else /dev/null), its
  // standard error into the log. False with the reason.
  bool Start(const FfmpegArgs& args, bool input, std::string& error, int output_fd = -1);
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Writes all the bytes into its standard input. False when it takes no
  // more (it stopped, or its pipe closed), or when stop became true (the
  // wait for a full pipe looks at it every 20 ms).
  bool Write(const void* bytes, size_t size, const std::atomic<bool>& stop);
  // As Write, but the bytes are not copied: the pipe holds the memory's
  // pages themselves (vmsplice) until the process has read them, so they
  // must stay as they are until Taken() has passed their end.
  bool Hand(const void* bytes, size_t size, const std::atomic<bool>& stop);
  // How many bytes went into its standard input, and how many of them it
  // has read. Taken may be asked on another thread than the writer's while
  // it writes: it is then never more than what was read.
  uint64_t Sent() const { return sent_.load(); }
  uint64_t Taken() const;
  // Waits until it has read the first `bytes` bytes sent (on any thread, as
  // Taken). False when it takes no more, or when stop became true (looked
  // at every 20 ms).
  bool WaitUntilTaken(uint64_t bytes, const std::atomic<bool>& stop);
  // Its standard input ends: it sees the end of its stream.
  void CloseInput();
  // Waits for it to end. With end_it (or once stop_asked, when given, says
  // so) it is ended first, by force if it does not go within 3 s. True when
  // it exited with 0 on its own.
  bool Wait(bool end_it, StopAsked stop_asked = nullptr);

  // The last line it wrote to its log ("" when none), for a one-line
  // report of why it failed.
  std::string LastLogLine() const;

 private:
  struct Log;
  pid_t pid_ = -1;
  int input_ = -1;
  std::atomic<uint64_t> sent_{0};
  std::shared_ptr<Log> log_;
};

// The encoders the ffmpeg program has, from "ffmpeg -encoders". Once
// stop_asked says so the query stops: its child is ended and reaped, and
// the list is empty.
std::vector<std::string> FfmpegEncoders(const std::string& ffmpeg, StopAsked stop_asked);
