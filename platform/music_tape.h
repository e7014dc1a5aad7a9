// The music as the kit's module plays it from its start, kept as it is
// mixed: any stretch of it can be read again at once (a seek back), and a
// stretch not mixed yet is mixed in order from the end of what is (a seek
// on). The same module bytes with the same channels open play the same
// samples, so the tape outlives the module that made it: a seek loads the
// module again, and the tape goes on serving it.
#pragma once
#include <libopenmpt/libopenmpt_ext.h>

#include <cstdint>
#include <vector>

// libopenmpt rounds a few samples one step differently depending on how
// many frames each call asks for, so the music is always read from it in
// blocks of the same size, counted from the module's start: whatever sizes
// a device pulls (the headless clock, SDL's callback, the page's worklet)
// or wherever a seek lands, every host hears the same samples.
constexpr int kMusicBlockFrames = 1024;

// The module of these bytes as the kit plays it: no dither (the same calls
// mix the same samples every time), looping for as long as the intro runs;
// nullptr when libopenmpt takes no module of them.
openmpt_module_ext* OpenMusicModule(const std::vector<uint8_t>& bytes);
// Only the first `open` of its channels sound.
void OpenMusicChannels(openmpt_module_ext* module, uint16_t open);

// The tape for the module of these bytes with that many channels open.
// When it is the tape there is, what it holds stays; otherwise it starts
// afresh, mixing from `module` (at its start, configured as the kit plays
// it), which it then owns: true then, false when the caller keeps it.
bool StartMusicTape(const std::vector<uint8_t>& module_bytes, uint16_t open_channels,
                    openmpt_module_ext* module);
// The frames from `frame` on (counted from the module's start), mixed first
// where the tape does not reach yet; silence past the module's end.
// Any thread (the device's pulls, the clock's).
void ReadMusicTape(int64_t frame, int16_t* frames, int count);
// Mixes at most max_blocks blocks more toward the frame; true once the tape
// reaches it (or the module's end, or as much as the tape keeps).
bool MixMusicTapeTo(int64_t frame, int max_blocks);
// The frames mixed so far.
int64_t MusicTapeFrames();
// Forgets what the tape keeps: the next play starts a new one (for the
// benchmarks of a seek that finds nothing mixed yet).
void ForgetMusicTape();
