// Output files written beside their targets and renamed into place, and an
// output's first failure.
#include "capture/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {
// How many links a target may lead through before it counts as a loop, as
// the system counts them.
constexpr int kMaxLinks = 40;

// The file a name stands for: a symbolic link is followed (to its last
// link, even when that points at nothing yet), so that the bytes go where
// the link leads and the link stays. False for a loop of links.
bool ResolvedTarget(const std::string& target, std::string& resolved) {
  std::filesystem::path path(target);
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      resolved = path.string();
      return true;
    }
    std::error_code status;
    const std::filesystem::path to = std::filesystem::read_symlink(path, status);
    if (status) break;
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return false;
}

// Opens a device or a pipe for writing without blocking: a pipe that no
// one reads yet is waited for, in short steps, until stop_asked says so.
int OpenStraightThrough(const std::string& target, StopAsked stop_asked, int& error_number) {
  for (;;) {
    const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO && errno != EINTR) break;
    if (stop_asked && stop_asked()) {
      errno = EINTR;
      break;
    }
    poll(nullptr, 0, 20);
  }
  error_number = errno;
  return -1;
}
}  // namespace

std::string CannotWrite(const std::string& path, int error_number) {
  return "cannot write " + path + ": " + std::strerror(error_number);
}

bool WriteFileBytes(const std::string& path, const void* bytes, std::size_t size,
                    std::string& error) {
  // An existing file is emptied here, so a later failure leaves a partial file under the final
  // name.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = CannotWrite(path, errno);
    return false;
  }
  const auto* at = static_cast<const char*>(bytes);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t written = write(fd, at, left);
    // A signal that interrupts the call before any byte was written is no failure; the same bytes
    // are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = CannotWrite(path, written < 0 ? errno : ENOSPC);
      close(fd);
      return false;
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  // Some file systems report a failed write only at close.
  if (close(fd) != 0) {
    error = CannotWrite(path, errno);
    return false;
  }
  return true;
}

bool WriteOutputBytes(const std::string& target, const void* bytes, std::size_t size,
                      std::string& error) {
  OutputFile file;
  if (!file.Create(target, OutputFile::Target::kRegularFile, error)) return false;
  // fwrite need not set errno, so it is cleared first and EIO stands in when it is still zero. On
  // that return the destructor of file removes the temporary file.
  errno = 0;
  if (std::fwrite(bytes, 1, size, file.Stream()) != size) {
    error = CannotWrite(target, errno ? errno : EIO);
    return false;
  }
  return file.Commit(error);
}

bool OutputFile::Create(const std::string& target, Target allowed, std::string& error,
                        StopAsked stop_asked) {
  Discard();
  target_ = target;
  straight_through_ = false;
  struct stat existing {};
  if (target.empty()) {
    error = CannotWrite(target, ENOENT);
    return false;
  }
  if (!ResolvedTarget(target, resolved_)) {
    error = CannotWrite(target, ELOOP);
    return false;
  }
  if (stat(target.c_str(), &existing) != 0 && errno == ELOOP) {
    error = CannotWrite(target, ELOOP);
    return false;
  }
  if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) {
      error = CannotWrite(target, EISDIR);
      return false;
    }
    if (allowed != Target::kDeviceAllowed) {
      error = "cannot write " + target + ": not a regular file";
      return false;
    }
    // A device or a pipe takes the bytes as they come.
    int error_number = 0;
    const int fd = OpenStraightThrough(target, stop_asked, error_number);
    if (fd < 0) {
      error = error_number == EINTR && stop_asked && stop_asked()
                  ? "cannot write " + target + ": stopped while waiting for a reader"
                  : CannotWrite(target, error_number);
      return false;
    }
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
      error = CannotWrite(target, errno);
      close(fd);
      return false;
    }
    working_ = target;
    straight_through_ = true;
    open_ = true;
    return true;
  }
  const std::filesystem::path path(resolved_);
  if (path.filename().empty()) {
    error = CannotWrite(target, EISDIR);
    return false;
  }
  const std::string scratch = (path.parent_path() / ScratchName(path.filename())).string();
  Scratch::Refusal refusal = Scratch::Refusal::kNone;
  int error_number = 0;
  if (!scratch_.Make(scratch, Scratch::Kind::kFile, leftovers_, refusal, error_number)) {
    error = refusal == Scratch::Refusal::kTaken
                ? "cannot write " + target + ": another run is writing it"
                : CannotWrite(target, error_number);
    return false;
  }
  // The stream has a descriptor of its own: closing it keeps the lock.
  const int fd = fcntl(scratch_.Fd(), F_DUPFD_CLOEXEC, 0);
  stream_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!stream_) {
    error = CannotWrite(target, errno);
    if (fd >= 0) close(fd);
    scratch_.Remove();
    return false;
  }
  working_ = scratch;
  open_ = true;
  return true;
}

void OutputFile::CloseStream() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
}

bool OutputFile::Commit(std::string& error) {
  if (!open_) {
    error = CannotWrite(target_, EBADF);
    return false;
  }
  int failure_errno = 0;
  if (stream_) {
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) failure_errno = errno ? errno : EIO;
    // A device or a pipe cannot be synced; a file must be on the disk
    // before its name replaces the earlier one.
    if (failure_errno == 0 && !straight_through_ && fsync(fileno(stream_)) != 0) {
      failure_errno = errno;
    }
    if (std::fclose(stream_) != 0 && failure_errno == 0) failure_errno = errno;
    stream_ = nullptr;
  } else if (!straight_through_ && fsync(scratch_.Fd()) != 0) {
    // Written by another process (the video's join) under the scratch name.
    failure_errno = errno;
  }
  // Renamed while it is still locked: no other run takes it meanwhile.
  if (failure_errno == 0 && !straight_through_ &&
      rename(working_.c_str(), resolved_.c_str()) != 0) {
    failure_errno = errno;
  }
  if (failure_errno != 0) {
    error = CannotWrite(target_, failure_errno);
    Discard();
    return false;
  }
  scratch_.Release();
  open_ = false;
  return true;
}

bool OutputFile::WriteStraightThrough(const void* bytes, std::size_t size,
                                      const std::atomic<bool>& stop, StopAsked stop_asked,
                                      int& error_number) {
  const int fd = stream_ ? fileno(stream_) : -1;
  const auto* at = static_cast<const char*>(bytes);
  while (size > 0) {
    if (fd < 0 || stop.load() || (stop_asked && stop_asked())) {
      error_number = fd < 0 ? EBADF : EINTR;
      return false;
    }
    const ssize_t written = write(fd, at, size);
    if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, 20);
      continue;
    }
    if (written <= 0) {
      error_number = written < 0 ? errno : EIO;
      return false;
    }
    at += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void OutputFile::Discard() {
  CloseStream();
  if (open_ && !straight_through_) scratch_.Remove();
  scratch_.Release();
  open_ = false;
}

void OutputFailure::Report(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  if (failed_.load()) return;
  line_ = line;
  failed_.store(true);
}

bool OutputFailure::Failed(std::string& why) const {
  if (!failed_.load()) return false;
  std::lock_guard<std::mutex> hold(lock_);
  why = line_;
  return true;
}
