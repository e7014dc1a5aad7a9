// The run time: ending the program, exit handlers, the run-time error stop,
// data files and heap blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Thrown to end the program: it unwinds to the run (run/run.h), which runs
// the exit handlers, finishes the outputs and has the host show the last
// picture.
struct ProgramEnd {
  int exit_code;
};

[[noreturn]] void EndProgram(int exit_code);
// An end asked for from outside the intro: a signal, or the viewer closing
// the host. The run ends the program with the exit code at its next retrace
// or wait, and says it was stopped by `by` ("SIGTERM", "closing the
// window"; a string that lives as long as the program). The first request
// stands. Safe to call from a signal handler.
void RequestProgramEnd(int exit_code, const char* by);
struct EndRequest {
  int exit_code = 0;
  const char* by = "";
};
// Whether an end was asked for, and which.
bool ProgramEndRequested();
bool ProgramEndRequested(EndRequest& request);
// "Runtime error N" plus what failed, on the console and on stderr; exit
// code N. 2 missing file, 100 short read, 203 heap.
[[noreturn]] void RuntimeError(int code, std::string_view what);

void AddExitHandler(void (*handler)());
// Runs the registered handlers once, the latest first.
void RunExitHandlers();

// Data files are looked up in this folder ("" = the current one).
void SetDataDirectory(std::string directory);
std::string DataFilePath(std::string_view name);
// The data files that could not be opened because they were not there, in
// the order they were first asked for.
std::vector<std::string> DataFilesNotFound();
// Every data file that could not be opened, in the order first asked for,
// with what is wrong with it in a few words ("not found", "a folder, not a
// file", "not readable (permission denied)", "a link loop", ...).
struct UnopenedDataFile {
  std::string name;
  std::string why;
};
std::vector<UnopenedDataFile> DataFilesNotOpened();
// The start of the line that names them: "data file hej.pcx not found" when
// every one is missing, otherwise each with its reason, "data files hej.pcx
// (a folder, not a file), tezt.sci (not found) cannot be read".
std::string UnopenedDataFilesLine(const std::vector<UnopenedDataFile>& files);

// A data file opened for reading. Every failing step is the run-time error
// stop with the DOS error of that step: an open that fails gives 2 (not
// found), 3 (path not found: a link loop, a name too long, a file in the
// path), 4 (too many open files) or 5 (access denied); a read that comes
// up short is 100. A name that is not a plain file (a folder, a device)
// does not open, as under DOS (5, access denied).
class DataFile {
 public:
  // Stops the program when the file cannot be opened.
  static DataFile Open(std::string_view name);
  // Returns an unopened file (check IsOpen) when it cannot be opened.
  static DataFile TryOpen(std::string_view name);

  DataFile(DataFile&& other) noexcept;
  DataFile& operator=(DataFile&& other) noexcept;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();

  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Name() const { return name_; }
  int64_t Size();
  void Seek(int64_t position);
  void Read(void* destination, std::size_t count);
  // Reads up to count bytes; returns how many came.
  std::size_t ReadSome(void* destination, std::size_t count);
  void Close();
  std::FILE* Handle() { return file_; }

 private:
  DataFile() = default;
  std::FILE* file_ = nullptr;
  std::string name_;
};

// A heap block; the run-time error 203 when it cannot be had.
std::unique_ptr<uint8_t[]> AllocateBlock(std::size_t bytes);
// A heap block, or null when it cannot be had (for callers that report
// the failure themselves).
std::unique_ptr<uint8_t[]> TryAllocateBlock(std::size_t bytes);
// Tests make the next heap requests fail.
void SetHeapFailsForTesting(bool fails);

void ResetRuntime();
// The same for a seek's start, keeping what came from outside the program:
// the data folder and an end asked for.
void RestartRuntime();
