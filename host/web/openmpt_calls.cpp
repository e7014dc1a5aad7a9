// libopenmpt's C calls that the sound kit makes, as the page's program links
// them: libopenmpt itself is the page's music player (music_player.cpp), a
// wasm module of its own that the page loads after the program and hands
// over as Module.player. Each call goes on to it, with what crosses copied
// between the two memories; the module and its pointers stay in the
// player's memory, opaque here. The page's host holds the run back before
// the first data file opens until the player is in, so the kit never calls
// before; were it to, creating a module fails as if the player refused it.
// The interactive interface offers the channel muting, the one member the
// kit calls; its other members are left empty.
#include <emscripten.h>
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {
// An address in the player's memory.
using PlayerAddress = uint32_t;

// clang-format off
EM_JS(int, PlayerIn, (), { return Module.player ? 1 : 0; });
EM_JS(PlayerAddress, PlayerAllocate, (size_t bytes), { return Module.player._malloc(bytes); });
EM_JS(void, PlayerFree, (PlayerAddress at), { Module.player._free(at); });
EM_JS(void, PlayerPut, (PlayerAddress to, const void* from, size_t bytes), {
  Module.player.HEAPU8.set(HEAPU8.subarray(from, from + bytes), to);
});
EM_JS(void, PlayerGet, (void* to, PlayerAddress from, size_t bytes), {
  HEAPU8.set(Module.player.HEAPU8.subarray(from, from + bytes), to);
});
EM_JS(size_t, PlayerStringLength, (PlayerAddress at), {
  const heap = Module.player.HEAPU8;
  let end = at;
  while (heap[end] !== 0) ++end;
  return end - at;
});
EM_JS(PlayerAddress, PlayerCreate, (PlayerAddress data, size_t size, int quiet, int ignore_errors,
                                    PlayerAddress error, PlayerAddress error_message,
                                    PlayerAddress ctls), {
  return Module.player._CwPlayerCreate(data, size, quiet, ignore_errors, error, error_message, ctls);
});
EM_JS(void, PlayerDestroy, (PlayerAddress module_ext), {
  Module.player._openmpt_module_ext_destroy(module_ext);
});
EM_JS(PlayerAddress, PlayerGetModule, (PlayerAddress module_ext), {
  return Module.player._openmpt_module_ext_get_module(module_ext);
});
EM_JS(PlayerAddress, PlayerGetMetadata, (PlayerAddress module, PlayerAddress key), {
  return Module.player._openmpt_module_get_metadata(module, key);
});
EM_JS(void, PlayerFreeString, (PlayerAddress text), { Module.player._openmpt_free_string(text); });
EM_JS(int, PlayerSetRepeatCount, (PlayerAddress module, int32_t count), {
  return Module.player._openmpt_module_set_repeat_count(module, count);
});
EM_JS(int32_t, PlayerGetNumChannels, (PlayerAddress module), {
  return Module.player._openmpt_module_get_num_channels(module);
});
EM_JS(int, PlayerSetChannelMuteStatus, (PlayerAddress module_ext, int32_t channel, int mute), {
  return Module.player._CwPlayerSetChannelMuteStatus(module_ext, channel, mute);
});
EM_JS(size_t, PlayerReadInterleavedStereo, (PlayerAddress module, int32_t rate, size_t count,
                                            PlayerAddress frames), {
  return Module.player._openmpt_module_read_interleaved_stereo(module, rate, count, frames);
});
// clang-format on

PlayerAddress AddressOf(const void* handle) {
  return static_cast<PlayerAddress>(reinterpret_cast<uintptr_t>(handle));
}
template <typename Handle>
Handle* HandleAt(PlayerAddress address) {
  return reinterpret_cast<Handle*>(static_cast<uintptr_t>(address));
}

// Bytes of the program's memory copied into the player's, freed with it.
class PlayerCopy {
 public:
  PlayerCopy(const void* bytes, size_t size) : at_(PlayerAllocate(size)) {
    if (at_ != 0) PlayerPut(at_, bytes, size);
  }
  explicit PlayerCopy(const char* text) : PlayerCopy(text, std::strlen(text) + 1) {}
  PlayerCopy(const PlayerCopy&) = delete;
  PlayerCopy& operator=(const PlayerCopy&) = delete;
  ~PlayerCopy() {
    if (at_ != 0) PlayerFree(at_);
  }
  PlayerAddress at() const { return at_; }

 private:
  PlayerAddress at_;
};

// A string of the player's, freed there, as a string of the program's for
// openmpt_free_string.
const char* TakeString(PlayerAddress text) {
  if (text == 0) return nullptr;
  const size_t length = PlayerStringLength(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy) {
    PlayerGet(copy, text, length);
    copy[length] = '\0';
  }
  PlayerFreeString(text);
  return copy;
}

int SetChannelMuteStatus(openmpt_module_ext* module_ext, int32_t channel, int mute) {
  return PlayerSetChannelMuteStatus(AddressOf(module_ext), channel, mute);
}

// The player's block the music is read into, kept from call to call.
PlayerAddress frames_block = 0;
size_t frames_block_frames = 0;
}  // namespace

