// The frame ring: one anonymous mapping, a page for the frame's header
// before each buffer, so that header and frame go into the pipe as one.
#include "capture/frame_ring.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/ffmpeg_process.h"

FrameRing::~FrameRing() {
  Finish();
  // Pages the pipe still holds stay the pipe's: unmapping only lets go of
  // this side's reference, and nothing else is put in their place.
  if (memory_) munmap(memory_, memory_bytes_);
}

bool FrameRing::Allocate(size_t frame_bytes, size_t count, std::string& error) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  header_room_ = page;
  slot_bytes_ = header_room_ + (frame_bytes + page - 1) / page * page;
  // Huge pages where the system gives them: the pipe takes a buffer's pages
  // one by one either way, but finding them is cheaper.
  constexpr size_t kHugePage = size_t{2} << 20;
  memory_bytes_ = slot_bytes_ * count + kHugePage;
  void* memory =
      mmap(nullptr, memory_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    error = std::strerror(errno);
    memory_bytes_ = 0;
    return false;
  }
  memory_ = memory;
  const uintptr_t at = reinterpret_cast<uintptr_t>(memory);
  buffers_ = reinterpret_cast<uint8_t*>((at + kHugePage - 1) / kHugePage * kHugePage);
#ifdef MADV_HUGEPAGE
  madvise(buffers_, slot_bytes_ * count, MADV_HUGEPAGE);
#endif
  frame_bytes_ = frame_bytes;
  count_ = count;
  header_bytes_.assign(count, 0);
  ends_.assign(count, 0);
  hander_ = std::thread(&FrameRing::HandFilled, this);
  return true;
}

uint8_t* FrameRing::Frame(uint64_t number) const {
  return buffers_ + (number % count_) * slot_bytes_ + header_room_;
}

uint8_t* FrameRing::Next() {
  uint64_t end = 0;
  uint64_t number = 0;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // The buffer's last frame has been handed whole...
    changed_.wait(hold, [&] { return failed_ || filled_ < handed_ + count_; });
    if (failed_) return nullptr;
    number = filled_;
    end = ends_[number % count_];
  }
  // ... and read.
  return encoder_.WaitUntilTaken(end, stop_) ? Frame(number) : nullptr;
}

void FrameRing::Filled(const std::string& header) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t slot = filled_ % count_;
    const size_t size = header.size() <= header_room_ ? header.size() : 0;
    std::memcpy(Frame(filled_) - size, header.data(), size);
    header_bytes_[slot] = size;
    ++filled_;
  }
  changed_.notify_all();
}

void FrameRing::HandFilled() {
  for (;;) {
    uint64_t number = 0;
    size_t header = 0;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return finishing_ || handed_ < filled_; });
      if (handed_ == filled_) return;
      number = handed_;
      header = header_bytes_[number % count_];
      ends_[number % count_] = encoder_.Sent() + header + frame_bytes_;
    }
    const bool handed = encoder_.Hand(Frame(number) - header, header + frame_bytes_, stop_);
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (handed) {
        ++handed_;
      } else {
        failed_ = true;
      }
    }
    changed_.notify_all();
    if (!handed) return;
  }
}

bool FrameRing::Finish() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (hander_.joinable()) hander_.join();
  std::lock_guard<std::mutex> hold(lock_);
  return !failed_ && handed_ == filled_;
}
