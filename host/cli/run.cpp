// The native program's run: the host and the outputs the options ask for,
// its signals, its own words for the run's lines and the text it leaves on
// the terminal, around the run layer's one run (run/run.h).
#include "host/cli/run.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "capture/frame_dump.h"
#include "capture/recorder.h"
#include "capture/wav_file.h"
#include "host/cli/data_folder.h"
#include "host/cli/text_echo.h"
#include "host/sdl/window.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "run/clip.h"
#include "run/run.h"

namespace {
// The signals that end a program by default, other than those of its own
// faults. Each asks for the end (128 + its number, as a shell reports a
// program it ended); the run ends at its next retrace or wait through its
// one end. A second one ends the program at once.
struct CaughtSignal {
  int number;
  const char* name;
};
constexpr CaughtSignal kEndingSignals[] = {
    {SIGHUP, "SIGHUP"},
    {SIGINT, "SIGINT (Ctrl+C)"},
    {SIGQUIT, "SIGQUIT (Ctrl+\\)"},
    {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"},
    {SIGALRM, "SIGALRM"},
    {SIGTERM, "SIGTERM"},
    {SIGSTKFLT, "SIGSTKFLT"},
    {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},
    {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},
    {SIGIO, "SIGIO"},
    {SIGPWR, "SIGPWR"},
};

volatile sig_atomic_t signal_taken = 0;

void OnSignal(int signal_number, siginfo_t* info, void*) {
  // The program's own write into a pipe that no one reads any more, or
  // past the file size limit: the write fails, and its output with it.
  if ((signal_number == SIGPIPE || signal_number == SIGXFSZ) && info && info->si_code == SI_USER &&
      info->si_pid == getpid()) {
    return;
  }
  if (signal_taken) {
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  signal_taken = 1;
  for (const CaughtSignal& caught : kEndingSignals) {
    if (caught.number == signal_number) RequestProgramEnd(128 + signal_number, caught.name);
  }
}

// A signal ignored when the program starts (nohup's SIGHUP, a background
// job's SIGINT) stays ignored.
void CatchSignals() {
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  for (const CaughtSignal& caught : kEndingSignals) {
    struct sigaction before {};
    if (sigaction(caught.number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(caught.number, &action, nullptr);
  }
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

std::string KeysOption(const std::string& key_list) { return "--keys " + key_list; }

std::string WithoutDisplay(const std::string& keys) {
  return "use --headless " + keys + " to run without a window";
}

// The hosts of the program: the first whose option is given, the window
// when none is.
struct HostChoice {
  bool Options::*chosen_by;
  const HostModule& (*host)();
};
constexpr HostChoice kHosts[] = {
    {&Options::headless, HeadlessHost},
    {nullptr, WindowHost},
};

const HostModule& PickHost(const Options& options) {
  for (const HostChoice& choice : kHosts) {
    if (!choice.chosen_by || options.*choice.chosen_by) return choice.host();
  }
  return HeadlessHost();
}

// The outputs the options ask for, in the order they start (and the
// reverse of the order they finish in).
struct OutputChoice {
  std::string Options::*path;
  std::unique_ptr<Output> (*make)(const std::string& path, const Options& options);
};
const OutputChoice kOutputs[] = {
    {&Options::record_path,
     [](const std::string& path, const Options& options) {
       return MakeVideoOutput(path, options.headless && StdoutIsTerminal());
     }},
    {&Options::wav_path,
     [](const std::string& path, const Options&) { return MakeWavOutput(path); }},
    {&Options::dump_directory,
     [](const std::string& path, const Options&) { return MakeFrameDumpOutput(path); }},
};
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
  // The first that cannot start ends the run (64); --from and --to limit
  // what each writes.
  const bool clipped = options.clip_from.set || options.clip_to.set;
  for (const OutputChoice& output : kOutputs) {
    const std::string& path = options.*output.path;
    if (path.empty()) continue;
    std::unique_ptr<Output> made = output.make(path, options);
    if (clipped) made = MakeClipOutput(std::move(made), options.clip_from, options.clip_to);
    settings.outputs.push_back(std::move(made));
  }
  settings.before_outputs = CatchSignals;
  settings.leave_behind = LeaveTextBehind;
  settings.missing_data_hint = MissingDataFilesHint;
  settings.keys_words = KeysOption;
  settings.no_display_hint = WithoutDisplay;
  return Run(settings);
}