extern "C" {
void openmpt_log_func_silent(const char*, void*) {}
int openmpt_error_func_ignore(int, void*) { return OPENMPT_ERROR_FUNC_RESULT_NONE; }
void openmpt_free_string(const char* text) { std::free(const_cast<char*>(text)); }

// A log or error function other than the silent and the ignoring one cannot
// be called from the other module: the player then logs and handles errors
// as libopenmpt does by default.
openmpt_module_ext* openmpt_module_ext_create_from_memory(const void* filedata, size_t filesize,
                                                          openmpt_log_func logfunc, void* loguser,
                                                          openmpt_error_func errfunc, void* erruser,
                                                          int* error, const char** error_message,
                                                          const openmpt_module_initial_ctl* ctls) {
  (void)loguser;
  (void)erruser;
  if (error) *error = OPENMPT_ERROR_OK;
  if (error_message) *error_message = nullptr;
  if (!PlayerIn()) {
    if (error) *error = OPENMPT_ERROR_RUNTIME;
    return nullptr;
  }
  PlayerCopy data(filedata, filesize);
  bool copied = data.at() != 0;
  // The settings as the player's array of pairs of its strings.
  std::vector<std::unique_ptr<PlayerCopy>> texts;
  std::vector<PlayerAddress> pairs;
  for (const openmpt_module_initial_ctl* ctl = ctls; ctl && ctl->ctl; ++ctl) {
    for (const char* text : {ctl->ctl, ctl->value ? ctl->value : ""}) {
      texts.push_back(std::make_unique<PlayerCopy>(text));
      copied = copied && texts.back()->at() != 0;
      pairs.push_back(texts.back()->at());
    }
  }
  pairs.insert(pairs.end(), {0, 0});
  PlayerCopy settings(pairs.data(), pairs.size() * sizeof(PlayerAddress));
  const PlayerAddress none = 0;
  PlayerCopy error_slot(&none, sizeof none);
  PlayerCopy message_slot(&none, sizeof none);
  if (!copied || settings.at() == 0 || error_slot.at() == 0 || message_slot.at() == 0) {
    if (error) *error = OPENMPT_ERROR_OUT_OF_MEMORY;
    return nullptr;
  }
  const PlayerAddress module_ext =
      PlayerCreate(data.at(), filesize, logfunc == openmpt_log_func_silent ? 1 : 0,
                   errfunc == openmpt_error_func_ignore ? 1 : 0, error_slot.at(), message_slot.at(),
                   settings.at());
  if (error) PlayerGet(error, error_slot.at(), sizeof *error);
  PlayerAddress message = 0;
  PlayerGet(&message, message_slot.at(), sizeof message);
  const char* text = TakeString(message);
  if (error_message) {
    *error_message = text;
  } else {
    openmpt_free_string(text);
  }
  return HandleAt<openmpt_module_ext>(module_ext);
}

void openmpt_module_ext_destroy(openmpt_module_ext* mod_ext) {
  if (mod_ext) PlayerDestroy(AddressOf(mod_ext));
}

openmpt_module* openmpt_module_ext_get_module(openmpt_module_ext* mod_ext) {
  return HandleAt<openmpt_module>(PlayerGetModule(AddressOf(mod_ext)));
}

const char* openmpt_module_get_metadata(openmpt_module* mod, const char* key) {
  if (!key) return TakeString(PlayerGetMetadata(AddressOf(mod), 0));
  PlayerCopy player_key(key);
  if (player_key.at() == 0) return nullptr;
  return TakeString(PlayerGetMetadata(AddressOf(mod), player_key.at()));
}

int openmpt_module_set_repeat_count(openmpt_module* mod, int32_t repeat_count) {
  return PlayerSetRepeatCount(AddressOf(mod), repeat_count);
}

int32_t openmpt_module_get_num_channels(openmpt_module* mod) {
  return PlayerGetNumChannels(AddressOf(mod));
}

int openmpt_module_ext_get_interface(openmpt_module_ext* mod_ext, const char* interface_id,
                                     void* interface, size_t interface_size) {
  if (!mod_ext || !interface_id || !interface ||
      std::strcmp(interface_id, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE) != 0 ||
      interface_size != sizeof(openmpt_module_ext_interface_interactive)) {
    return 0;
  }
  auto& interactive = *static_cast<openmpt_module_ext_interface_interactive*>(interface);
  interactive = {};
  interactive.set_channel_mute_status = SetChannelMuteStatus;
  return 1;
}

size_t openmpt_module_read_interleaved_stereo(openmpt_module* mod, int32_t samplerate, size_t count,
                                              int16_t* interleaved_stereo) {
  if (count == 0) return 0;
  if (count > frames_block_frames) {
    if (frames_block != 0) PlayerFree(frames_block);
    frames_block = PlayerAllocate(count * 2 * sizeof(int16_t));
    frames_block_frames = frames_block != 0 ? count : 0;
    if (frames_block == 0) return 0;
  }
  const size_t frames =
      PlayerReadInterleavedStereo(AddressOf(mod), samplerate, count, frames_block);
  PlayerGet(interleaved_stereo, frames_block, frames * 2 * sizeof(int16_t));
  return frames;
}
}
