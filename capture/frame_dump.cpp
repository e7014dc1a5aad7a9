// The frame dump: frames.tsv and one PNG (and for text, the cells) per line.
// The program's thread keeps the pictures and writes the index; a few
// writer threads encode and write the files, so the run need not wait for
// zlib and the disk. Everything goes into a scratch folder beside the
// target, which takes the target's place in one step when the dump is whole
// (exchanged for an earlier dump, which is then removed): the folder is the
// earlier dump or the new one at every moment, whatever ends the run.
#include "capture/frame_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "capture/output_file.h"
#include "capture/picture_queue.h"
#include "capture/png_file.h"
#include "capture/scratch.h"
#include "platform/clock.h"
#include "run/paths.h"

namespace {
namespace fs = std::filesystem;

// At most this many pictures wait for a writer; the run waits beyond.
constexpr size_t kMaxWaiting = 32;

DumpStepHook step_hook = nullptr;

// A step of putting the dump in place; false when the tests' hook makes it
// fail.
bool Step(const char* name) { return !step_hook || step_hook(name); }

// Whether the folder holds nothing but an earlier dump: its frames.tsv and
// the files its lines name (with the .cells beside each); otherwise false
// with the name of one other file, the first in order.
bool HoldsAnEarlierDumpOnly(const fs::path& folder, std::string& stranger) {
  std::vector<std::string> names;
  std::error_code status;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, status)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) return true;
  std::set<std::string> of_the_dump;
  std::ifstream index(folder / "frames.tsv");
  std::string line;
  if (std::getline(index, line) && line == "frame\ttick\tms\tmode\tfile") {
    of_the_dump.insert("frames.tsv");
    while (std::getline(index, line)) {
      const std::string file = line.substr(line.rfind('\t') + 1);
      if (file.size() < 5 || file.compare(file.size() - 4, 4, ".png") != 0) continue;
      of_the_dump.insert(file);
      of_the_dump.insert(file.substr(0, file.size() - 4) + ".cells");
    }
  }
  for (const std::string& name : names) {
    struct stat file {};
    const bool plain = lstat((folder / name).c_str(), &file) == 0 && S_ISREG(file.st_mode);
    if (!plain || !of_the_dump.count(name)) {
      stranger = name;
      return false;
    }
  }
  return true;
}

// Whether the folder is where a file system is mounted (a bind mount of
// the same one too): it cannot be renamed.
bool MountPoint(const fs::path& folder) {
  struct statx there {};
  if (statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &there) == 0 &&
      (there.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
    return (there.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct stat self {
  }, parent{};
  return stat(folder.c_str(), &self) != 0 || stat(folder.parent_path().c_str(), &parent) != 0 ||
         self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// Whether two folders in this one can change places in one step (a file
// system without it would only fail at the end).
bool CanExchangeIn(const std::string& folder, int& error_number) {
  const std::string a = folder + "/a", b = folder + "/b";
  bool ok = mkdir(a.c_str(), 0700) == 0 && mkdir(b.c_str(), 0700) == 0 &&
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
  if (!ok) error_number = errno;
  if (rmdir(a.c_str()) != 0 || rmdir(b.c_str()) != 0) ok = false;
  return ok;
}

// The new folder takes the earlier one's permissions, and its owner and
// group where this user may give them.
bool TakeAttributes(const fs::path& from, int folder_fd) {
  struct stat earlier {
  }, made{};
  if (stat(from.c_str(), &earlier) != 0 || fstat(folder_fd, &made) != 0) return false;
  if (earlier.st_uid != made.st_uid || earlier.st_gid != made.st_gid) {
    // Where neither can be given, the folder stays this user's.
    if (fchown(folder_fd, earlier.st_uid, earlier.st_gid) != 0 &&
        fchown(folder_fd, static_cast<uid_t>(-1), earlier.st_gid) != 0) {
    }
  }
  return fchmod(folder_fd, earlier.st_mode & 07777) == 0;
}

int WriterCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores / 2, 1u, 3u));
}

