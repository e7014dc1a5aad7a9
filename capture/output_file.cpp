// Output files written beside their targets and renamed into place, and an
// output's first failure.
#include "capture/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {
// ".NAME.PID.part" (then ".NAME.PID-N.part") beside the target.
std::string TemporaryName(const std::string& target, int attempt) {
  const std::filesystem::path path(target);
  std::string name = "." + path.filename().string() + "." + std::to_string(getpid());
  if (attempt > 0) name += "-" + std::to_string(attempt);
  return (path.parent_path() / (name + ".part")).string();
}
// The file a name stands for: a symbolic link is followed (to its last
// link, even when that points at nothing yet), so that the bytes go where
// the link leads and the link stays.
std::string ResolvedTarget(const std::string& target) {
  std::filesystem::path path(target);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    std::error_code status;
    const std::filesystem::path to = std::filesystem::read_symlink(path, status);
    if (status) break;
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return path.string();
}
}  // namespace

std::string CannotWrite(const std::string& path, int error_number) {
  return "cannot write " + path + ": " + std::strerror(error_number);
}

bool WriteFileBytes(const std::string& path, const void* bytes, std::size_t size,
                    std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = CannotWrite(path, errno);
    return false;
  }
  const auto* at = static_cast<const char*>(bytes);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t written = write(fd, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = CannotWrite(path, written < 0 ? errno : ENOSPC);
      close(fd);
      return false;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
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
  errno = 0;
  if (std::fwrite(bytes, 1, size, file.Stream()) != size) {
    error = CannotWrite(target, errno ? errno : EIO);
    return false;
  }
  return file.Commit(error);
}

bool OutputFile::Create(const std::string& target, Target allowed, std::string& error) {
  Discard();
  target_ = target;
  resolved_ = ResolvedTarget(target);
  straight_through_ = false;
  struct stat existing {};
  if (target.empty()) {
    error = CannotWrite(target, ENOENT);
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
    stream_ = std::fopen(target.c_str(), "wb");
    if (!stream_) {
      error = CannotWrite(target, errno);
      return false;
    }
    working_ = target;
    straight_through_ = true;
    open_ = true;
    return true;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(resolved_, attempt);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = CannotWrite(target, errno);
      return false;
    }
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
      error = CannotWrite(target, errno);
      close(fd);
      unlink(name.c_str());
      return false;
    }
    working_ = name;
    open_ = true;
    return true;
  }
  error = CannotWrite(target, EEXIST);
  return false;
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
  } else if (!straight_through_) {
    const int fd = open(working_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) failure_errno = errno;
    if (fd >= 0) close(fd);
  }
  if (failure_errno == 0 && !straight_through_ &&
      rename(working_.c_str(), resolved_.c_str()) != 0) {
    failure_errno = errno;
  }
  if (failure_errno != 0) {
    error = CannotWrite(target_, failure_errno);
    Discard();
    return false;
  }
  open_ = false;
  return true;
}

void OutputFile::Discard() {
  CloseStream();
  if (open_ && !straight_through_) unlink(working_.c_str());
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
