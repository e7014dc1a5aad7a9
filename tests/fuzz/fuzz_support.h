// What the libFuzzer targets share: a scratch data folder in memory, the
// input written as a data file, guarded buffers and the check that stops a
// run.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/runtime.h"

namespace fuzz {

inline std::filesystem::path& Directory() {
  static std::filesystem::path directory;
  return directory;
}

inline void RemoveDirectory() {
  std::error_code error;
  std::filesystem::remove_all(Directory(), error);
}

// Where the scratch folder goes: in memory (/dev/shm) when the system has
// it. The data file is written anew for every input, and on a disk file
// system each truncate and close of it costs a flush.
inline std::filesystem::path ScratchRoot() {
  const std::filesystem::path memory = "/dev/shm";
  std::error_code error;
  if (std::filesystem::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0) {
    return memory;
  }
  return std::filesystem::temp_directory_path();
}

// A folder of its own for the run's data files, removed at the end.
inline void MakeDirectory(const char* target) {
  Directory() = ScratchRoot() / (std::string("cw-") + target + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(Directory());
  std::atexit(RemoveDirectory);
}

// The machine as at power-on, its data files looked up in the folder.
inline void StartMachine() {
  ResetMachine();
  SetDataDirectory(Directory().string());
}

inline void WriteFile(const std::string& name, const uint8_t* data, std::size_t size) {
  std::ofstream out(Directory() / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", name.c_str());
    std::abort();
  }
}

// A broken contract is a finding: say which, then stop as a crash does.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: contract broken: %s\n", what);
  std::abort();
}

// A buffer with guard bytes on both sides, all filled with one value.
class Guarded {
 public:
  static constexpr std::size_t kGuardBytes = 64;
  static constexpr uint8_t kFill = 0xA5;
  explicit Guarded(std::size_t size) : size_(size), bytes_(size + 2 * kGuardBytes, kFill) {}
  uint8_t* data() { return bytes_.data() + kGuardBytes; }
  std::size_t size() const { return size_; }
  bool GuardsIntact() const {
    return AllFill(bytes_.data(), kGuardBytes) &&
           AllFill(bytes_.data() + kGuardBytes + size_, kGuardBytes);
  }
  bool Untouched() const { return AllFill(bytes_.data(), bytes_.size()); }

 private:
  // Bytes all equal the first when they equal themselves one byte on; in
  // one memcmp, not a comparison a byte that the coverage counts.
  static bool AllFill(const uint8_t* bytes, std::size_t count) {
    return count == 0 || (bytes[0] == kFill && std::memcmp(bytes, bytes + 1, count - 1) == 0);
  }

  std::size_t size_;
  std::vector<uint8_t> bytes_;
};

}  // namespace fuzz