class FrameDump : public Output {
 public:
  explicit FrameDump(std::string directory) : directory_(std::move(directory)) {}
  ~FrameDump() override { Discard(); }

  std::string Target() const override { return directory_; }
  bool Start(std::string& error, StopAsked stop_asked) override;
  void Retrace(int64_t retrace, const DisplayedPicture& picture) override {
    DumpIfChanged(retrace, picture);
  }
  // The last picture, which no retrace follows, is its last line.
  Finishing WhenFinished() const override { return Finishing::kAtLastPicture; }
  void LastPicture(int64_t retrace, const DisplayedPicture& picture) override {
    DumpIfChanged(retrace, picture);
  }
  bool Failed(std::string& why) const override { return failure_.Failed(why); }
  bool Finish(bool keep) override;
  std::vector<std::string> LeftoversRemoved() const override { return leftovers_; }

 private:
  void DumpIfChanged(int64_t tick, const DisplayedPicture& picture);
  void WritePicture(const DisplayedPicture& picture, int64_t tick);
  void WriteJobs();
  void StopWriters();
  bool CheckTarget(const fs::path& target, std::string& why) const;
  bool PlaceDump(std::string& error);
  bool RemoveEarlierDump(const std::string& path, int& error_number);
  // Stops the dump and removes what it wrote, and the folders it made; the
  // folder asked for stays as it was.
  void Discard();

  // The folder asked for, and the real one it names (after a link).
  const std::string directory_;
  std::string target_;
  // Whether the target was there at the start (an earlier dump, or empty).
  bool existed_ = false;
  // The pictures and the index are written into this folder beside the
  // target (ScratchName), locked while the run lives: renamed to the target
  // at the end, or exchanged with the earlier one.
  Scratch scratch_;
  std::vector<std::string> leftovers_;
  // The folders above the target that this run made, deepest first.
  std::vector<std::string> made_parents_;
  bool started_ = false;
  StopAsked stop_asked_ = nullptr;
  OutputFile index_;
  int frame_ = 0;
  KeptPicture pictures_;
  PictureQueue queue_{kMaxWaiting};
  std::vector<std::thread> writers_;
  OutputFailure failure_;
};

// A writer: encodes and writes pictures until the dump stops; the first
// failure ends the writing.
void FrameDump::WriteJobs() {
  std::vector<uint8_t> png;
  PictureQueue::Item job;
  while (queue_.Pop(job)) {
    char name[16];
    std::snprintf(name, sizeof name, "%06lld", static_cast<long long>(job.number));
    const std::string base = scratch_.Path() + "/" + name;
    const DisplayedPicture& picture = *job.picture;
    std::string error;
    bool ok = EncodePicturePng(picture, kStillPhase, png);
    if (!ok) error = "cannot encode " + base + ".png";
    ok = ok && WriteFileBytes(base + ".png", png.data(), png.size(), error);
    if (ok && picture.mode == DisplayMode::kText) {
      ok = WriteFileBytes(base + ".cells", picture.cells, kTextScreenBytes, error);
    }
    queue_.Done(job);
    if (ok) continue;
    // The line names the file in the folder asked for, not the scratch one.
    const std::string scratch = "cannot write " + scratch_.Path() + "/";
    if (error.compare(0, scratch.size(), scratch) == 0) {
      error.replace(0, scratch.size(), "cannot write " + directory_ + "/");
    }
    failure_.Report(error);
    queue_.Stop();
  }
}

void FrameDump::StopWriters() {
  queue_.Close();
  for (std::thread& writer : writers_) writer.join();
  writers_.clear();
}

void FrameDump::WritePicture(const DisplayedPicture& picture, int64_t tick) {
  const bool graphics = picture.mode == DisplayMode::kGraphics;
  if (std::fprintf(index_.Stream(), "%d\t%lld\t%lld\t%s\t%06d.png\n", frame_,
                   static_cast<long long>(tick),
                   static_cast<long long>(RetraceStartNs(tick) / 1'000'000),
                   graphics ? "graphics" : "text", frame_) < 0) {
    failure_.Report(CannotWrite(directory_ + "/frames.tsv", errno));
  }
  queue_.Push(picture, kStillPhase, frame_, stop_asked_);
  ++frame_;
}

