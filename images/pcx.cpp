// The PCX decoder and the full-screen picture display.
#include "images/pcx.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "screen/pages.h"
#include "screen/palette.h"

uint8_t LastPcxError = 0;

namespace {
constexpr std::size_t kHeaderBytes = 128;
// The marker byte 12 and the 768 palette bytes after the compressed data.
constexpr int64_t kTrailerBytes = 1 + kPaletteBytes;
constexpr int64_t kMaxCompressedBytes = 64000;
constexpr int kMaxRows = 200;

constexpr uint8_t kNoErrors = 0;
constexpr uint8_t kCannotOpen = 1;
constexpr uint8_t kUnsupported = 2;
constexpr uint8_t kNotEnoughMemory = 3;

uint8_t Result(uint8_t code) {
  LastPcxError = code;
  return code;
}

uint16_t HeaderWord(const uint8_t* header, int offset) {
  return static_cast<uint16_t>(header[offset] | header[offset + 1] << 8);
}

// Decodes the rows into the 64000-byte destination. The data is trusted as
// far as it goes: when it runs out (a run's value byte included) decoding
// stops and what was written stays; bytes that would land at or beyond the
// destination's end are dropped and decoding stops there.
void DecodeRows(const uint8_t* data, std::size_t length, uint16_t row_count,
                uint16_t bytes_per_line, uint8_t* destination) {
  std::size_t in = 0;
  int64_t out = 0;
  uint16_t row = 0;
  do {
    int32_t row_bytes = 0;
    do {
      if (in >= length) return;
      uint8_t value = data[in++];
      int32_t repeat = 1;
      if (value >= 192) {
        repeat = value & 63;
        if (in >= length) return;
        value = data[in++];
      }
      const int64_t room = kPageBytes - out;
      std::memset(destination + out, value,
                  static_cast<std::size_t>(std::min<int64_t>(repeat, room)));
      out += repeat;
      if (out >= kPageBytes) return;
      row_bytes += repeat;
    } while (row_bytes < bytes_per_line);
    // A run past the row's end leaves its surplus written and pushes the
    // next row on by as many bytes.
    out += kScreenWidth - int32_t{bytes_per_line};
    if (out >= kPageBytes) return;
    ++row;
  } while (row < row_count);
}
}  // namespace

uint8_t LoadPcx(const PString& file_name, uint8_t* destination, uint8_t* palette) {
  LastPcxError = kNoErrors;
  DataFile file = DataFile::TryOpen(CutToLength(file_name, 79));
  if (!file.IsOpen()) return Result(kCannotOpen);
  const int64_t size = file.Size();

  uint8_t header[kHeaderBytes];
  file.Read(header, kHeaderBytes);
  if (header[0] != 10 || header[1] != 5 || header[3] != 8 || header[65] != 1) {
    return Result(kUnsupported);
  }

  const uint16_t y_min = HeaderWord(header, 6);
  const uint16_t x_max = HeaderWord(header, 8);
  const uint16_t y_max = HeaderWord(header, 10);
  const uint16_t bytes_per_line = HeaderWord(header, 66);
  if ((uint64_t{x_max} + 1) * (uint64_t{y_max} + 1) > 64000) return Result(kNotEnoughMemory);
  // The memory test asks for a whole page whatever the data's length.
  if (!TryAllocateBlock(kMaxCompressedBytes)) return Result(kNotEnoughMemory);
  const int64_t length = size - static_cast<int64_t>(kHeaderBytes) - kTrailerBytes;
  if (length > kMaxCompressedBytes) return Result(kNotEnoughMemory);
  // A file shorter than 897 bytes cannot hold the marker and the palette:
  // refused like a file without the marker.
  if (length < 0) return Result(kUnsupported);

  // The working buffer is exactly as long as the data, so that a step past
  // its end is a step outside the block.
  std::unique_ptr<uint8_t[]> work = TryAllocateBlock(static_cast<std::size_t>(length));
  if (!work) return Result(kNotEnoughMemory);
  file.Read(work.get(), static_cast<std::size_t>(length));
  // Rows: YMax - YMin + 1 with the 16-bit wrap, at most 200, at least one.
  const uint16_t row_count = std::min<uint16_t>(static_cast<uint16_t>(y_max - y_min + 1), kMaxRows);
  DecodeRows(work.get(), static_cast<std::size_t>(length), row_count, bytes_per_line, destination);
  work.reset();

  uint8_t marker = 0;
  file.Read(&marker, 1);
  if (marker != 12) return Result(kUnsupported);
  file.Read(palette, kPaletteBytes);
  file.Close();
  for (int i = 0; i < kPaletteBytes; ++i) palette[i] = static_cast<uint8_t>(palette[i] >> 2);
  return Result(kNoErrors);
}

PString PcxErrorText() {
  switch (LastPcxError) {
    case 0: return "no errors";
    case 1: return "cannot open file";
    case 2: return "only 8 bit and 320x200 pcx's are supported";
    case 3: return "not enough memory to unpack";
    case 4: return "could not create file";
    case 5: return "error reading file";
    default: return "";
  }
}

void ShowPicture(uint8_t picture) {
  std::unique_ptr<uint8_t[]> buffer = AllocateBlock(kPageBytes);
  // A fresh block is black, so a picture smaller than the screen shows the
  // same on every run.
  std::memset(buffer.get(), 0, kPageBytes);
  uint8_t palette[kPaletteBytes];
  if (LoadPcx(picture == 1 ? "hej.pcx" : "cop_wl.pcx", buffer.get(), palette) != 0) {
    WriteText("An error ocured: " + PcxErrorText());
    WriteTextLine();
    EndProgram(0);
  }
  SetGraphicsMode();
  SetPalette(palette);
  BlitToScreen(0, 0, buffer.get(), kScreenWidth, kScreenHeight);
}
