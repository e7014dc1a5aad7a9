// The native program's run: the host and the outputs the options ask for,
// its signals and the text it leaves on the terminal, around the run
// layer's one run (run/run.h).
#include "host/cli/run.h"

#include <signal.h>

#include <cstdio>
#include <string>

#include "capture/outputs.h"
#include "host/cli/data_folder.h"
#include "host/cli/text_echo.h"
#include "host/sdl/window.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "run/run.h"

namespace {
// SIGINT and SIGTERM ask for the end (130, 143); the run ends at its next
// retrace through its one end. A second one ends the program at once.
void OnSignal(int signal_number) { RequestProgramEnd(128 + signal_number); }

void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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

// The hosts of the program, picked once by the options.
const HostModule& PickHost(const Options& options) {
  return options.headless ? HeadlessHost() : WindowHost();
}
}  // namespace

int PlayIntro(const Options& options) {
  RunSettings settings;
  settings.data_directory = options.data_directory;
  settings.have_key_script = options.have_keys;
  settings.keys = options.keys;
  settings.key_delay_ms = options.key_delay_ms;
  settings.host = &PickHost(options);
  settings.display = options.window;
  settings.hold_last_picture = !options.exit_at_end;
  // Started in this order; the first that cannot start ends the run (64).
  if (!options.record_path.empty()) {
    settings.outputs.push_back(
        MakeVideoOutput(options.record_path, options.headless && StdoutIsTerminal()));
  }
  if (!options.wav_path.empty()) settings.outputs.push_back(MakeWavOutput(options.wav_path));
  if (!options.dump_directory.empty()) {
    settings.outputs.push_back(MakeFrameDumpOutput(options.dump_directory));
  }
  settings.before_outputs = CatchSignals;
  settings.leave_behind = LeaveTextBehind;
  settings.missing_data_hint = MissingDataFilesHint;
  return Run(settings);
}
