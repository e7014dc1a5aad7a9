// The music tape: the module's samples in blocks of the kit's one size,
// kept in chunks that never move once written, behind one lock. It keeps
// three minutes at most (the intro's music lasts half a minute); past them
// the module plays on block by block, and a stretch there read again is
// mixed again from the module's start.
#include "platform/music_tape.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/sound_stream.h"

namespace {
// Frames a chunk of the tape holds: 64 blocks, 256 KB; and the most kept.
constexpr int64_t kChunkFrames = 64 * kMusicBlockFrames;
constexpr int64_t kKeptFramesAtMost = 3 * 60 * kOutputRateHz / kChunkFrames * kChunkFrames;

std::mutex tape_lock;
std::vector<uint8_t> tape_bytes;
uint16_t tape_channels = 0;
openmpt_module_ext* tape_module_ext = nullptr;
// What the tape keeps, and where the module stands (past what is kept, or
// behind it after a rewind), with the last block it mixed there.
std::vector<std::unique_ptr<int16_t[]>> chunks;
int64_t kept_frames = 0;
int64_t module_frames = 0;
bool module_ended = false;
int16_t loose_block[kOutputChannels * kMusicBlockFrames];
int64_t loose_first = -1;
int64_t loose_frames = 0;

// One more block from the module: onto the tape where it goes on from what
// is kept, otherwise into the loose block. The lock is held.
void MixBlock() {
  if (module_ended) return;
  const bool keeps = module_frames == kept_frames && kept_frames < kKeptFramesAtMost;
  int16_t* at = loose_block;
  if (keeps) {
    if (kept_frames / kChunkFrames == static_cast<int64_t>(chunks.size())) {
      chunks.push_back(std::make_unique<int16_t[]>(kOutputChannels * kChunkFrames));
    }
    at = chunks.back().get() + kOutputChannels * (kept_frames % kChunkFrames);
  }
  openmpt_module* module = openmpt_module_ext_get_module(tape_module_ext);
  const auto got = static_cast<int64_t>(
      openmpt_module_read_interleaved_stereo(module, kOutputRateHz, kMusicBlockFrames, at));
  if (keeps) {
    kept_frames += got;
  } else {
    loose_first = module_frames;
    loose_frames = got;
  }
  module_frames += got;
  if (got < kMusicBlockFrames) module_ended = true;
}

// The module from its start again, as the kit set it up.
void Rewind() {
  openmpt_module_ext* again = OpenMusicModule(tape_bytes);
  if (!again) return;
  OpenMusicChannels(again, tape_channels);
  openmpt_module_ext_destroy(tape_module_ext);
  tape_module_ext = again;
  module_frames = 0;
  module_ended = false;
  loose_first = -1;
}

// Where the frame's samples are and how many follow them in one piece; 0
// past the module's end. The lock is held.
int64_t Reach(int64_t frame, const int16_t*& at) {
  for (int tries = 0; tries < 2; ++tries) {
    if (frame < kept_frames) {
      const int64_t in_chunk = frame % kChunkFrames;
      at = chunks[frame / kChunkFrames].get() + kOutputChannels * in_chunk;
      return std::min(kChunkFrames - in_chunk, kept_frames - frame);
    }
    if (loose_first >= 0 && frame >= loose_first && frame < loose_first + loose_frames) {
      at = loose_block + kOutputChannels * (frame - loose_first);
      return loose_first + loose_frames - frame;
    }
    if (frame < module_frames) Rewind();
    while (!module_ended && module_frames <= frame) MixBlock();
  }
  return 0;
}
}  // namespace

openmpt_module_ext* OpenMusicModule(const std::vector<uint8_t>& bytes) {
  // No dither, so the same calls mix the same samples every time.
  const openmpt_module_initial_ctl ctls[] = {{"dither", "0"}, {nullptr, nullptr}};
  openmpt_module_ext* module = openmpt_module_ext_create_from_memory(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, nullptr, nullptr, ctls);
  // The tune loops for as long as the intro runs.
  if (module) openmpt_module_set_repeat_count(openmpt_module_ext_get_module(module), -1);
  return module;
}

void OpenMusicChannels(openmpt_module_ext* module, uint16_t open) {
  openmpt_module_ext_interface_interactive interactive{};
  if (!openmpt_module_ext_get_interface(module, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE,
                                        &interactive, sizeof interactive)) {
    return;
  }
  const int32_t channels = openmpt_module_get_num_channels(openmpt_module_ext_get_module(module));
  for (int32_t c = 0; c < channels; ++c) {
    interactive.set_channel_mute_status(module, c, c >= open ? 1 : 0);
  }
}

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
  kept_frames = module_frames = 0;
  module_ended = false;
  loose_first = -1;
  return true;
}

void ReadMusicTape(int64_t frame, int16_t* frames, int count) {
  std::lock_guard<std::mutex> hold(tape_lock);
  while (count > 0 && tape_module_ext) {
    const int16_t* at = nullptr;
    const int take = static_cast<int>(std::min<int64_t>(Reach(frame, at), count));
    if (take == 0) break;
    std::copy_n(at, kOutputChannels * take, frames);
    frames += kOutputChannels * take;
    frame += take;
    count -= take;
  }
  std::fill(frames, frames + kOutputChannels * count, int16_t{0});
}

bool MixMusicTapeTo(int64_t frame, int max_blocks) {
  std::lock_guard<std::mutex> hold(tape_lock);
  // Only what the tape keeps is mixed ahead.
  const int64_t wanted = std::min(frame, kKeptFramesAtMost);
  for (int i = 0; i < max_blocks && tape_module_ext && !module_ended && kept_frames < wanted &&
                  module_frames == kept_frames;
       ++i) {
    MixBlock();
  }
  return !tape_module_ext || module_ended || kept_frames >= wanted || module_frames != kept_frames;
}

int64_t MusicTapeFrames() {
  std::lock_guard<std::mutex> hold(tape_lock);
  return kept_frames;
}

void ForgetMusicTape() {
  std::lock_guard<std::mutex> hold(tape_lock);
  if (tape_module_ext) openmpt_module_ext_destroy(tape_module_ext);
  tape_module_ext = nullptr;
  tape_bytes.clear();
  chunks.clear();
  kept_frames = module_frames = 0;
  module_ended = false;
  loose_first = -1;
}
