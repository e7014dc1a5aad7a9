// How a host (a window, a web page, the headless run) plugs into the
// machine, and the short list of what the machine offers it.
#pragma once
#include <cstdint>

// The host's side. Every member may be left empty: a machine with no host
// installed is the headless one, on a virtual clock that jumps to the end
// of every wait, with no keyboard, no display and a sound device that is
// mixed in step with that clock.
struct Host {
  // The real clock: nanoseconds since the program started, and a sleep
  // that keeps the host alive (its events pumped) until the given time.
  int64_t (*now_ns)() = nullptr;
  void (*sleep_until)(int64_t ns) = nullptr;
  // Called whenever the intro looks at the keyboard: posts the keys that
  // came meanwhile (PostKeyPress).
  void (*pump_keys)() = nullptr;
  // Called at every retrace the clock passes, with the clock at its start,
  // before the capture hooks: shows TakePicture's picture to the viewer.
  void (*present)(int64_t retrace) = nullptr;
  // The audio device. It pulls the stream on its own thread through
  // MixSoundFrames from a successful open until close returns. Without
  // one, or when open fails (the host says why), the stream follows the
  // clock sample for sample.
  bool (*open_sound)() = nullptr;
  void (*close_sound)() = nullptr;
  // Called before a data file opens: a host whose data set arrives after
  // the start (the web page loads it while the prompts wait for keys) waits
  // there until it is in, its clock standing still meanwhile.
  void (*await_data)() = nullptr;
};

// Puts the host in place before the intro starts; Host{} is headless.
void InstallHost(const Host& host);
const Host& InstalledHost();

// The machine's side, each declared in its own header:
//   TakePicture (platform/picture.h): what the display shows now, with the
//     cursor; RenderPictureArgb / RenderViewRgb turn it into colours.
//   PostKeyPress (platform/keyboard.h): a key pressed on the host.
//   MixSoundFrames (platform/sound_stream.h): the next frames of the sound
//     stream, for a device that pulls; AddSoundTap: a copy of every frame.
//   AddRetraceHook (platform/clock.h): capture's view of every retrace.
//   EndProgram (platform/runtime.h): the viewer closed the host.