// Writes a line when what the display shows differs from the last line.
void FrameDump::DumpIfChanged(int64_t tick, const DisplayedPicture& picture) {
  if (started_ && pictures_.KeepIfChanged(picture)) WritePicture(pictures_.Last(), tick);
}

// Whether an existing folder can be replaced by a dump as a whole: it holds
// an earlier dump only, it is no mount point, and its own folder takes the
// scratch folder beside it. False with why not.
bool FrameDump::CheckTarget(const fs::path& target, std::string& why) const {
  const fs::path parent = target.parent_path();
  const char* whole = ", and a dump replaces the folder as a whole";
  std::string stranger;
  if (!HoldsAnEarlierDumpOnly(target, stranger)) {
    why = "it holds " + stranger + ", which is not a file of an earlier dump" + whole;
    return false;
  }
  if (target == parent || MountPoint(target)) {
    why = std::string("it is a mount point") + whole + " (dump into a folder inside it)";
    return false;
  }
  struct stat folder {
  }, above{};
  if (access(parent.c_str(), W_OK | X_OK) != 0 || stat(target.c_str(), &folder) != 0 ||
      stat(parent.c_str(), &above) != 0) {
    why = "the folder it is in, " + parent.string() + ", cannot take the scratch folder (" +
          std::strerror(errno) + ")" + whole;
    return false;
  }
  // In a sticky folder (/tmp) only the owners may rename it.
  const uid_t self = geteuid();
  if ((above.st_mode & S_ISVTX) && self != 0 && folder.st_uid != self && above.st_uid != self) {
    why = "it is another user's in the sticky folder " + parent.string() + whole;
    return false;
  }
  if (access(target.c_str(), W_OK | X_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

// Removes the earlier dump, now at the scratch name, file by file.
bool FrameDump::RemoveEarlierDump(const std::string& path, int& error_number) {
  std::vector<fs::path> files;
  std::error_code status;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, status)) {
    files.push_back(entry.path());
  }
  bool first = true;
  for (const fs::path& file : files) {
    fs::remove_all(file, status);
    if (status || (first && !Step("removing"))) {
      error_number = status ? status.value() : EIO;
      return false;
    }
    first = false;
  }
  if (status || rmdir(path.c_str()) != 0) {
    error_number = status ? status.value() : errno;
    return false;
  }
  return true;
}

// Puts the whole dump in place in one step: renamed to the target's name,
// or exchanged with the earlier folder there, which is then removed. False
// with the line; until the step the earlier dump stands as it was, after it
// the new one.
bool FrameDump::PlaceDump(std::string& error) {
  const std::string scratch = scratch_.Path();
  auto failed = [&](int error_number) {
    error = "cannot write the frame dump into " + directory_ + ": " + std::strerror(error_number);
    return false;
  };
  if (!existed_) {
    if (!Step("rename")) return failed(EIO);
    if (renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      return failed(errno);
    }
    scratch_.Release();
    made_parents_.clear();
    return true;
  }
  // Nothing of the user's may have come into the folder meanwhile.
  std::string why;
  if (!Step("check")) return failed(EIO);
  if (!CheckTarget(target_, why)) {
    error = "cannot write the frame dump into " + directory_ + ": " + why;
    return false;
  }
  if (!Step("attributes")) return failed(EIO);
  if (!TakeAttributes(target_, scratch_.Fd())) return failed(errno);
  // Locked before it takes the scratch name, so that no run starting
  // meanwhile takes it for a leftover.
  Scratch earlier;
  earlier.Adopt(target_);
  if (!Step("exchange")) return failed(EIO);
  if (renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    return failed(errno);
  }
  scratch_.Release();
  int error_number = 0;
  if (!Step("remove") || !RemoveEarlierDump(scratch, error_number)) {
    error = "the frame dump is in place in " + directory_ +
            ", but the earlier one could not be removed from " + scratch + ": " +
            std::strerror(error_number ? error_number : EIO);
    return false;
  }
  return true;
}

bool FrameDump::Start(std::string& error, StopAsked stop_asked) {
  stop_asked_ = stop_asked;
  const std::string& directory = directory_;
  auto cannot = [&](const std::string& why) {
    error = "cannot write the frame dump into " + directory + ": " + why;
    Discard();
    return false;
  };
  fs::path target = NormalPath(directory);
  std::error_code status;
  existed_ = fs::exists(target, status);
  if (status) return cannot(status.message());
  if (!existed_ && fs::is_symlink(target, status)) {
    return cannot("it is a symbolic link to nothing (" + fs::read_symlink(target, status).string() +
                  ")");
  }
  fs::path parent = target.parent_path();
  if (existed_) {
    // A link to a folder: the dump goes into that folder.
    if (!fs::is_directory(target, status)) {
      return cannot(status ? status.message() : std::strerror(ENOTDIR));
    }
    target = fs::canonical(target, status);
    if (status) return cannot(status.message());
    parent = target.parent_path();
    std::string why;
    if (!CheckTarget(target, why)) return cannot(why);
  } else {
    // The folders above it that are missing are made now, and removed
    // again when the dump is not kept.
    for (fs::path up = parent; !up.empty() && !fs::exists(up, status); up = up.parent_path()) {
      if (status) break;
      made_parents_.push_back(up.string());
      if (up == up.parent_path()) break;
    }
    fs::create_directories(parent, status);
    if (status || !fs::is_directory(parent, status)) {
      return cannot(status ? status.message() : std::strerror(ENOTDIR));
    }
  }
  target_ = target.string();
  Scratch::Refusal refusal = Scratch::Refusal::kNone;
  int error_number = 0;
  if (!scratch_.Make((parent / ScratchName(target.filename().string())).string(),
                     Scratch::Kind::kFolder, leftovers_, refusal, error_number)) {
    return cannot(refusal == Scratch::Refusal::kTaken ? "another run is writing it"
                                                      : std::strerror(error_number));
  }
  if (existed_ && !CanExchangeIn(scratch_.Path(), error_number)) {
    return cannot("its file system cannot exchange two folders in one step (" +
                  std::string(std::strerror(error_number)) +
                  "), and a dump replaces the folder as a whole");
  }
  if (!index_.Create(scratch_.Path() + "/frames.tsv", OutputFile::Target::kRegularFile, error)) {
    Discard();
    return false;
  }
  std::fprintf(index_.Stream(), "frame\ttick\tms\tmode\tfile\n");
  for (int i = 0; i < WriterCount(); ++i) writers_.emplace_back(&FrameDump::WriteJobs, this);
  started_ = true;
  return true;
}

bool FrameDump::Finish(bool keep) {
  if (!started_ || !keep) {
    Discard();
    return false;
  }
  StopWriters();
  std::string error;
  if (!failure_.Failed()) {
    if (!Step("index")) {
      failure_.Report(CannotWrite(directory_ + "/frames.tsv", EIO));
    } else if (!index_.Commit(error) || !PlaceDump(error)) {
      failure_.Report(error);
    }
  }
  if (failure_.Failed()) {
    Discard();
    return false;
  }
  started_ = false;
  return true;
}

void FrameDump::Discard() {
  started_ = false;
  queue_.Stop();
  StopWriters();
  index_.Discard();
  // The scratch folder holds this run's files only; once in place it is
  // no longer this run's to remove.
  scratch_.Remove();
  scratch_.Release();
  std::error_code status;
  for (const std::string& made : made_parents_) fs::remove(made, status);
  made_parents_.clear();
}
}  // namespace

std::unique_ptr<Output> MakeFrameDumpOutput(const std::string& directory) {
  return std::make_unique<FrameDump>(directory);
}

void SetDumpStepHook(DumpStepHook hook) { step_hook = hook; }
