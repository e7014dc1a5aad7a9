// Scratch files and folders, each held by its run through a lock on it: a
// lock the system drops when the process is gone, so that whatever stands
// at a scratch name unlocked was left by a run that no longer lives (a
// process number, which the system may give again, would not say that).
#include "capture/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
// Whether the descriptor still stands at the path (a run that takes a
// leftover for its own may have removed it meanwhile).
bool StandsAt(int fd, const std::string& path) {
  struct stat held {
  }, named{};
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

int OpenToLock(const std::string& path, bool folder) {
  return open(path.c_str(),
              O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
}

// Waits for the lock: only a run that checks a leftover holds it a moment.
bool Lock(int fd, int how) {
  while (flock(fd, how) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// What became of a scratch just made, once it is locked.
enum class Locked { kHeld, kGone, kFailed };
// Locks the descriptor of what was just made at the path; a run that took
// it for a leftover may have removed it before the lock (kGone: made anew).
// The descriptor is closed unless it is held.
Locked LockMade(int fd, const std::string& path, int& error_number) {
  if (!Lock(fd, LOCK_EX)) {
    error_number = errno;
    close(fd);
    return Locked::kFailed;
  }
  if (!StandsAt(fd, path)) {
    close(fd);
    return Locked::kGone;
  }
  return Locked::kHeld;
}

// Removes a file, or a folder and all it holds; false with the error.
bool RemoveAll(const std::string& path, int& error_number) {
  std::error_code status;
  std::filesystem::remove_all(path, status);
  if (!status) return true;
  error_number = status.value();
  return false;
}
}  // namespace

std::string ScratchName(const std::string& name) {
  // FNV-1a over the name's bytes.
  uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(".copper-walruses-") + digits + ".part";
}

Leftover RemoveLeftover(const std::string& path, int& error_number) {
  struct stat there {};
  if (lstat(path.c_str(), &there) != 0) return Leftover::kNone;
  if (!S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode)) {
    // No run makes anything else there.
    error_number = EEXIST;
    return Leftover::kStuck;
  }
  const int fd = OpenToLock(path, S_ISDIR(there.st_mode));
  if (fd < 0) {
    if (errno == ENOENT) return Leftover::kNone;
    error_number = errno;
    return Leftover::kStuck;
  }
  Leftover result = Leftover::kRemoved;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result = errno == EWOULDBLOCK ? Leftover::kLive : Leftover::kStuck;
    error_number = errno;
  } else if (!StandsAt(fd, path)) {
    result = Leftover::kNone;
  } else if (!RemoveAll(path, error_number)) {
    result = Leftover::kStuck;
  }
  close(fd);
  return result;
}

void RemoveLeftoverFolders(const std::string& folder, const std::string& prefix,
                           std::vector<std::string>& removed) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
      candidates.push_back(folder + "/" + name);
    }
  }
  closedir(listing);
  for (const std::string& path : candidates) {
    struct stat there {};
    if (lstat(path.c_str(), &there) != 0 || !S_ISDIR(there.st_mode) || there.st_uid != geteuid()) {
      continue;
    }
    int error_number = 0;
    if (RemoveLeftover(path, error_number) == Leftover::kRemoved) removed.push_back(path);
  }
}

bool Scratch::Make(const std::string& path, Kind kind, std::vector<std::string>& removed,
                   Refusal& refusal, int& error_number) {
  Release();
  refusal = Refusal::kFailed;
  const bool folder = kind == Kind::kFolder;
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = -1;
    if (folder) {
      if (mkdir(path.c_str(), 0777) == 0) {
        fd = OpenToLock(path, true);
      }
    } else {
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    }
    if (fd < 0 && errno == EEXIST) {
      switch (RemoveLeftover(path, error_number)) {
        case Leftover::kLive: refusal = Refusal::kTaken; return false;
        case Leftover::kStuck: return false;
        case Leftover::kRemoved: removed.push_back(path); break;
        case Leftover::kNone: break;
      }
      continue;
    }
    if (fd < 0) {
      // A folder made and gone before it opened is tried again.
      if (folder && errno == ENOENT) continue;
      error_number = errno;
      return false;
    }
    const Locked locked = LockMade(fd, path, error_number);
    if (locked == Locked::kFailed) return false;
    if (locked == Locked::kGone) continue;
    fd_ = fd;
    path_ = path;
    refusal = Refusal::kNone;
    return true;
  }
  error_number = EEXIST;
  return false;
}

bool Scratch::MakeUniqueFolder(const std::string& parent, const std::string& prefix,
                               int& error_number) {
  Release();
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = parent + "/" + prefix + "XXXXXX";
    if (!mkdtemp(path.data())) {
      error_number = errno;
      return false;
    }
    const int fd = OpenToLock(path, true);
    if (fd < 0) continue;
    const Locked locked = LockMade(fd, path, error_number);
    if (locked == Locked::kFailed) {
      rmdir(path.c_str());
      return false;
    }
    if (locked == Locked::kGone) continue;
    fd_ = fd;
    path_ = path;
    return true;
  }
  error_number = EEXIST;
  return false;
}

bool Scratch::Adopt(const std::string& path) {
  Release();
  struct stat there {};
  if (lstat(path.c_str(), &there) != 0) return false;
  const int fd = OpenToLock(path, S_ISDIR(there.st_mode));
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

bool Scratch::Remove(int& error_number) {
  if (fd_ < 0) return true;
  if (!RemoveAll(path_, error_number)) return false;
  Release();
  return true;
}

void Scratch::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_.clear();
}
