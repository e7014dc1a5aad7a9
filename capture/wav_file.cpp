// The WAV writer, a tap on the sound stream.
#include "capture/wav_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/sound_stream.h"

namespace {
std::FILE* wav_file = nullptr;
int64_t wav_data_bytes = 0;

void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The canonical 44-byte header of 16-bit stereo PCM at the output rate.
void WriteWavHeader(std::FILE* file, uint32_t data_bytes) {
  uint8_t header[44] = {};
  std::memcpy(header, "RIFF", 4);
  PutLe(header + 4, 36 + data_bytes, 4);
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
  std::fwrite(header, 1, sizeof header, file);
}

// Little-endian samples, whatever the machine's own order.
void OnSound(const int16_t* frames, int count) {
  if (!wav_file) return;
  uint8_t bytes[kSoundChunkFrames * 4];
  for (int i = 0; i < count * kOutputChannels; ++i) {
    const auto sample = static_cast<uint16_t>(frames[i]);
    bytes[2 * i] = static_cast<uint8_t>(sample);
    bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
  }
  std::fwrite(bytes, 1, static_cast<std::size_t>(count) * 4, wav_file);
  wav_data_bytes += int64_t{count} * 4;
}
}  // namespace

bool StartWavOutput(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  WriteWavHeader(file, 0);
  FinishWavOutput();
  wav_file = file;
  wav_data_bytes = 0;
  AddSoundTap(OnSound);
  return true;
}

void FinishWavOutput() {
  RemoveSoundTap(OnSound);
  if (!wav_file) return;
  std::fflush(wav_file);
  std::fseek(wav_file, 0, SEEK_SET);
  WriteWavHeader(wav_file, static_cast<uint32_t>(wav_data_bytes));
  std::fclose(wav_file);
  wav_file = nullptr;
}
