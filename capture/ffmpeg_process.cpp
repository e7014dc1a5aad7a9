// The ffmpeg child process: posix_spawn with a clean signal state, a wide
// input pipe written (or handed pages) without blocking, a thread that
// keeps the last lines of its log, and the wait that ends and reaps it.
#include "capture/ffmpeg_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

// Handed to posix_spawn below, so the child inherits this program's environment.
extern char** environ;

// What the process writes on its standard error, read on a thread of its
// own so that a full pipe never holds it up. Only the last line is kept.
// The pipe does not block: whoever asks for the last line first takes in
// what it holds, so the line is never older than what the process wrote
// before it was asked (ffmpeg writes its reason, then lets go of its input).
struct FfmpegProcess::Log {
  // Owned by the log once Start sets it; Join closes it.
  int fd = -1;
  std::thread reader;
  // Guards partial and last, which the reader thread changes while LastLogLine may be reading.
  mutable std::mutex lock;
  // The line being gathered, kept here because one line can span several reads.
  std::string partial;
  std::string last;

  // Takes in what the pipe holds now, with the lock held; false once the
  // pipe has ended.
  bool TakeAvailable() {
    char buffer[1024];
    while (fd >= 0) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c == '\n' || c == '\r') {
          if (!partial.empty()) last = partial;
          partial.clear();
        } else if (partial.size() < 1000) {
          partial += c;
        }
      }
    }
    if (!partial.empty()) last = partial;
    partial.clear();
    return false;
  }
  void Read() {
    for (;;) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return;
      std::lock_guard<std::mutex> hold(lock);
      if (!TakeAvailable()) return;
    }
  }
  std::string LastLine() {
    std::lock_guard<std::mutex> hold(lock);
    TakeAvailable();
    return last;
  }
  void Join() {
    if (reader.joinable()) reader.join();
    std::lock_guard<std::mutex> hold(lock);
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

FfmpegProcess::~FfmpegProcess() {
  if (pid_ > 0) Wait(true);
  CloseInput();
  if (log_) log_->Join();
}

bool FfmpegProcess::Start(const FfmpegArgs& args, bool input, std::string& error, int output_fd) {
  int input_fds[2] = {-1, -1};
  int log_fds[2] = {-1, -1};
  if ((input && pipe2(input_fds, O_CLOEXEC) != 0) || pipe2(log_fds, O_CLOEXEC) != 0) {
    error = "cannot start ffmpeg: " + std::string(std::strerror(errno));
    for (int fd : input_fds) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, input_fds[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, log_fds[1], STDERR_FILENO);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (input) close(input_fds[0]);
  close(log_fds[1]);
  if (failed != 0) {
    error = "cannot start " + args[0] + ": " + std::strerror(failed);
    if (input) close(input_fds[1]);
    close(log_fds[0]);
    return false;
  }
  pid_ = pid;
  log_ = std::make_shared<Log>();
  log_->fd = log_fds[0];
  fcntl(log_->fd, F_SETFL, fcntl(log_->fd, F_GETFL) | O_NONBLOCK);
  log_->reader = std::thread(&Log::Read, log_.get());
  if (input) {
    // Frames are megabytes: a wide pipe lets the encoder take one whole.
#ifdef F_SETPIPE_SZ
    fcntl(input_fds[1], F_SETPIPE_SZ, 1 << 20);
#endif
    fcntl(input_fds[1], F_SETFL, fcntl(input_fds[1], F_GETFL) | O_NONBLOCK);
    input_ = input_fds[1];
  }
  return true;
}

namespace {
// Sends all the bytes through `send` (which takes what the pipe has room
// for), waiting up to 20 ms at a time for room in a full pipe.
template <typename Send>
bool SendAll(int fd, const char* at, size_t size, const std::atomic<bool>& stop,
             std::atomic<uint64_t>& sent, Send send) {
  while (size > 0) {
    if (fd < 0 || stop.load()) return false;
    const ssize_t done = send(at, size);
    if (done < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, 20);
      continue;
    }
    if (done <= 0) return false;
    at += done;
    size -= static_cast<size_t>(done);
    sent += static_cast<uint64_t>(done);
  }
  return true;
}
}  // namespace

bool FfmpegProcess::Write(const void* bytes, size_t size, const std::atomic<bool>& stop) {
  return SendAll(input_, static_cast<const char*>(bytes), size, stop, sent_,
                 [&](const char* at, size_t left) { return write(input_, at, left); });
}

// The pipe refers to the pages themselves: nothing is copied on this side.
// They are lent, not given (no SPLICE_F_GIFT, which promises never to touch
// them again and lets a reader take them over): the caller fills them again
// once they have been read.
bool FfmpegProcess::Hand(const void* bytes, size_t size, const std::atomic<bool>& stop) {
  return SendAll(input_, static_cast<const char*>(bytes), size, stop, sent_,
                 [&](const char* at, size_t left) {
                   iovec part{const_cast<char*>(at), left};
                   return vmsplice(input_, &part, 1, SPLICE_F_NONBLOCK);
                 });
}

uint64_t FfmpegProcess::Taken() const {
  // What was sent before the pipe is asked what it holds: bytes sent
  // meanwhile count as unread, never as read.
  const uint64_t sent = sent_.load();
  int unread = 0;
  if (input_ < 0 || ioctl(input_, FIONREAD, &unread) != 0 || unread < 0) return 0;
  return sent > static_cast<uint64_t>(unread) ? sent - static_cast<uint64_t>(unread) : 0;
}

bool FfmpegProcess::WaitUntilTaken(uint64_t bytes, const std::atomic<bool>& stop) {
  while (Taken() < bytes) {
    if (input_ < 0 || stop.load()) return false;
    pollfd ready{input_, POLLOUT, 0};
    if (poll(&ready, 1, 20) > 0) {
      if (ready.revents & (POLLERR | POLLHUP)) return false;
      // Room in the pipe, but not yet read this far: the reader is busy.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

void FfmpegProcess::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

bool FfmpegProcess::Wait(bool end_it, StopAsked stop_asked) {
  CloseInput();
  if (pid_ <= 0) return false;
  using Clock = std::chrono::steady_clock;
  bool ending = false;
  bool ok = false;
  Clock::time_point ended_at;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ok = !ending && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    if (!ending && (end_it || (stop_asked && stop_asked()))) {
      // A stopped process takes SIGTERM only once it runs again.
      kill(pid_, SIGTERM);
      kill(pid_, SIGCONT);
      ending = true;
      ended_at = Clock::now();
    } else if (ending && Clock::now() - ended_at > std::chrono::seconds(3)) {
      kill(pid_, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  if (log_) log_->Join();
  return ok;
}

std::string FfmpegProcess::LastLogLine() const { return log_ ? log_->LastLine() : ""; }

std::vector<std::string> FfmpegEncoders(const std::string& ffmpeg, StopAsked stop_asked) {
  std::vector<std::string> names;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return names;
  FfmpegProcess query;
  std::string error;
  const bool started = query.Start({ffmpeg, "-hide_banner", "-encoders"}, false, error, fds[1]);
  close(fds[1]);
  std::string text;
  char buffer[4096];
  // A slow ffmpeg must not hold up an end asked for: the read waits in
  // short steps.
  const auto stop = [&] { return stop_asked && stop_asked(); };
  while (started && !stop()) {
    pollfd ready{fds[0], POLLIN, 0};
    // A signal interrupts the poll, not the read after it.
    const int polled = poll(&ready, 1, 20);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (!started || !query.Wait(false, stop_asked) || stop()) return names;
  // Lines such as " V....D libx264   libx264 H.264 ...": flags, then the name.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t flags = line.find_first_not_of(' ');
    if (flags == std::string::npos) continue;
    const size_t gap = line.find(' ', flags);
    if (gap == std::string::npos || gap - flags != 6) continue;
    const size_t name = line.find_first_not_of(' ', gap);
    if (name == std::string::npos) continue;
    names.push_back(line.substr(name, line.find(' ', name) - name));
  }
  return names;
}
