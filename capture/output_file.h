// Output files that are whole or absent: each is written under a scratch
// name beside its target, locked while the run lives, and renamed into
// place only when complete. And an output's first failure.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "capture/scratch.h"
#include "run/output.h"

class OutputFile {
 public:
  // What may stand at the target's name already.
  enum class Target {
    kRegularFile,    // a file (replaced when complete), or nothing
    kDeviceAllowed,  // also a device or a pipe, written straight through
  };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // Checks the target and creates the scratch file (ScratchName beside the
  // file the target names); false with the reason ("cannot write PATH: No
  // such file or directory"; "another run is writing it" while a live run
  // holds the scratch file). A target that is a symbolic link is written
  // through: the file it leads to is replaced, the link stays; a loop of
  // links is refused. A scratch file a killed run left is removed first
  // (LeftoversRemoved). A pipe without a reader is waited for until
  // stop_asked says so.
  bool Create(const std::string& target, Target allowed, std::string& error,
              StopAsked stop_asked = nullptr);
  // The file is open for writing through Stream() until Commit or Discard.
  std::FILE* Stream() { return stream_; }
  // Closes Stream() for a writer that reopens the file by its path.
  void CloseStream();
  // Where the bytes go now: the temporary file, or the device.
  const std::string& WorkingPath() const { return working_; }
  const std::string& TargetPath() const { return target_; }
  // True for a device or a pipe: no temporary file, no rename. Its
  // descriptor does not block: WriteStraightThrough writes to it.
  bool StraightThrough() const { return straight_through_; }
  // Writes all the bytes to the device or pipe, waiting while it takes no
  // more until stop becomes true or stop_asked says so; false with the
  // error number (EPIPE: the reader went away).
  bool WriteStraightThrough(const void* bytes, std::size_t size, const std::atomic<bool>& stop,
                            StopAsked stop_asked, int& error_number);
  // The scratch files of killed runs that Create removed.
  const std::vector<std::string>& LeftoversRemoved() const { return leftovers_; }
  // Flushes, syncs and closes, then renames the file into place; false with
  // the reason, and the temporary file is gone.
  bool Commit(std::string& error);
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();

 private:
  std::string target_;
  std::string resolved_;  // the target after its symbolic links
  std::string working_;
  std::FILE* stream_ = nullptr;
  // The scratch file, locked until it is renamed into place or removed.
  Scratch scratch_;
  std::vector<std::string> leftovers_;
  bool straight_through_ = false;
  bool open_ = false;
};

// "cannot write PATH: " and the system's text for the error number.
std::string CannotWrite(const std::string& path, int error_number);

// Writes the bytes as the file's whole content, straight under its name
// (for the many files of a dump); false with the reason.
bool WriteFileBytes(const std::string& path, const void* bytes, std::size_t size,
                    std::string& error);
// The same through a temporary file renamed into place (for a screenshot).
bool WriteOutputBytes(const std::string& target, const void* bytes, std::size_t size,
                      std::string& error);

// An output's first failure, reported from any of its threads, with its
// one line; later ones are not kept.
class OutputFailure {
 public:
  void Report(const std::string& line);
  bool Failed() const { return failed_.load(); }
  bool Failed(std::string& why) const;

 private:
  mutable std::mutex lock_;
  std::atomic<bool> failed_{false};
  std::string line_;
};
