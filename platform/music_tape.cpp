// The music tape: the module's samples in blocks of the kit's one size,
// kept in chunks that never move once written, behind one lock.
#include "platform/music_tape.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/sound_stream.h"

namespace {
// Frames a chunk of the tape holds: 64 blocks, 256 KB.
constexpr int64_t kChunkFrames = 64 * kMusicBlockFrames;

std::mutex tape_lock;
std::vector<uint8_t> tape_bytes;
uint16_t tape_channels = 0;
openmpt_module_ext* tape_module_ext = nullptr;
std::vector<std::unique_ptr<int16_t[]>> chunks;
int64_t mixed_frames = 0;
bool module_ended = false;

// One more block from the module onto the tape; the lock is held.
void MixBlock() {
  if (module_ended) return;
  if (mixed_frames / kChunkFrames == static_cast<int64_t>(chunks.size())) {
    chunks.push_back(std::make_unique<int16_t[]>(kOutputChannels * kChunkFrames));
  }
  int16_t* at = chunks.back().get() + kOutputChannels * (mixed_frames % kChunkFrames);
  openmpt_module* module = openmpt_module_ext_get_module(tape_module_ext);
  const size_t got =
      openmpt_module_read_interleaved_stereo(module, kOutputRateHz, kMusicBlockFrames, at);
  mixed_frames += static_cast<int64_t>(got);
  if (got < static_cast<size_t>(kMusicBlockFrames)) module_ended = true;
}
}  // namespace

bool StartMusicTape(const std::vector<uint8_t>& module_bytes, uint16_t open_channels,
                    openmpt_module_ext* module) {
  std::lock_guard<std::mutex> hold(tape_lock);
  if (tape_module_ext && open_channels == tape_channels && module_bytes == tape_bytes) {
    return false;
  }
  if (tape_module_ext) openmpt_module_ext_destroy(tape_module_ext);
  tape_module_ext = module;
  tape_bytes = module_bytes;
  tape_channels = open_channels;
  chunks.clear();
  mixed_frames = 0;
  module_ended = false;
  return true;
}

void ReadMusicTape(int64_t frame, int16_t* frames, int count) {
  std::lock_guard<std::mutex> hold(tape_lock);
  while (tape_module_ext && !module_ended && mixed_frames < frame + count) MixBlock();
  while (count > 0) {
    const int64_t in_chunk = frame % kChunkFrames;
    const int take = static_cast<int>(std::clamp<int64_t>(
        std::min<int64_t>(kChunkFrames - in_chunk, mixed_frames - frame), 0, count));
    if (take == 0) break;
    const int16_t* from = chunks[frame / kChunkFrames].get() + kOutputChannels * in_chunk;
    std::copy_n(from, kOutputChannels * take, frames);
    frames += kOutputChannels * take;
    frame += take;
    count -= take;
  }
  std::fill(frames, frames + kOutputChannels * count, int16_t{0});
}

bool MixMusicTapeTo(int64_t frame, int max_blocks) {
  std::lock_guard<std::mutex> hold(tape_lock);
  for (int i = 0; i < max_blocks && tape_module_ext && !module_ended && mixed_frames < frame; ++i) {
    MixBlock();
  }
  return !tape_module_ext || module_ended || mixed_frames >= frame;
}

int64_t MusicTapeFrames() {
  std::lock_guard<std::mutex> hold(tape_lock);
  return mixed_frames;
}
