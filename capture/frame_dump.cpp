// The frame dump: frames.tsv and one PNG (and for text, the cells) per line.
// The program's thread takes the pictures and writes the index; a few
// writer threads encode and write the files, so the run need not wait for
// zlib and the disk.
#include "capture/frame_dump.h"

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

namespace {
namespace fs = std::filesystem;

// At most this many pictures wait for a writer; the run waits beyond.
constexpr size_t kMaxWaiting = 32;

struct Job {
  std::string base;  // the folder and the frame number, without extension
  std::unique_ptr<DisplayedPicture> picture;
};

struct Dump {
  std::string directory;
  bool made_directory = false;
  OutputFile index;
  int frame = 0;
  KeptPicture pictures;
  // Every file this dump writes, to remove them when it is discarded.
  std::vector<std::string> written;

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
  const std::string base = d.directory + "/" + name;
  const bool graphics = picture.mode == DisplayMode::kGraphics;
  d.written.push_back(base + ".png");
  if (!graphics) d.written.push_back(base + ".cells");
  if (std::fprintf(d.index.Stream(), "%d\t%lld\t%lld\t%s\t%s.png\n", d.frame,
                   static_cast<long long>(tick),
                   static_cast<long long>(RetraceStartNs(tick) / 1'000'000),
                   graphics ? "graphics" : "text", name) < 0) {
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.failed) {
      d.failed = true;
      ReportOutputFailure(CannotWrite(d.index.TargetPath(), errno));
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

int WriterCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores / 2, 1u, 3u));
}
}  // namespace

bool StartFrameDump(const std::string& directory, std::string& error) {
  DiscardFrameDump();
  auto started = std::make_unique<Dump>();
  started->directory = directory;
  std::error_code status;
  const bool existed = fs::exists(directory, status);
  fs::create_directories(directory, status);
  if (status || !fs::is_directory(directory, status)) {
    if (!status) status = std::make_error_code(std::errc::not_a_directory);
    error = "cannot write the frame dump into " + directory + ": " + status.message();
    return false;
  }
  started->made_directory = !existed;
  const std::string index = directory + "/frames.tsv";
  if (!started->index.Create(index, OutputFile::Target::kRegularFile, error)) return false;
  // An index beside pictures of another run would lie about them.
  if (std::remove(index.c_str()) != 0 && errno != ENOENT) {
    error = CannotWrite(index, errno);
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
  if (!dump->failed && !dump->index.Commit(error)) {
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
  for (const std::string& path : dump->written) std::remove(path.c_str());
  std::error_code status;
  if (dump->made_directory) fs::remove(dump->directory, status);
  dump.reset();
}
