// The WAV writer: the sound the run gives it, written on a thread of its own.
#include "capture/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/output_file.h"
#include "capture/sound_queue.h"
#include "platform/sound_stream.h"

namespace {
// Lengths of a stream whose end is not known: a reader reads to its end.
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The canonical 44-byte header of 16-bit stereo PCM at the output rate.
void MakeWavHeader(uint8_t (&header)[44], uint32_t data_bytes) {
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
}

bool WriteWavHeader(std::FILE* file, uint32_t data_bytes) {
  uint8_t header[44] = {};
  MakeWavHeader(header, data_bytes);
  return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

class WavFile : public Output {
 public:
  explicit WavFile(std::string path) : path_(std::move(path)) {}
  ~WavFile() override { Discard(); }

  std::string Target() const override { return path_; }
  bool Start(std::string& error, StopAsked stop_asked) override;
  // A run faster than the disk (or a reader of the pipe) waits for it
  // here, not in the tap.
  void Retrace(int64_t, const DisplayedPicture&) override {
    if (queue_) queue_->WaitForRoom(stop_asked_);
  }
  bool TakesSound() const override { return true; }
  // On the audio device's thread when a device pulls: a copy, and back.
  void Sound(const int16_t* frames, int frame_count) override {
    if (queue_) queue_->Push(frames, frame_count);
  }
  bool Failed(std::string& why) const override { return failure_.Failed(why); }
  bool Finish(bool keep) override;
  std::vector<std::string> LeftoversRemoved() const override { return leftovers_; }

 private:
  bool WriteFrames(const int16_t* frames, size_t count);
  // Into a device or a pipe, until the writer stops or the run is to end.
  bool WriteStraightThrough(const void* bytes, size_t size);
  void Fail(int error_number);
  // Stops the writer and removes the unfinished file.
  void Discard();

  const std::string path_;
  StopAsked stop_asked_ = nullptr;
  std::vector<std::string> leftovers_;
  // The file and its counts belong to the writer thread while the queue
  // runs, and to Start and Finish on the program's thread otherwise.
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<SoundQueue> queue_;
  int64_t data_bytes_ = 0;
  OutputFailure failure_;
};

// The first failed step ends the run; nothing more is written.
void WavFile::Fail(int error_number) {
  failure_.Report(CannotWrite(file_->TargetPath(), error_number ? error_number : EIO));
}

// On the writer thread: little-endian samples, whatever the machine's own
// order.
bool WavFile::WriteFrames(const int16_t* frames, size_t count) {
  if (failure_.Failed()) return false;
  uint8_t bytes[4096 * 4];
  while (count > 0) {
    const size_t take = std::min<size_t>(count, sizeof bytes / 4);
    for (size_t i = 0; i < take * kOutputChannels; ++i) {
      const auto sample = static_cast<uint16_t>(frames[i]);
      bytes[2 * i] = static_cast<uint8_t>(sample);
      bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    errno = 0;
    if (file_->StraightThrough()) {
      if (!WriteStraightThrough(bytes, take * 4)) return false;
    } else if (std::fwrite(bytes, 1, take * 4, file_->Stream()) != take * 4) {
      Fail(errno);
      return false;
    }
    data_bytes_ += static_cast<int64_t>(take) * 4;
    frames += take * kOutputChannels;
    count -= take;
  }
  return true;
}

bool WavFile::WriteStraightThrough(const void* bytes, size_t size) {
  static const std::atomic<bool> kGoingOn{false};
  const std::atomic<bool>& stopping = queue_ ? queue_->Stopping() : kGoingOn;
  int error_number = 0;
  if (file_->WriteStraightThrough(bytes, size, stopping, stop_asked_, error_number)) return true;
  // A run ended meanwhile is not a failure of the output.
  if (!stopping.load() && !(stop_asked_ && stop_asked_())) Fail(error_number);
  return false;
}

bool WavFile::Start(std::string& error, StopAsked stop_asked) {
  stop_asked_ = stop_asked;
  auto file = std::make_unique<OutputFile>();
  const bool created = file->Create(path_, OutputFile::Target::kDeviceAllowed, error, stop_asked);
  leftovers_ = file->LeftoversRemoved();
  if (!created) return false;
  file_ = std::move(file);
  errno = 0;
  if (file_->StraightThrough()) {
    // Into a pipe the header cannot be written again at the end.
    uint8_t header[44] = {};
    MakeWavHeader(header, kUnknownLength);
    WriteStraightThrough(header, sizeof header);
  } else if (!WriteWavHeader(file_->Stream(), 0)) {
    Fail(errno);
  }
  queue_ = std::make_unique<SoundQueue>(
      [this](const int16_t* frames, size_t count) { return WriteFrames(frames, count); });
  return true;
}

bool WavFile::Finish(bool keep) {
  if (!keep || !file_) {
    Discard();
    return false;
  }
  // Every frame given is written, then the writer ends.
  if (queue_) queue_->Finish();
  queue_.reset();
  // The lengths go into the header at the start; a file over 4 GiB would
  // not fit them.
  std::FILE* stream = file_->Stream();
  errno = 0;
  if (!failure_.Failed() && data_bytes_ > int64_t{kUnknownLength} - 36) Fail(EFBIG);
  if (!failure_.Failed() && std::fflush(stream) != 0) Fail(errno);
  if (!failure_.Failed()) {
    if (std::fseek(stream, 0, SEEK_SET) == 0) {
      if (!WriteWavHeader(stream, static_cast<uint32_t>(data_bytes_))) Fail(errno);
    } else if (errno != ESPIPE) {
      Fail(errno);
    }
  }
  std::string error;
  const bool ok = !failure_.Failed() && file_->Commit(error);
  if (!ok && !failure_.Failed()) failure_.Report(error);
  file_.reset();
  return ok;
}

void WavFile::Discard() {
  queue_.reset();
  file_.reset();
}
}  // namespace

std::unique_ptr<Output> MakeWavOutput(const std::string& path) {
  return std::make_unique<WavFile>(path);
}
