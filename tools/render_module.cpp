// cw_render_music: plays a module through libopenmpt into a 16-bit stereo WAV file, to
// listen to the tune or look at it: cw_render_music veck.gdm out.wav [seconds [solo channel]]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <string>
#include <vector>

namespace {

// Renders a module into memory as 48 kHz stereo floats, prints its peak and clipping, then writes
// it as a 16-bit WAV. The output is opened only after rendering, so a module that fails to load
// leaves it untouched. PutLe sends the low bytes lowest first on any host: 48000 in four bytes is
// 80 BB 00 00.
void PutLe(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cw_render_music MODULE OUT.wav [seconds]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  constexpr int kRate = 48000;
  try {
    openmpt::module_ext module(bytes);
    if (argc > 4) {
      auto* interactive = static_cast<openmpt::ext::interactive*>(
          module.get_interface(openmpt::ext::interactive_id));
      for (int c = 0; c < module.get_num_channels(); ++c) {
        interactive->set_channel_mute_status(c, c != std::atoi(argv[4]));
      }
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : module.get_duration_seconds();
    std::vector<float> all, block(2 * 1024);
    // Counts two floats per frame, so one second needs 96000. Whole blocks are kept, so the result
    // can run over: 47 full blocks give 48128 frames. Zero frames means the tune has ended.
    while (all.size() < static_cast<size_t>(seconds * kRate) * 2) {
      const size_t frames = module.read_interleaved_stereo(kRate, 1024, block.data());
      if (frames == 0) break;
      all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(frames * 2));
    }
    float peak = 0;
    size_t clipped = 0;
    for (float v : all) {
      peak = std::max(peak, std::fabs(v));
      if (std::fabs(v) >= 1.0f) ++clipped;
    }
    std::printf("type %s, %d channels, %.1f s, peak %.3f, %zu clipped samples\n",
                module.get_metadata("type").c_str(), module.get_num_channels(),
                module.get_duration_seconds(), peak, clipped);
    std::ofstream out(argv[2], std::ios::binary);
    const uint32_t data_bytes = static_cast<uint32_t>(all.size() * 2);
    out.write("RIFF", 4);
    // 36 is what the header holds after its first 8 bytes: 4 for WAVE, 24 for the format chunk, 8
    // for the head of the data chunk.
    PutLe(out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, 2, 2);
    PutLe(out, kRate, 4);
    PutLe(out, kRate * 4, 4);
    PutLe(out, 4, 2);
    PutLe(out, 16, 2);
    out.write("data", 4);
    PutLe(out, data_bytes, 4);
    for (float v : all) {
      const float c = std::fmax(-1.0f, std::fmin(1.0f, v));
      // Narrowing to int16_t first keeps the two's complement pattern in the low two bytes: -1
      // goes out as FF FF.
      PutLe(out, static_cast<uint32_t>(static_cast<int16_t>(std::lrint(c * 32767.0f))), 2);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cw_render_music: %s\n", e.what());
    return 1;
  }
  return 0;
}
