// libFuzzer target: LoadPcx on any file content stays inside its buffers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "images/pcx.h"
#include "platform/runtime.h"

namespace {
std::filesystem::path fuzz_directory;

void RemoveFuzzDirectory() { std::filesystem::remove_all(fuzz_directory); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_directory =
      std::filesystem::temp_directory_path() / ("cw-pcx-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(fuzz_directory);
  std::atexit(RemoveFuzzDirectory);
  SetDataDirectory(fuzz_directory.string());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A file shorter than its header is the run-time error stop (tested
  // elsewhere); every longer file is read in full without a short read.
  if (size < 128) return 0;
  {
    std::ofstream out(fuzz_directory / "fuzz.pcx", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Exactly sized heap blocks, so AddressSanitizer sees any step outside.
  std::unique_ptr<uint8_t[]> destination(new uint8_t[64000]);
  std::unique_ptr<uint8_t[]> palette(new uint8_t[768]);
  try {
    const uint8_t result = LoadPcx("fuzz.pcx", destination.get(), palette.get());
    if (result > 3 || result == 1 || result != LastPcxError) std::abort();
  } catch (const ProgramEnd&) {
    std::abort();
  }
  return 0;
}
