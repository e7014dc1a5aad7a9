// The music tape: whatever stretch is read, in whatever pieces, it holds the
// module's own samples as blocks of the kit's size from its start give them;
// past what it keeps the module plays on, and a stretch there read again is
// the same.
#include "platform/music_tape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sound_stream.h"
#include "tests/test_support.h"

namespace {
std::vector<uint8_t> ModuleBytes() {
  const std::string bytes = ReadWholeFile(std::string(CW_DATA_DIR) + "/veck.gdm");
  return {bytes.begin(), bytes.end()};
}

TEST(MusicTape, EveryStretchIsTheModulesOwnSamples) {
  const std::vector<uint8_t> bytes = ModuleBytes();
  ASSERT_FALSE(bytes.empty());
  // The module read straight through in blocks, for 200 s: past the three
  // minutes the tape keeps.
  constexpr int64_t kFrames = 200LL * kOutputRateHz;
  std::vector<int16_t> straight(kOutputChannels * kFrames);
  openmpt_module_ext* reference = OpenMusicModule(bytes);
  ASSERT_NE(reference, nullptr);
  OpenMusicChannels(reference, 8);
  for (int64_t at = 0; at < kFrames; at += kMusicBlockFrames) {
    openmpt_module_read_interleaved_stereo(openmpt_module_ext_get_module(reference), kOutputRateHz,
                                           kMusicBlockFrames, &straight[kOutputChannels * at]);
  }
  openmpt_module_ext_destroy(reference);

  openmpt_module_ext* module = OpenMusicModule(bytes);
  OpenMusicChannels(module, 8);
  // A tape for other channels gives way to this one.
  if (!StartMusicTape(bytes, 8, module)) {
    openmpt_module_ext_destroy(module);
    FAIL() << "the tape of another test's channels";
  }
  openmpt_module_ext* same = OpenMusicModule(bytes);
  EXPECT_FALSE(StartMusicTape(bytes, 8, same)) << "the same module keeps its tape";
  openmpt_module_ext_destroy(same);

  std::vector<int16_t> read(kOutputChannels * kFrames);
  // Read on in pieces of many sizes, as devices pull.
  const int kPieces[] = {1, 735, 1024, 4096, 333, 2048, 48000};
  int64_t at = 0;
  for (int i = 0; at < kFrames; ++i) {
    const int count = static_cast<int>(std::min<int64_t>(kPieces[i % 7], kFrames - at));
    ReadMusicTape(at, &read[kOutputChannels * at], count);
    at += count;
  }
  EXPECT_TRUE(read == straight) << "read on, in pieces";
  EXPECT_LT(MusicTapeFrames(), kFrames) << "three minutes kept at most";
  // Stretches read again: kept, past what is kept (the module from its
  // start again), and kept after that.
  for (const int64_t second : {190, 10, 185, 181, 3}) {
    std::vector<int16_t> again(kOutputChannels * 5000);
    ReadMusicTape(second * kOutputRateHz, again.data(), 5000);
    EXPECT_TRUE(std::equal(again.begin(), again.end(),
                           straight.begin() + kOutputChannels * second * kOutputRateHz))
        << "again at " << second << " s";
  }
  // Mixed ahead as far as the tape keeps, and no further.
  EXPECT_TRUE(MixMusicTapeTo(kFrames, 16));
}
}  // namespace
