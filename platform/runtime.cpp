// Ending the program, exit handlers, the run-time error stop, data files and
// heap blocks.
#include "platform/runtime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/host.h"

namespace {
std::vector<void (*)()> exit_handlers;
std::string data_directory;
bool heap_fails = false;
// The data files that did not open, each with its reason.
std::vector<std::pair<std::string, std::string>> files_not_opened;
constexpr char kNotFound[] = "not found";
// The end asked for: 0 none, 1 being written, 2 asked. Lock-free, so a
// signal handler may set it; the first request stands.
std::atomic<int> end_request_state{0};
std::atomic<int> end_request_code{0};
std::atomic<const char*> end_request_by{""};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<const char*>::is_always_lock_free);

// DOS error numbers for the system errors a size, seek or close can meet.
int DosErrorFor(int error) {
  switch (error) {
    case ENOENT: return 2;   // file not found
    case ENOTDIR: return 3;  // path not found
    case EMFILE:
    case ENFILE: return 4;  // too many open files
    case EACCES:
    case EPERM:
    case EISDIR: return 5;  // access denied
    default: return 100;    // disk read error
  }
}

// The DOS open call fails with one of its own codes, whatever stopped the
// open here: a name that leads nowhere is not found, a path that cannot be
// followed (a link loop, a name too long, a file taken for a folder) is
// not found as a path, and anything else that refuses the file is access
// denied.
int DosOpenErrorFor(int error) {
  switch (error) {
    case ENOENT: return 2;  // file not found
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return 3;  // path not found
    case EMFILE:
    case ENFILE: return 4;  // too many open files
    default: return 5;      // access denied
  }
}

// What is wrong with a data file that did not open, in a few words.
std::string WhyNotOpened(int error, const std::filesystem::file_status& status) {
  if (std::filesystem::is_directory(status)) return "a folder, not a file";
  if (std::filesystem::exists(status)) return "not a plain file (a device, a pipe or a socket)";
  switch (error) {
    case ENOENT: return kNotFound;
    case EACCES:
    case EPERM: return "not readable (permission denied)";
    case ELOOP: return "a link loop";
    case ENOTDIR: return "its path goes through a file where a folder should be";
    case ENAMETOOLONG: return "a name too long";
    default: return std::strerror(error);
  }
}

void KeepNotOpened(const std::string& name, std::string why) {
  for (const auto& [kept, reason] : files_not_opened) {
    if (kept == name) return;
  }
  files_not_opened.emplace_back(name, std::move(why));
}
}  // namespace

void EndProgram(int exit_code) { throw ProgramEnd{exit_code}; }

void RequestProgramEnd(int exit_code, const char* by) {
  int none = 0;
  if (!end_request_state.compare_exchange_strong(none, 1)) return;
  end_request_code.store(exit_code);
  end_request_by.store(by ? by : "");
  end_request_state.store(2);
}

bool ProgramEndRequested() { return end_request_state.load() == 2; }

bool ProgramEndRequested(EndRequest& request) {
  if (!ProgramEndRequested()) return false;
  request = {end_request_code.load(), end_request_by.load()};
  return true;
}

void RuntimeError(int code, std::string_view what) {
  PString line = "Runtime error " + std::to_string(code);
  if (!what.empty()) line += " (" + std::string(what) + ")";
  // Through DOS: on the graphics screen when that mode is on.
  WriteDosText(line + "\r\n");
  std::fprintf(stderr, "%s\n", line.c_str());
  EndProgram(code);
}

void AddExitHandler(void (*handler)()) { exit_handlers.push_back(handler); }

void RunExitHandlers() {
  while (!exit_handlers.empty()) {
    void (*handler)() = exit_handlers.back();
    exit_handlers.pop_back();
    handler();
  }
}

void SetDataDirectory(std::string directory) { data_directory = std::move(directory); }

std::string DataFilePath(std::string_view name) {
  if (data_directory.empty()) return std::string(name);
  return data_directory + "/" + std::string(name);
}

