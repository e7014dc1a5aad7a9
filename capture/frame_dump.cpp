// The frame dump: frames.tsv and one PNG (and for text, the cells) per line.
// The program's thread takes the pictures and writes the index; a few
// writer threads encode and write the files, so the run need not wait for
// zlib and the disk. Everything goes into a scratch folder first and is put
// in place when the dump is whole: an earlier dump stays until then.
#include "capture/frame_dump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/output_file.h"
#include "capture/png_file.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "run/paths.h"

namespace {
namespace fs = std::filesystem;

// At most this many pictures wait for a writer; the run waits beyond.
constexpr size_t kMaxWaiting = 32;

struct Job {
  std::string base;  // the folder and the frame number, without extension
  std::unique_ptr<DisplayedPicture> picture;
};

struct Dump {
  // The folder asked for, and the real one it names (after a link).
  std::string directory;
  std::string target;
  // The pictures and the index are written here: a new folder beside a
  // target that is not there yet (renamed to it at the end), or a hidden
  // one inside a target that is (its files moved out at the end).
  std::string scratch;
  bool scratch_inside = false;
  // The folders above the target that this run made, deepest first.
  std::vector<std::string> made_parents;
  OutputFile index;
  int frame = 0;
  KeptPicture pictures;

  std::mutex lock;
  std::condition_variable work_ready;
  std::condition_variable room_ready;
  std::deque<Job> jobs;
  std::vector<std::unique_ptr<DisplayedPicture>> spare;
  bool stopping = false;
  bool failed = false;
  std::vector<std::thread> writers;
};
std::unique_ptr<Dump> dump;

// A writer: encodes and writes pictures until the dump stops; the first
// failure is the run's and ends the writing.
void WriteJobs(Dump* d) {
  std::vector<uint8_t> png;
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(d->lock);
      d->work_ready.wait(hold, [&] { return d->stopping || !d->jobs.empty(); });
      if (d->jobs.empty()) return;
      job = std::move(d->jobs.front());
      d->jobs.pop_front();
      if (d->failed) job.picture.reset();
    }
    d->room_ready.notify_one();
    if (!job.picture) continue;
    const DisplayedPicture& picture = *job.picture;
    std::string error;
    bool ok = EncodePicturePng(picture, kStillPhase, png);
    if (!ok) error = "cannot encode " + job.base + ".png";
    ok = ok && WriteFileBytes(job.base + ".png", png.data(), png.size(), error);
    if (ok && picture.mode == DisplayMode::kText) {
      ok = WriteFileBytes(job.base + ".cells", picture.cells, kTextScreenBytes, error);
    }
    // The line names the file in the folder asked for, not the scratch one.
    const std::string scratch = "cannot write " + d->scratch + "/";
    if (!ok && error.compare(0, scratch.size(), scratch) == 0) {
      error.replace(0, scratch.size(), "cannot write " + d->directory + "/");
    }
    std::lock_guard<std::mutex> hold(d->lock);
    if (!ok && !d->failed) {
      d->failed = true;
      ReportOutputFailure(error);
    }
    d->spare.push_back(std::move(job.picture));
  }
}

void StopWriters(Dump& d) {
  {
    std::lock_guard<std::mutex> hold(d.lock);
    d.stopping = true;
  }
  d.work_ready.notify_all();
  for (std::thread& writer : d.writers) writer.join();
  d.writers.clear();
}

void WritePicture(const DisplayedPicture& picture, int64_t tick) {
  Dump& d = *dump;
  char name[16];
  std::snprintf(name, sizeof name, "%06d", d.frame);
  const std::string base = d.scratch + "/" + name;
  const bool graphics = picture.mode == DisplayMode::kGraphics;
  if (std::fprintf(d.index.Stream(), "%d\t%lld\t%lld\t%s\t%s.png\n", d.frame,
                   static_cast<long long>(tick),
                   static_cast<long long>(RetraceStartNs(tick) / 1'000'000),
                   graphics ? "graphics" : "text", name) < 0) {
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.failed) {
      d.failed = true;
      ReportOutputFailure(CannotWrite(d.directory + "/frames.tsv", errno));
    }
  }
  ++d.frame;
  std::unique_lock<std::mutex> hold(d.lock);
  d.room_ready.wait(hold, [&] { return d.jobs.size() < kMaxWaiting; });
  std::unique_ptr<DisplayedPicture> copy;
  if (d.spare.empty()) {
    copy = std::make_unique<DisplayedPicture>();
  } else {
    copy = std::move(d.spare.back());
    d.spare.pop_back();
  }
  *copy = picture;
  d.jobs.push_back({base, std::move(copy)});
  hold.unlock();
  d.work_ready.notify_one();
}

