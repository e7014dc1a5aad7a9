// The sound kit: loads the device's driver file and a GDM module, and plays
// the module in the background through the sound output.
#pragma once
#include <cstdint>

#include "platform/pstring.h"
#include "platform/runtime.h"

// The kit's module record: one byte of its own (1 once a module is
// loaded), then the module file's 157-byte header, so the file's channel map
// (file offsets 81..112) stands at offsets 82..113; the rest is the kit's.
constexpr int kKitModuleHeaderBytes = 512;
constexpr int kKitHeaderCopyOffset = 1;
struct KitModuleHeader {
  uint8_t bytes[kKitModuleHeaderBytes];
};

// The driver file: "CopperWalruses MSE driver" and 0x1A, a length-prefixed
// device name, then the ports (16-bit little-endian), IRQs and DMA channels
// the device answers on, each list after a count byte.
inline constexpr char kKitDriverId[] = "CopperWalruses MSE driver\x1A";
constexpr int kKitDriverIdBytes = 26;

// Loads the driver at the offset of the named data file and opens the sound
// output. mixing_khz is the mixing rate asked for (the kit always mixes at
// 48 kHz, the output's one rate); buffer_bytes is the memory granted for
// mixing buffers, which must hold two device blocks. The port, IRQ and DMA
// the device is set to are written back. 0 on success; 1/2/3 the device does
// not answer on that port/IRQ/DMA, 6 no sound output, 8 buffer memory too
// small, 9 the driver does not fit, 10 wrong identification, 11 the file is
// missing, short or unreadable.
uint16_t KitLoadDriver(const PString& file_name, uint32_t offset, uint16_t mixing_khz,
                       uint16_t buffer_bytes, uint16_t& port, uint8_t& irq, uint8_t& dma);

// Reads the GDM module at the offset of the open file and fills the header
// record. flags: bit 0 asks for the samples to be loaded (always done).
// 0 on success; 1 corrupt or refused by the player, 3 wrong identification,
// 4 does not fit the kit's memory, 5 packed samples.
uint16_t KitLoadModule(DataFile& file, uint32_t offset, uint16_t& flags, KitModuleHeader& header);

// Sound output for that many of the module's channels (the others are
// muted); returns the number of channels opened.
uint16_t KitOpenChannels(uint8_t channel_count, uint8_t effect_channels);
// The module plays from its start until KitStopMusic, with no further call.
void KitPlayMusic();
void KitStopMusic();
void KitCloseChannels();
void KitFreeModule();
// Shuts the driver and the output down; does nothing when none is loaded.
void KitReleaseDriver();

bool KitDriverLoaded();
bool KitMusicPlaying();

// The stream frame the music began at (-1 while none plays).
int64_t KitMusicStartFrame();
// The music goes on as if it had begun at stream frame start_frame: the
// next frame it plays is the one for stream frame `frame`, silence before
// start_frame (a seek). Only while no device pulls.
void KitPlaceMusic(int64_t start_frame, int64_t frame);
// Mixes at most max_blocks blocks of the music ahead, toward what it plays
// at stream frame `frame`; true once that is mixed (or no music plays).
bool KitMixMusicAhead(int64_t frame, int max_blocks);

// Back to nothing loaded.
void ResetSoundKit();
// The same for a seek's start, leaving the sound output as it is (the
// stream is started again after it).
void RestartSoundKit();
