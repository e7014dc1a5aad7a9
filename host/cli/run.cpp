// One run: the machine as a DOS prompt leaves it, the host (window or
// headless), the outputs, the intro, and the end of the run in one place.
#include "host/cli/run.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "capture/frame_dump.h"
#include "capture/output_file.h"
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
constexpr int kExitOutputFailed = 70;
// A recording holds the last picture (the credits) this long.
constexpr int64_t kRecordingTailNs = 5'000'000'000;
// How long a recorded run answered with Enter at every prompt takes, for the
// progress line of a recording.
constexpr int64_t kExpectedRunMs = 37'000;

// SIGINT and SIGTERM ask for the end (130, 143); the run ends at its next
// wait through the normal exit path. A second one ends the program at once.
void OnSignal(int signal_number) { RequestProgramEnd(128 + signal_number); }

void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// At every retrace: an end asked for, or an output that failed, ends the
// run.
void EndWhenAsked(int64_t) {
  if (const int code = RequestedProgramEnd()) EndProgram(code);
  if (OutputFailed()) EndProgram(kExitOutputFailed);
}

// Whether the run was cut short, so that its outputs are not whole.
bool CutShort() { return RequestedProgramEnd() != 0 || OutputFailed(); }

void DiscardOutputs() {
  FinishRecording(false);
  DiscardWavOutput();
  DiscardFrameDump();
}

// Everything the command line asks for that can be checked before the
// intro starts, then the host and the outputs; false with the exit code
// when one cannot be had.
bool StartRun(const Options& options, int& exit_code) {
  exit_code = kExitUsage;
  // The machine as a DOS prompt leaves it after CLS.
  ResetVga();
  if (!options.data_directory.empty()) {
    std::error_code error;
    if (!std::filesystem::is_directory(options.data_directory, error)) {
      std::fprintf(stderr, "copper-walruses: the data folder %s %s\n",
                   options.data_directory.c_str(),
                   std::filesystem::exists(options.data_directory, error) ? "is not a folder"
                                                                          : "does not exist");
      return false;
    }
  }
  SetDataDirectory(options.data_directory);
  if (!options.record_path.empty() && FindFfmpeg().empty()) {
    std::fprintf(stderr,
                 "copper-walruses: --record needs the ffmpeg program, which is not on PATH "
                 "(install it with: sudo apt-get install ffmpeg)\n");
    return false;
  }
  CatchSignals();
  AddRetraceHook(EndWhenAsked);
  std::string error;
  if (!options.record_path.empty()) {
    if (!StartRecording(options.record_path, error)) {
      std::fprintf(stderr, "copper-walruses: %s\n", error.c_str());
      if (const int code = RequestedProgramEnd()) exit_code = code;
      return false;
    }
    SetRecordingProgress(options.headless && StdoutIsTerminal(), kExpectedRunMs);
  }
  if (!options.wav_path.empty() && !StartWavOutput(options.wav_path, error)) {
    std::fprintf(stderr, "copper-walruses: %s\n", error.c_str());
    DiscardOutputs();
    return false;
  }
  if (!options.dump_directory.empty() && !StartFrameDump(options.dump_directory, error)) {
    std::fprintf(stderr, "copper-walruses: %s\n", error.c_str());
    DiscardOutputs();
    return false;
  }
  if (!options.headless && !OpenWindow(options.window, error)) {
    std::fprintf(stderr,
                 "copper-walruses: no display could be opened (%s); use --headless to run "
                 "without a window\n",
                 error.c_str());
    DiscardOutputs();
    exit_code = kExitNoDisplay;
    return false;
  }
  // Headless, a key wait with no script left ends the run; in a window the
  // keyboard takes over when the script is used up.
  if (options.headless || options.have_keys) {
    SetKeyScript(options.keys, options.headless, options.key_delay_ms);
  }
  exit_code = 0;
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

// The intro's own message stands as it is; this line says where the files
// were looked for.
void ReportMissingDataFiles(const Options& options) {
  const std::vector<std::string> missing = DataFilesNotFound();
  if (missing.empty()) return;
  std::error_code error;
  std::filesystem::path folder =
      std::filesystem::absolute(options.data_directory.empty() ? "." : options.data_directory,
                                error)
          .lexically_normal();
  if (folder.filename().empty() && folder.has_parent_path()) folder = folder.parent_path();
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
  std::fprintf(stderr,
               "copper-walruses: data file%s %s not found in %s (give the folder that holds them "
               "with --data DIR; from the source tree: --data build/data)\n",
               missing.size() > 1 ? "s" : "", names.c_str(), folder.string().c_str());
}

// The end of the run, whatever ended the intro, step by step.
int FinishRun(const Options& options, int exit_code) {
  // The intro's exit handlers: the sound driver is released.
  try {
    RunExitHandlers();
  } catch (const ProgramEnd&) {
  }
  // The last picture, which no retrace follows, into the dump, and its
  // index into place; a run cut short leaves no dump.
  if (CutShort()) {
    DiscardFrameDump();
  } else {
    FinishFrameDump();
  }
  // A video keeps the last picture up for a moment, as the screen did
  // (unless the window is closed meanwhile).
  if (Recording() && !CutShort()) {
    try {
      LetClockRunTo(ClockNowNs() + kRecordingTailNs);
    } catch (const ProgramEnd&) {
    }
  }
  // The sound up to the last moment, then the files made of it.
  FinishSoundStream(ClockNowNs());
  if (CutShort()) {
    DiscardWavOutput();
  } else {
    FinishWavOutput();
  }
  const bool video = Recording() && FinishRecording(!CutShort());
  // What a DOS prompt would show, then where the video went, or what went
  // wrong on the host's side.
  LeaveTextBehind();
  if (video) std::printf("video: %s\n", options.record_path.c_str());
  if (const int code = RequestedProgramEnd()) {
    std::fprintf(stderr, "copper-walruses: stopped by %s; nothing unfinished was kept\n",
                 code == 128 + SIGINT ? "SIGINT (Ctrl+C)" : "SIGTERM");
  }
  if (OutputFailed()) std::fprintf(stderr, "copper-walruses: %s\n", OutputFailure().c_str());
  ReportMissingDataFiles(options);
  // The window holds the last picture until a key, its close or a signal.
  if (!options.headless) {
    if (!options.exit_at_end) HoldLastPicture();
    CloseWindow();
  }
  if (const int code = RequestedProgramEnd()) return code;
  if (OutputFailed() || (!options.headless && ScreenshotFailed())) return kExitOutputFailed;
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