// Writes a line when what the display shows differs from the last line.
void DumpIfChanged(int64_t tick) {
  if (dump->pictures.TakeIfChanged()) WritePicture(dump->pictures.Last(), tick);
}

void OnRetrace(int64_t retrace) {
  if (dump) DumpIfChanged(retrace);
}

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

// Puts the whole dump in place. Into an existing folder: the earlier index
// goes first (it would name pictures that are about to go), then the
// earlier dump's pictures, then the new pictures move in and the new index
// last. Other files in the folder are left alone.
bool PlaceDump(Dump& d, std::string& error) {
  std::error_code status;
  if (!d.scratch_inside) {
    fs::rename(d.scratch, d.target, status);
    if (status) {
      error = "cannot write the frame dump into " + d.directory + ": " + status.message();
      return false;
    }
    d.scratch.clear();
    return true;
  }
  const fs::path target(d.target);
  auto failed = [&](const fs::path& path) {
    error = "cannot write the frame dump into " + d.directory + ": " + path.filename().string() +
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
  for (const fs::directory_entry& entry : fs::directory_iterator(d.scratch, status)) {
    if (DumpFileName(entry.path().filename().string())) pictures.push_back(entry.path());
  }
  if (status) return failed(d.scratch);
  for (const fs::path& path : pictures) {
    fs::rename(path, target / path.filename(), status);
    if (status) return failed(path);
  }
  fs::rename(fs::path(d.scratch) / "frames.tsv", target / "frames.tsv", status);
  if (status) return failed(target / "frames.tsv");
  fs::remove(d.scratch, status);
  d.scratch.clear();
  return true;
}

int WriterCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores / 2, 1u, 3u));
}
}  // namespace

bool StartFrameDump(const std::string& directory, std::string& error) {
  DiscardFrameDump();
  auto started = std::make_unique<Dump>();
  started->directory = directory;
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
    started->scratch_inside = true;
    if (!MakeScratch(target, "frames", started->scratch, status)) return cannot(status);
  } else {
    // The folders above it that are missing are made now, and removed
    // again when the dump is not kept.
    fs::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    for (fs::path up = parent; !up.empty() && !fs::exists(up, status); up = up.parent_path()) {
      if (status) break;
      started->made_parents.push_back(up.string());
      if (up == up.parent_path()) break;
    }
    fs::create_directories(parent, status);
    if (status || !fs::is_directory(parent, status)) {
      const std::error_code why =
          status ? status : std::make_error_code(std::errc::not_a_directory);
      for (const std::string& made : started->made_parents) fs::remove(made, status);
      return cannot(why);
    }
    if (!MakeScratch(parent, target.filename().string(), started->scratch, status)) {
      const std::error_code why = status;
      for (const std::string& made : started->made_parents) fs::remove(made, status);
      return cannot(why);
    }
  }
  started->target = target.string();
  if (!started->index.Create(started->scratch + "/frames.tsv", OutputFile::Target::kRegularFile,
                             error)) {
    fs::remove_all(started->scratch, status);
    for (const std::string& made : started->made_parents) fs::remove(made, status);
    return false;
  }
  std::fprintf(started->index.Stream(), "frame\ttick\tms\tmode\tfile\n");
  for (int i = 0; i < WriterCount(); ++i) started->writers.emplace_back(WriteJobs, started.get());
  dump = std::move(started);
  // Retrace 0, at the start of the program, shows the start-up screen.
  DumpIfChanged(LastShownRetrace());
  AddRetraceHook(OnRetrace);
  return true;
}

bool FinishFrameDump() {
  if (!dump) return true;
  // No retrace follows the end: the picture is stamped with the next one.
  DumpIfChanged(LastShownRetrace() + 1);
  StopWriters(*dump);
  std::string error;
  if (!dump->failed && (!dump->index.Commit(error) || !PlaceDump(*dump, error))) {
    dump->failed = true;
    ReportOutputFailure(error);
  }
  if (dump->failed) {
    DiscardFrameDump();
    return false;
  }
  dump.reset();
  return true;
}

void DiscardFrameDump() {
  if (!dump) return;
  StopWriters(*dump);
  dump->index.Discard();
  std::error_code status;
  // The scratch folder holds this run's files only.
  if (!dump->scratch.empty()) fs::remove_all(dump->scratch, status);
  for (const std::string& made : dump->made_parents) fs::remove(made, status);
  dump.reset();
}
