// One run: the machine as a DOS prompt leaves it, the host (window or
// headless), the outputs, the intro, and the end of the run in one place.
#include "host/cli/run.h"

#include <cstdio>
#include <string>

#include "capture/frame_dump.h"
#include "capture/recorder.h"
#include "capture/wav_file.h"
#include "geometry/transform.h"
#include "host/cli/text_echo.h"
#include "host/sdl/window.h"
#include "intro/intro.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/sound_stream.h"
#include "platform/vga.h"

namespace {
constexpr int kExitUsage = 64;
constexpr int kExitNoDisplay = 69;
constexpr int kExitNoRecording = 70;
constexpr int64_t kRecordingTailNs = 2'000'000'000;
// How long a recorded run answered with Enter at every prompt takes, for the
// progress line of a recording.
constexpr int64_t kExpectedRunMs = 37'000;

// The host and the outputs; false (with the exit code) when one cannot be
// had, before the intro starts.
bool StartRun(const Options& options, int& exit_code) {
  // The machine as a DOS prompt leaves it after CLS.
  ResetVga();
  SetDataDirectory(options.data_directory);
  if (!options.record_path.empty() && FindFfmpeg().empty()) {
    std::fprintf(stderr,
                 "copper-walruses: --record needs the ffmpeg program, which is not on PATH "
                 "(install it with: sudo apt-get install ffmpeg)\n");
    exit_code = kExitUsage;
    return false;
  }
  if (!options.headless) {
    std::string error;
    if (!OpenWindow(options.window, error)) {
      std::fprintf(stderr,
                   "copper-walruses: no display could be opened (%s); use --headless to run "
                   "without a window\n",
                   error.c_str());
      exit_code = kExitNoDisplay;
      return false;
    }
  }
  // Headless, a key wait with no script left ends the run; in a window the
  // keyboard takes over when the script is used up.
  if (options.headless || options.have_keys) {
    SetKeyScript(options.keys, options.headless, options.key_delay_ms);
  }
  if (!options.dump_directory.empty() && !StartFrameDump(options.dump_directory)) {
    std::fprintf(stderr, "copper-walruses: cannot write the frame dump into %s\n",
                 options.dump_directory.c_str());
    exit_code = kExitUsage;
    return false;
  }
  if (!options.wav_path.empty() && !StartWavOutput(options.wav_path)) {
    std::fprintf(stderr, "copper-walruses: cannot write %s\n", options.wav_path.c_str());
    exit_code = kExitUsage;
    return false;
  }
  if (!options.record_path.empty()) {
    std::string error;
    if (!StartRecording(options.record_path, error)) {
      std::fprintf(stderr, "copper-walruses: cannot record: %s\n", error.c_str());
      exit_code = kExitUsage;
      return false;
    }
    SetRecordingProgress(options.headless && StdoutIsTerminal(), kExpectedRunMs);
  }
  return true;
}

// What the screen shows when the program ends stays on the terminal.
void LeaveTextBehind() {
  std::string text;
  if (CurrentDisplayMode() == DisplayMode::kText) {
    text = TextScreenAsText(TextScreen, StdoutIsTerminal());
  } else {
    text = Cp437ToUtf8(GraphicsModeTranscript());
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The end of the run, whatever ended the intro, step by step.
int FinishRun(const Options& options, int exit_code) {
  // The intro's exit handlers: the sound driver is released.
  try {
    RunExitHandlers();
  } catch (const ProgramEnd&) {
  }
  // The last picture, which no retrace follows, into the dump.
  FinishFrameDump();
  // A video keeps the last picture up for a moment, as the screen did
  // (unless the window is closed meanwhile).
  if (Recording()) {
    try {
      LetClockRunTo(ClockNowNs() + kRecordingTailNs);
    } catch (const ProgramEnd&) {
    }
  }
  // The sound up to the last moment, then the files made of it.
  FinishSoundStream(ClockNowNs());
  FinishWavOutput();
  const bool recorded = Recording();
  std::string record_error;
  const bool record_ok = FinishRecording(record_error);
  // What a DOS prompt would show, then where the video went.
  LeaveTextBehind();
  if (recorded && record_ok) std::printf("video: %s\n", options.record_path.c_str());
  if (!record_ok) {
    std::fprintf(stderr, "copper-walruses: %s\n", record_error.c_str());
    if (exit_code == 0) exit_code = kExitNoRecording;
  }
  // The window holds the last picture until a key or its close.
  if (!options.headless) {
    if (!options.exit_at_end) HoldLastPicture();
    CloseWindow();
  }
  return exit_code;
}
}  // namespace

int PlayIntro(const Options& options) {
  int exit_code = 0;
  if (!StartRun(options, exit_code)) return exit_code;
  InitTextConsole();
  InitTrigTables();
  try {
    RunIntro();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  return FinishRun(options, exit_code);
}
