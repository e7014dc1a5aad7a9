// Pages are plain 64000-byte blocks; nothing here clips.
#include "screen/pages.h"

#include <cstring>
#include <memory>

#include "platform/runtime.h"
#include "platform/vga.h"

uint8_t* WorkPage = nullptr;

namespace {
std::unique_ptr<uint8_t[]> work_page_block;
}

void AllocateWorkPage() {
  work_page_block = AllocateBlock(kPageBytes);
  WorkPage = work_page_block.get();
}

void FreeWorkPage() {
  work_page_block.reset();
  WorkPage = nullptr;
}

ScenePage::ScenePage(uint8_t*& pointer) : pointer_(pointer), block_(AllocateBlock(kPageBytes)) {
  pointer_ = block_.get();
}

void ScenePage::Free() {
  block_.reset();
  pointer_ = nullptr;
}

void ClearPage(uint8_t colour, uint8_t* page) { std::memset(page, colour, kPageBytes); }

namespace {
// 16-bit words in ascending address order, as the string move does: when
// the destination overlaps above the source, the copy reads what it wrote.
void CopyWordsAscending(const uint8_t* source, uint8_t* destination, size_t bytes) {
  if (destination > source && destination < source + bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      const uint8_t low = source[i], high = source[i + 1];
      destination[i] = low;
      destination[i + 1] = high;
    }
  } else {
    std::memmove(destination, source, bytes);
  }
}
}  // namespace

void CopyPage(const uint8_t* source, uint8_t* destination) {
  CopyWordsAscending(source, destination, kPageBytes);
}

void CopyBlock(const uint8_t* source, uint8_t* destination, uint16_t count) {
  // Word moves: an odd last byte stays behind.
  CopyWordsAscending(source, destination, count & ~1u);
}

void BlitToScreen(uint16_t x, uint16_t y, const uint8_t* source, uint16_t width, uint16_t height) {
  uint32_t destination = uint32_t{y} * kScreenWidth + x;
  for (uint16_t row = 0; row < height; ++row) {
    std::memmove(VisibleScreen + destination, source, width);
    source += width;
    destination += kScreenWidth;
  }
}

void PutPixel(int16_t x, int16_t y, uint8_t colour, uint8_t* page) {
  const uint16_t offset = static_cast<uint16_t>((y << 8) + (y << 6) + x);
  page[offset] = colour;
}

void ResetPages() { FreeWorkPage(); }
