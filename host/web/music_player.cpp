// The page's music player: libopenmpt as a wasm module of its own, with its
// own memory, which the page loads after the program, while the prompts wait
// for keys. The program's calls of libopenmpt reach it through
// host/web/openmpt_calls.cpp. It exports libopenmpt's C calls as they are,
// and beside them the two whose arguments cannot cross from the program's
// memory as they are: the module's creation (the log and the error handling
// chosen by flag, not by a function of the other module) and the channel
// muting of the interactive interface (a table of functions of this module).
#include <emscripten.h>
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

extern "C" {
// quiet: no log at all, else libopenmpt's own; ignore_errors: no error is
// logged or stored, else libopenmpt's own handling.
EMSCRIPTEN_KEEPALIVE openmpt_module_ext* CwPlayerCreate(const void* data, size_t size, int quiet,
                                                        int ignore_errors, int* error,
                                                        const char** error_message,
                                                        const openmpt_module_initial_ctl* ctls) {
  return openmpt_module_ext_create_from_memory(
      data, size, quiet ? openmpt_log_func_silent : openmpt_log_func_default, nullptr,
      ignore_errors ? openmpt_error_func_ignore : openmpt_error_func_default, nullptr, error,
      error_message, ctls);
}

// The channel muted or heard; 0 where the module has no interactive
// interface or the channel is not one of its.
EMSCRIPTEN_KEEPALIVE int CwPlayerSetChannelMuteStatus(openmpt_module_ext* module_ext,
                                                      int32_t channel, int mute) {
  openmpt_module_ext_interface_interactive interactive{};
  if (!openmpt_module_ext_get_interface(module_ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE,
                                        &interactive, sizeof interactive)) {
    return 0;
  }
  return interactive.set_channel_mute_status(module_ext, channel, mute);
}
}