DataFile DataFile::TryOpen(std::string_view name) {
  DataFile file;
  file.name_ = std::string(name);
  if (name.empty()) return file;
  if (const auto await_data = InstalledHost().await_data) await_data();
  const std::string path = DataFilePath(name);
  // A folder (or a device or pipe) opens on Linux, but the DOS open of a
  // name that is not a plain file fails: access denied.
  std::error_code status_error;
  const std::filesystem::file_status status = std::filesystem::status(path, status_error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    KeepNotOpened(file.name_, WhyNotOpened(EACCES, status));
    errno = EACCES;
    return file;
  }
  file.file_ = std::fopen(path.c_str(), "rb");
  // Kept for the host's hint; the caller still reads errno.
  const int error = errno;
  if (!file.file_) KeepNotOpened(file.name_, WhyNotOpened(error, {}));
  errno = error;
  return file;
}

DataFile DataFile::Open(std::string_view name) {
  errno = 0;
  DataFile file = TryOpen(name);
  if (!file.IsOpen()) {
    const int error = errno == 0 ? ENOENT : errno;
    RuntimeError(DosOpenErrorFor(error), "cannot open " + std::string(name));
  }
  return file;
}

DataFile::DataFile(DataFile&& other) noexcept : file_(other.file_), name_(std::move(other.name_)) {
  other.file_ = nullptr;
}

DataFile& DataFile::operator=(DataFile&& other) noexcept {
  if (this != &other) {
    if (file_) std::fclose(file_);
    file_ = other.file_;
    name_ = std::move(other.name_);
    other.file_ = nullptr;
  }
  return *this;
}

DataFile::~DataFile() {
  if (file_) std::fclose(file_);
}

int64_t DataFile::Size() {
  const long here = std::ftell(file_);
  if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) {
    RuntimeError(DosErrorFor(errno), "cannot size " + name_);
  }
  const long size = std::ftell(file_);
  if (size < 0 || std::fseek(file_, here, SEEK_SET) != 0) {
    RuntimeError(DosErrorFor(errno), "cannot size " + name_);
  }
  return size;
}

void DataFile::Seek(int64_t position) {
  // A position before the start: the file is shorter than what is sought.
  if (position < 0) RuntimeError(131, "seek before the start of " + name_);
  if (std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) {
    RuntimeError(DosErrorFor(errno), "cannot seek in " + name_);
  }
}

void DataFile::Read(void* destination, std::size_t count) {
  if (ReadSome(destination, count) != count) RuntimeError(100, "short read from " + name_);
}

std::size_t DataFile::ReadSome(void* destination, std::size_t count) {
  return std::fread(destination, 1, count, file_);
}

void DataFile::Close() {
  if (!file_) return;
  const int result = std::fclose(file_);
  file_ = nullptr;
  if (result != 0) RuntimeError(DosErrorFor(errno), "cannot close " + name_);
}

std::unique_ptr<uint8_t[]> TryAllocateBlock(std::size_t bytes) {
  return std::unique_ptr<uint8_t[]>(heap_fails ? nullptr : new (std::nothrow) uint8_t[bytes]);
}

std::unique_ptr<uint8_t[]> AllocateBlock(std::size_t bytes) {
  std::unique_ptr<uint8_t[]> block = TryAllocateBlock(bytes);
  if (!block) RuntimeError(203, "heap overflow");
  return block;
}

void SetHeapFailsForTesting(bool fails) { heap_fails = fails; }

std::vector<std::string> DataFilesNotFound() {
  std::vector<std::string> names;
  for (const auto& [name, why] : files_not_opened) {
    if (why == kNotFound) names.push_back(name);
  }
  return names;
}

std::vector<UnopenedDataFile> DataFilesNotOpened() {
  std::vector<UnopenedDataFile> files;
  for (const auto& [name, why] : files_not_opened) files.push_back({name, why});
  return files;
}

std::string UnopenedDataFilesLine(const std::vector<UnopenedDataFile>& files) {
  const bool all_missing = std::all_of(
      files.begin(), files.end(), [](const UnopenedDataFile& f) { return f.why == kNotFound; });
  std::string names;
  for (const UnopenedDataFile& file : files) {
    names += (names.empty() ? "" : ", ") + file.name;
    if (!all_missing) names += " (" + file.why + ")";
  }
  return std::string("data file") + (files.size() > 1 ? "s " : " ") + names +
         (all_missing ? " not found" : " cannot be read");
}

void RestartRuntime() {
  exit_handlers.clear();
  heap_fails = false;
  files_not_opened.clear();
}

void ResetRuntime() {
  RestartRuntime();
  data_directory.clear();
  end_request_state.store(0);
  end_request_code.store(0);
  end_request_by.store("");
}
