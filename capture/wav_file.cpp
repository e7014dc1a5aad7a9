// The WAV writer: a tap on the sound stream, written on a thread of its own.
#include "capture/wav_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "capture/output_file.h"
#include "capture/sound_queue.h"
#include "platform/clock.h"
#include "platform/sound_stream.h"

namespace {
// The file and its counts belong to the writer thread while the tap is on,
// and to Start and Finish on the program's thread otherwise. The tap only
// copies into the queue.
std::unique_ptr<OutputFile> wav_file;
std::unique_ptr<SoundQueue> wav_queue;
int64_t wav_data_bytes = 0;
std::atomic<bool> wav_failed{false};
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
  if (wav_failed.load()) return;
  wav_failed.store(true);
  wav_error = CannotWrite(wav_file->TargetPath(), error_number ? error_number : EIO);
  ReportOutputFailure(wav_error);
}

// On the writer thread: little-endian samples, whatever the machine's own
// order.
bool WriteFrames(const int16_t* frames, size_t count) {
  if (wav_failed.load()) return false;
  uint8_t bytes[4096 * 4];
  while (count > 0) {
    const size_t take = std::min<size_t>(count, sizeof bytes / 4);
    for (size_t i = 0; i < take * kOutputChannels; ++i) {
      const auto sample = static_cast<uint16_t>(frames[i]);
      bytes[2 * i] = static_cast<uint8_t>(sample);
      bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    errno = 0;
    if (std::fwrite(bytes, 1, take * 4, wav_file->Stream()) != take * 4) {
      Fail(errno);
      return false;
    }
    wav_data_bytes += static_cast<int64_t>(take) * 4;
    frames += take * kOutputChannels;
    count -= take;
  }
  return true;
}

// On the audio device's thread when a device pulls: a copy, and back.
void OnSound(const int16_t* frames, int count) {
  if (wav_queue) wav_queue->Push(frames, count);
}

// A run faster than the disk waits for it here, not in the tap.
void OnRetrace(int64_t) {
  if (wav_queue) wav_queue->WaitForRoom();
}
}  // namespace

bool StartWavOutput(const std::string& path, std::string& error) {
  DiscardWavOutput();
  auto file = std::make_unique<OutputFile>();
  if (!file->Create(path, OutputFile::Target::kDeviceAllowed, error)) return false;
  wav_file = std::move(file);
  wav_data_bytes = 0;
  wav_failed.store(false);
  wav_error.clear();
  errno = 0;
  // Into a pipe the header cannot be written again at the end.
  const uint32_t length = wav_file->StraightThrough() ? kUnknownLength : 0;
  if (!WriteWavHeader(wav_file->Stream(), length)) Fail(errno);
  wav_queue = std::make_unique<SoundQueue>(WriteFrames);
  AddRetraceHook(OnRetrace);
  AddSoundTap(OnSound);
  return true;
}

bool StartWavOutput(const std::string& path) {
  std::string error;
  return StartWavOutput(path, error);
}

bool FinishWavOutput(std::string& error) {
  // When this returns, no tap is running; then every frame is written.
  RemoveSoundTap(OnSound);
  if (!wav_file) return true;
  if (wav_queue) wav_queue->Finish();
  wav_queue.reset();
  // The lengths go into the header at the start; a file over 4 GiB would
  // not fit them.
  std::FILE* stream = wav_file->Stream();
  errno = 0;
  if (!wav_failed.load() && wav_data_bytes > int64_t{kUnknownLength} - 36) Fail(EFBIG);
  if (!wav_failed.load() && std::fflush(stream) != 0) Fail(errno);
  if (!wav_failed.load()) {
    if (std::fseek(stream, 0, SEEK_SET) == 0) {
      if (!WriteWavHeader(stream, static_cast<uint32_t>(wav_data_bytes))) Fail(errno);
    } else if (errno != ESPIPE) {
      Fail(errno);
    }
  }
  const bool ok = !wav_failed.load() && wav_file->Commit(error);
  if (wav_failed.load()) error = wav_error;
  if (!ok && !wav_failed.load()) ReportOutputFailure(error);
  wav_file.reset();
  return ok;
}

void FinishWavOutput() {
  std::string error;
  FinishWavOutput(error);
}

void DiscardWavOutput() {
  RemoveSoundTap(OnSound);
  wav_queue.reset();
  wav_file.reset();
}
