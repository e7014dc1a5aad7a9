// The WAV writer, a tap on the sound stream.
#include "capture/wav_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "capture/output_file.h"
#include "platform/sound_stream.h"

namespace {
// Touched by the tap on the device's thread, and by Start and Finish on the
// program's thread only while the tap is off.
std::unique_ptr<OutputFile> wav_file;
int64_t wav_data_bytes = 0;
bool wav_failed = false;
std::string wav_error;
// Lengths of a stream whose end is not known: a reader reads to its end.
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The canonical 44-byte header of 16-bit stereo PCM at the output rate.
bool WriteWavHeader(std::FILE* file, uint32_t data_bytes) {
  uint8_t header[44] = {};
  std::memcpy(header, "RIFF", 4);
  PutLe(header + 4, data_bytes == kUnknownLength ? kUnknownLength : 36 + data_bytes, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe(header + 16, 16, 4);
  PutLe(header + 20, 1, 2);
  PutLe(header + 22, kOutputChannels, 2);
  PutLe(header + 24, kOutputRateHz, 4);
  PutLe(header + 28, kOutputRateHz * kOutputChannels * 2, 4);
  PutLe(header + 32, kOutputChannels * 2, 2);
  PutLe(header + 34, 16, 2);
  std::memcpy(header + 36, "data", 4);
  PutLe(header + 40, data_bytes, 4);
  return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

// The first failed step ends the run; nothing more is written.
void Fail(int error_number) {
  if (wav_failed) return;
  wav_failed = true;
  wav_error = CannotWrite(wav_file->TargetPath(), error_number ? error_number : EIO);
  ReportOutputFailure(wav_error);
}

// Little-endian samples, whatever the machine's own order.
void OnSound(const int16_t* frames, int count) {
  if (!wav_file || wav_failed) return;
  uint8_t bytes[kSoundChunkFrames * 4];
  for (int i = 0; i < count * kOutputChannels; ++i) {
    const auto sample = static_cast<uint16_t>(frames[i]);
    bytes[2 * i] = static_cast<uint8_t>(sample);
    bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
  }
  const std::size_t size = static_cast<std::size_t>(count) * 4;
  errno = 0;
  if (std::fwrite(bytes, 1, size, wav_file->Stream()) != size) {
    Fail(errno);
    return;
  }
  wav_data_bytes += int64_t{count} * 4;
}
}  // namespace

bool StartWavOutput(const std::string& path, std::string& error) {
  DiscardWavOutput();
  auto file = std::make_unique<OutputFile>();
  if (!file->Create(path, OutputFile::Target::kDeviceAllowed, error)) return false;
  wav_file = std::move(file);
  wav_data_bytes = 0;
  wav_failed = false;
  wav_error.clear();
  errno = 0;
  // Into a pipe the header cannot be written again at the end.
  const uint32_t length = wav_file->StraightThrough() ? kUnknownLength : 0;
  if (!WriteWavHeader(wav_file->Stream(), length)) Fail(errno);
  AddSoundTap(OnSound);
  return true;
}

bool StartWavOutput(const std::string& path) {
  std::string error;
  return StartWavOutput(path, error);
}

bool FinishWavOutput(std::string& error) {
  RemoveSoundTap(OnSound);
  if (!wav_file) return true;
  // The lengths go into the header at the start; a file over 4 GiB would
  // not fit them.
  std::FILE* stream = wav_file->Stream();
  errno = 0;
  if (!wav_failed && wav_data_bytes > int64_t{kUnknownLength} - 36) Fail(EFBIG);
  if (!wav_failed && std::fflush(stream) != 0) Fail(errno);
  if (!wav_failed) {
    if (std::fseek(stream, 0, SEEK_SET) == 0) {
      if (!WriteWavHeader(stream, static_cast<uint32_t>(wav_data_bytes))) Fail(errno);
    } else if (errno != ESPIPE) {
      Fail(errno);
    }
  }
  const bool ok = !wav_failed && wav_file->Commit(error);
  if (wav_failed) error = wav_error;
  if (!ok && !wav_failed) ReportOutputFailure(error);
  wav_file.reset();
  return ok;
}

void FinishWavOutput() {
  std::string error;
  FinishWavOutput(error);
}

void DiscardWavOutput() {
  RemoveSoundTap(OnSound);
  wav_file.reset();
}
