// The frame dump: frames.tsv and one PNG (and for text, the cells) per line.
// The program's thread keeps the pictures and writes the index; a few
// writer threads encode and write the files, so the run need not wait for
// zlib and the disk. Everything goes into a scratch folder first and is put
// in place when the dump is whole: an earlier dump stays until then.
#include "capture/frame_dump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "capture/output_file.h"
#include "capture/picture_queue.h"
#include "capture/png_file.h"
#include "platform/clock.h"
#include "run/paths.h"

namespace {
namespace fs = std::filesystem;

// At most this many pictures wait for a writer; the run waits beyond.
constexpr size_t kMaxWaiting = 32;

// NNNNNN.png or NNNNNN.cells: a picture of a dump.
bool DumpFileName(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot != 6) return false;
  for (size_t i = 0; i < 6; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  const std::string extension = name.substr(dot);
  return extension == ".png" || extension == ".cells";
}

// A scratch folder of this run's own: ".NAME.PID.dump" (then -N) in the
// folder given.
bool MakeScratch(const fs::path& folder, const std::string& name, std::string& scratch,
                 std::error_code& status) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string leaf(1, '.');
    leaf += name;
    leaf += '.';
    leaf += std::to_string(getpid());
    if (attempt > 0) leaf += '-' + std::to_string(attempt);
    leaf += ".dump";
    const fs::path path = folder / leaf;
    if (fs::create_directory(path, status)) {
      scratch = path.string();
      return true;
    }
    if (status) return false;
  }
  status = std::make_error_code(std::errc::file_exists);
  return false;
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

 private:
  void DumpIfChanged(int64_t tick, const DisplayedPicture& picture);
  void WritePicture(const DisplayedPicture& picture, int64_t tick);
  void WriteJobs();
  void StopWriters();
  bool PlaceDump(std::string& error);
  // Stops the dump and removes what it wrote, and the folders it made; the
  // folder asked for stays as it was.
  void Discard();

  // The folder asked for, and the real one it names (after a link).
  const std::string directory_;
  std::string target_;
  // The pictures and the index are written here: a new folder beside a
  // target that is not there yet (renamed to it at the end), or a hidden
  // one inside a target that is (its files moved out at the end).
  std::string scratch_;
  bool scratch_inside_ = false;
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
    const std::string base = scratch_ + "/" + name;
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
    const std::string scratch = "cannot write " + scratch_ + "/";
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

// Puts the whole dump in place. Into an existing folder: the earlier index
// goes first (it would name pictures that are about to go), then the
// earlier dump's pictures, then the new pictures move in and the new index
// last. Other files in the folder are left alone.
bool FrameDump::PlaceDump(std::string& error) {
  std::error_code status;
  if (!scratch_inside_) {
    fs::rename(scratch_, target_, status);
    if (status) {
      error = "cannot write the frame dump into " + directory_ + ": " + status.message();
      return false;
    }
    scratch_.clear();
    return true;
  }
  const fs::path target(target_);
  auto failed = [&](const fs::path& path) {
    error = "cannot write the frame dump into " + directory_ + ": " + path.filename().string() +
            ": " + status.message();
    return false;
  };
  fs::remove(target / "frames.tsv", status);
  if (status) return failed(target / "frames.tsv");
  std::vector<fs::path> earlier;
  for (const fs::directory_entry& entry : fs::directory_iterator(target, status)) {
    if (DumpFileName(entry.path().filename().string())) earlier.push_back(entry.path());
  }
  if (status) return failed(target);
  for (const fs::path& path : earlier) {
    fs::remove(path, status);
    if (status) return failed(path);
  }
  std::vector<fs::path> pictures;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch_, status)) {
    if (DumpFileName(entry.path().filename().string())) pictures.push_back(entry.path());
  }
  if (status) return failed(scratch_);
  for (const fs::path& path : pictures) {
    fs::rename(path, target / path.filename(), status);
    if (status) return failed(path);
  }
  fs::rename(fs::path(scratch_) / "frames.tsv", target / "frames.tsv", status);
  if (status) return failed(target / "frames.tsv");
  fs::remove(scratch_, status);
  scratch_.clear();
  return true;
}

bool FrameDump::Start(std::string& error, StopAsked stop_asked) {
  stop_asked_ = stop_asked;
  const std::string& directory = directory_;
  auto cannot = [&](std::error_code status) {
    error = "cannot write the frame dump into " + directory + ": " + status.message();
    return false;
  };
  fs::path target = NormalPath(directory);
  std::error_code status;
  const bool existed = fs::exists(target, status);
  if (status) return cannot(status);
  if (existed) {
    // A link to a folder: the dump goes into that folder.
    if (!fs::is_directory(target, status)) {
      return cannot(status ? status : std::make_error_code(std::errc::not_a_directory));
    }
    target = fs::canonical(target, status);
    if (status) return cannot(status);
    if (access(target.c_str(), W_OK | X_OK) != 0) {
      return cannot(std::error_code(errno, std::generic_category()));
    }
    scratch_inside_ = true;
    if (!MakeScratch(target, "frames", scratch_, status)) return cannot(status);
  } else {
    // The folders above it that are missing are made now, and removed
    // again when the dump is not kept.
    const fs::path parent = target.parent_path();
    for (fs::path up = parent; !up.empty() && !fs::exists(up, status); up = up.parent_path()) {
      if (status) break;
      made_parents_.push_back(up.string());
      if (up == up.parent_path()) break;
    }
    fs::create_directories(parent, status);
    if (status || !fs::is_directory(parent, status)) {
      const std::error_code why =
          status ? status : std::make_error_code(std::errc::not_a_directory);
      Discard();
      return cannot(why);
    }
    if (!MakeScratch(parent, target.filename().string(), scratch_, status)) {
      const std::error_code why = status;
      Discard();
      return cannot(why);
    }
  }
  target_ = target.string();
  if (!index_.Create(scratch_ + "/frames.tsv", OutputFile::Target::kRegularFile, error)) {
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
  if (!failure_.Failed() && (!index_.Commit(error) || !PlaceDump(error))) failure_.Report(error);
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
  std::error_code status;
  // The scratch folder holds this run's files only.
  if (!scratch_.empty()) fs::remove_all(scratch_, status);
  scratch_.clear();
  for (const std::string& made : made_parents_) fs::remove(made, status);
  made_parents_.clear();
}
}  // namespace

std::unique_ptr<Output> MakeFrameDumpOutput(const std::string& directory) {
  return std::make_unique<FrameDump>(directory);
}
