// The sound kit: the driver file's checks, the GDM module's checks, and the
// music mixed by libopenmpt into the sound output.
#include "platform/sound_kit.h"

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/clock.h"
#include "platform/music_tape.h"
#include "platform/sound_stream.h"

namespace {
// The largest driver file and module the kit takes into memory.
constexpr std::size_t kDriverMemoryBytes = 64 * 1024;
constexpr std::size_t kModuleMemoryBytes = 16 * 1024 * 1024;
// A device block of 1024 stereo 16-bit frames, twice for double buffering.
constexpr uint32_t kMixingBufferBytesNeeded = 2 * 1024 * 4;

constexpr int kGdmHeaderBytes = 157;
constexpr int kGdmSampleHeaderBytes = 62;
constexpr uint8_t kGdmSampleLzw = 0x10;

bool driver_loaded = false;
// The module as the kit loaded it, until a new music tape takes it.
openmpt_module_ext* module_ext = nullptr;
bool channels_open = false;
bool playing = false;

// The module's bytes (the tape's key; none while no module is loaded), the
// channels opened, and where the music stands: the stream frame it began at
// and the frames of it played.
std::vector<uint8_t> module_bytes;
uint16_t open_channels = 0;
int64_t music_start_frame = -1;
int64_t music_frame = 0;

// Reads up to limit + 1 bytes from the offset: more than limit means too big.
bool ReadFrom(std::FILE* file, uint32_t offset, std::size_t limit, std::vector<uint8_t>& out) {
  if (!file || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  uint8_t chunk[16384];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    out.insert(out.end(), chunk, chunk + got);
    if (out.size() > limit) return true;
    if (got < sizeof chunk) return !std::ferror(file);
  }
}

uint32_t Le(const std::vector<uint8_t>& bytes, std::size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// Reads little-endian numbers and byte lists, and notes a read past the end.
struct ByteReader {
  const std::vector<uint8_t>& bytes;
  std::size_t at = 0;
  bool short_read = false;
  uint32_t Take(int count) {
    if (at + count > bytes.size()) {
      short_read = true;
      at = bytes.size();
      return 0;
    }
    const uint32_t value = Le(bytes, at, count);
    at += count;
    return value;
  }
  void Skip(std::size_t count) {
    if (at + count > bytes.size()) short_read = true;
    at = std::min(at + count, bytes.size());
  }
};

bool Fits(const std::vector<uint8_t>& bytes, uint64_t at, uint64_t count) {
  return at <= bytes.size() && count <= bytes.size() - at;
}

// The header's checks and every part it points to lying inside the file.
uint16_t CheckGdm(const std::vector<uint8_t>& gdm) {
  if (gdm.size() < 4 || std::memcmp(gdm.data(), "GDM\xFE", 4) != 0) return 3;
  if (gdm.size() < kGdmHeaderBytes) return 1;
  if (std::memcmp(gdm.data() + 71, "GMFS", 4) != 0) return 3;
  if (gdm[68] != 13 || gdm[69] != 10 || gdm[70] != 26) return 1;
  if (gdm[75] != 1 || gdm[76] != 0) return 1;
  const uint32_t original_format = Le(gdm, 116, 2);
  if (original_format == 0 || original_format > 9) return 1;
  if (std::all_of(gdm.begin() + 81, gdm.begin() + 113, [](uint8_t c) { return c == 255; })) {
    return 1;
  }
  if (!Fits(gdm, Le(gdm, 118, 4), uint64_t{gdm[122]} + 1)) return 1;

  const uint32_t sample_headers = Le(gdm, 128, 4);
  const uint32_t sample_count = uint32_t{gdm[136]} + 1;
  if (!Fits(gdm, sample_headers, uint64_t{sample_count} * kGdmSampleHeaderBytes)) return 1;
  uint64_t sample_bytes = 0;
  for (uint32_t s = 0; s < sample_count; ++s) {
    const std::size_t at = sample_headers + std::size_t{s} * kGdmSampleHeaderBytes;
    if (gdm[at + 57] & kGdmSampleLzw) return 5;
    sample_bytes += Le(gdm, at + 45, 4);
  }
  if (!Fits(gdm, Le(gdm, 132, 4), sample_bytes)) return 1;

  uint64_t pattern_at = Le(gdm, 123, 4);
  for (uint32_t p = 0; p <= gdm[127]; ++p) {
    if (!Fits(gdm, pattern_at, 2)) return 1;
    const uint32_t length = Le(gdm, pattern_at, 2);
    if (length < 2 || !Fits(gdm, pattern_at, length)) return 1;
    pattern_at += length;
  }
  if (!Fits(gdm, Le(gdm, 137, 4), Le(gdm, 141, 4))) return 1;
  return 0;
}

// The sound output's source while the music plays: the tape from where
// the music stands, after the silence before its start where a seek put
// it so.
void MixMusic(int16_t* frames, int frame_count) {
  if (music_frame < 0) {
    const int silent = static_cast<int>(std::min<int64_t>(frame_count, -music_frame));
    std::fill(frames, frames + 2 * silent, int16_t{0});
    frames += 2 * silent;
    frame_count -= silent;
    music_frame += silent;
  }
  ReadMusicTape(music_frame, frames, frame_count);
  music_frame += frame_count;
}
}  // namespace

uint16_t KitLoadDriver(const PString& file_name, uint32_t offset, uint16_t mixing_khz,
                       uint16_t buffer_bytes, uint16_t& port, uint8_t& irq, uint8_t& dma) {
  // Every rate asked for is mixed at the output's 48 kHz.
  (void)mixing_khz;
  KitReleaseDriver();
  std::vector<uint8_t> driver;
  try {
    DataFile file = DataFile::TryOpen(file_name);
    if (!file.IsOpen() || !ReadFrom(file.Handle(), offset, kDriverMemoryBytes, driver)) return 11;
  } catch (const std::bad_alloc&) {
    return 9;
  }
  if (driver.size() > kDriverMemoryBytes) return 9;
  if (driver.size() < kKitDriverIdBytes) return 11;
  if (std::memcmp(driver.data(), kKitDriverId, kKitDriverIdBytes) != 0) return 10;

  ByteReader reader{driver, kKitDriverIdBytes};
  // The device name is for people reading the file.
  reader.Skip(reader.Take(1));
  std::vector<uint16_t> ports(reader.Take(1));
  for (uint16_t& p : ports) p = static_cast<uint16_t>(reader.Take(2));
  std::vector<uint8_t> irqs(reader.Take(1));
  for (uint8_t& i : irqs) i = static_cast<uint8_t>(reader.Take(1));
  std::vector<uint8_t> dmas(reader.Take(1));
  for (uint8_t& d : dmas) d = static_cast<uint8_t>(reader.Take(1));
  if (reader.short_read) return 11;

  if (buffer_bytes < kMixingBufferBytesNeeded) return 8;
  if (std::find(ports.begin(), ports.end(), port) == ports.end()) return 1;
  if (std::find(irqs.begin(), irqs.end(), irq) == irqs.end()) return 2;
  if (std::find(dmas.begin(), dmas.end(), dma) == dmas.end()) return 3;
  if (!OpenSoundOutput(ClockNowNs())) return 6;
  // The device answers on what was chosen, so the settings stay as they are.
  driver_loaded = true;
  return 0;
}

uint16_t KitLoadModule(DataFile& file, uint32_t offset, uint16_t& flags, KitModuleHeader& header) {
  (void)flags;
  KitFreeModule();
  std::vector<uint8_t> gdm;
  try {
    if (!ReadFrom(file.Handle(), offset, kModuleMemoryBytes, gdm)) return 1;
  } catch (const std::bad_alloc&) {
    return 4;
  }
  if (gdm.size() > kModuleMemoryBytes) return 4;
  if (const uint16_t code = CheckGdm(gdm); code != 0) return code;

  module_ext = OpenMusicModule(gdm);
  if (!module_ext) return 1;
  openmpt_module* module = openmpt_module_ext_get_module(module_ext);
  const char* type = openmpt_module_get_metadata(module, "type");
  const bool is_gdm = type && std::strcmp(type, "gdm") == 0;
  openmpt_free_string(type);
  if (!is_gdm) {
    KitFreeModule();
    return 1;
  }

  std::memset(header.bytes, 0, sizeof header.bytes);
  header.bytes[0] = 1;
  std::memcpy(header.bytes + kKitHeaderCopyOffset, gdm.data(), kGdmHeaderBytes);
  module_bytes = std::move(gdm);
  return 0;
}

uint16_t KitOpenChannels(uint8_t channel_count, uint8_t effect_channels) {
  (void)effect_channels;
  if (!module_ext) return 0;
  OpenMusicChannels(module_ext, channel_count);
  channels_open = true;
  open_channels = channel_count;
  return channel_count;
}

void KitPlayMusic() {
  if (module_bytes.empty() || !channels_open || !SoundOutputOpen()) return;
  // A new tape plays from this module; the tape of the same module and
  // channels goes on serving what it holds, and this one is not needed.
  if (StartMusicTape(module_bytes, open_channels, module_ext)) module_ext = nullptr;
  music_frame = 0;
  music_start_frame = SetSoundSource(MixMusic);
  playing = true;
}

void KitStopMusic() {
  SetSoundSource(nullptr);
  playing = false;
  music_start_frame = -1;
}

void KitCloseChannels() {
  KitStopMusic();
  channels_open = false;
}

void KitFreeModule() {
  KitStopMusic();
  if (module_ext) openmpt_module_ext_destroy(module_ext);
  module_ext = nullptr;
  module_bytes.clear();
  music_frame = 0;
}

void KitReleaseDriver() {
  if (!driver_loaded) return;
  KitCloseChannels();
  KitFreeModule();
  CloseSoundOutput(ClockNowNs());
  driver_loaded = false;
}

bool KitDriverLoaded() { return driver_loaded; }
bool KitMusicPlaying() { return playing; }

int64_t KitMusicStartFrame() { return playing ? music_start_frame : -1; }

void KitPlaceMusic(int64_t start_frame, int64_t frame) {
  if (!playing) return;
  music_start_frame = start_frame;
  music_frame = frame - start_frame;
}

bool KitMixMusicAhead(int64_t frame, int max_blocks) {
  if (!playing) return true;
  return MixMusicTapeTo(frame - music_start_frame, max_blocks);
}

void RestartSoundKit() {
  KitFreeModule();
  channels_open = false;
  open_channels = 0;
  driver_loaded = false;
}

void ResetSoundKit() {
  KitReleaseDriver();
  RestartSoundKit();
}
