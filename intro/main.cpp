// The host around the intro: options, the back-end, the dump, and the end of
// the program (exit handlers, the last picture, the text left behind).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "geometry/transform.h"
#include "intro/intro.h"
#include "platform/audio_out.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/frame_dump.h"
#include "platform/keyboard.h"
#include "platform/recorder.h"
#include "platform/runtime.h"
#include "platform/text_echo.h"
#include "platform/vga.h"
#include "platform/window.h"

namespace {
// Turns the command line into one run of the intro and an exit code. ParseOptions fills an Options
// record, and main sets up the window, key script, dump, WAV and recording from it before RunIntro
// starts. Set-up failures return from main at once, while an end of the program inside the run
// arrives as a ProgramEnd exception. The teardown order matters: exit handlers, dump, recording
// tail, sound, video, terminal text, window.
constexpr int kExitUsage = 64;
constexpr int kExitNoDisplay = 69;
constexpr int kExitNoRecording = 70;
constexpr int64_t kRecordingTailNs = 2'000'000'000;
// How long a recorded run answered with Enter at every prompt takes, for the
// progress line of a recording.
constexpr int64_t kExpectedRunMs = 37'000;

// The exit codes 64, 69 and 70 and the scale option are spelled out here as plain text, so a
// change to the constants or the parser has to be repeated here.
const char kHelp[] =
    "usage: copper-walruses [options]\n"
    "\n"
    "Plays the COPPER WALRUSES! intro in a window, with its music.\n"
    "\n"
    "  -C DIR, --data DIR  look up the data files in DIR (default: the current folder)\n"
    "  --headless          no window and no audio device: a virtual 70 Hz clock drives\n"
    "                      the display and the run goes as fast as the machine allows\n"
    "  --keys LIST         keys to type when the intro reads the keyboard: up, down,\n"
    "                      left, right, enter, esc, space, or a letter or digit,\n"
    "                      comma-separated (e.g. enter,enter,enter,enter)\n"
    "  --dump DIR          write every displayed picture into DIR (frames.tsv + PNGs)\n"
    "  --wav FILE          write the sound output of the whole run as a 16-bit stereo WAV\n"
    "  --record FILE       write the whole run as a video with its sound (MP4, H.264 and\n"
    "                      AAC, 1600x1200 at 70 frames a second; needs ffmpeg on PATH)\n"
    "  --fullscreen        start the window in full screen (Alt+Enter toggles)\n"
    "  --scale N           window size N x (320x240), default 3\n"
    "  --exit              close the window when the program ends\n"
    "  --help, --version   this text; the version\n"
    "\n"
    "Exit codes: 0 normal end, 1 point store overflow, a run-time error number,\n"
    "64 bad command line, 65 scripted keys ran out, 69 no display, 70 the video\n"
    "could not be written.\n";

// The defaults describe a run without arguments. An empty path or directory means that output was
// not asked for.
struct Options {
  std::string data_directory;
  bool headless = false;
  // Tells an absent --keys from one with an empty list: in a window the script is installed only
  // when the option was given.
  bool have_keys = false;
  std::vector<KeyPress> keys;
  std::string dump_directory;
  std::string wav_path;
  std::string record_path;
  WindowOptions window;
  bool exit_at_end = false;
};

[[noreturn]] void Usage(const std::string& message) {
  std::fprintf(stderr, "copper-walruses: %s (see --help)\n", message.c_str());
  std::exit(kExitUsage);
}

// Reads left to right, and a repeated path or scale replaces the earlier one. The first bad
// argument ends the program, and so does --help or --version, leaving later arguments unread.
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument by advancing the loop's own index, so the loop does not see it as an
    // option. With "--scale 2" at index 1, the value is read at 2 and the loop goes on at 3. The
    // argument is taken as it is, even when it starts with a dash.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-C" || arg == "--data") {
      options.data_directory = value();
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--keys") {
      options.have_keys = true;
      const std::string list = value();
      if (!ParseKeyList(list, options.keys)) Usage("unknown key in --keys " + list);
    } else if (arg == "--dump") {
      options.dump_directory = value();
    } else if (arg == "--wav") {
      options.wav_path = value();
    } else if (arg == "--record") {
      options.record_path = value();
    } else if (arg == "--fullscreen") {
      options.window.fullscreen = true;
    } else if (arg == "--scale") {
      const std::string text = value();
      char* end = nullptr;
      const long scale = std::strtol(text.c_str(), &end, 10);
      // The end pointer catches trailing text such as "3x". An empty value converts to 0 and fails
      // the lower bound, and an overflowing one is clamped by strtol and fails a bound too.
      if (*end != '\0' || scale < 1 || scale > 16) Usage("--scale takes a number from 1 to 16");
      options.window.scale = static_cast<int>(scale);
    } else if (arg == "--exit") {
      options.exit_at_end = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::puts("copper-walruses 1.0.0");
      std::exit(0);
    } else {
      Usage("unknown option " + arg);
    }
  }
  return options;
}

// What the screen shows when the program ends stays on the terminal.
void LeaveTextBehind() {
  std::string text;
  // Text mode is read from the screen cells. Graphics mode has no such cells, so the transcript
  // kept for it is converted instead.
  if (CurrentDisplayMode() == DisplayMode::kText) {
    text = TextScreenAsText(TextScreen, StdoutIsTerminal());
  } else {
    text = Cp437ToUtf8(GraphicsModeTranscript());
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  // The machine as a DOS prompt leaves it after CLS.
  ResetVga();
  SetDataDirectory(options.data_directory);
  // Checked before the window opens, so this return has nothing to close.
  if (!options.record_path.empty() && FindFfmpeg().empty()) {
    std::fprintf(stderr,
                 "copper-walruses: --record needs the ffmpeg program, which is not on PATH "
                 "(install it with: sudo apt-get install ffmpeg)\n");
    return kExitUsage;
  }

  if (!options.headless) {
    std::string error;
    if (!OpenWindow(options.window, error)) {
      std::fprintf(stderr,
                   "copper-walruses: no display could be opened (%s); use --headless to run "
                   "without a window\n",
                   error.c_str());
      return kExitNoDisplay;
    }
  }
  // Headless, a key wait with no script left ends the run; in a window the
  // keyboard takes over when the script is used up.
  if (options.headless || options.have_keys) SetKeyScript(options.keys, options.headless);
  if (!options.dump_directory.empty() && !StartFrameDump(options.dump_directory)) {
    std::fprintf(stderr, "copper-walruses: cannot write the frame dump into %s\n",
                 options.dump_directory.c_str());
    return kExitUsage;
  }

  // StartWavOutput looks at the active back-end to decide whether to follow the clock, so the
  // back-end has to be settled by now.
  if (!options.wav_path.empty() && !StartWavOutput(options.wav_path)) {
    std::fprintf(stderr, "copper-walruses: cannot write %s\n", options.wav_path.c_str());
    return kExitUsage;
  }
  if (!options.record_path.empty()) {
    std::string error;
    if (!StartRecording(options.record_path, error)) {
      std::fprintf(stderr, "copper-walruses: cannot record: %s\n", error.c_str());
      return kExitUsage;
    }
    SetRecordingProgress(options.headless && StdoutIsTerminal(), kExpectedRunMs);
  }

  InitTextConsole();
  InitTrigTables();
  int exit_code = 0;
  try {
    RunIntro();
  } catch (const ProgramEnd& end) {
    // Keeps the code the run ended with, and the teardown below still takes place.
    exit_code = end.exit_code;
  }
  try {
    // An exit handler may end the program itself. That is swallowed here, so the exit code of the
    // run stands.
    RunExitHandlers();
  } catch (const ProgramEnd&) {
  }
  FinishFrameDump();
  // A video keeps the last picture up for a moment, as the screen did
  // (unless the window is closed meanwhile).
  if (Recording()) {
    try {
      // Running the clock on shows about 140 more retraces of the unchanged picture in these two
      // seconds.
      LetClockRunTo(ClockNowNs() + kRecordingTailNs);
    } catch (const ProgramEnd&) {
    }
  }
  // The clock is read again after the tail, so the sound covers it as well. This has to come
  // before FinishRecording, because the last frames still go out through the sound tap.
  FinishSoundOutput(ClockNowNs());
  // Read before FinishRecording ends the recording, for the message further down.
  const bool recorded = Recording();
  std::string record_error;
  const bool record_ok = FinishRecording(record_error);
  LeaveTextBehind();
  if (recorded && record_ok) std::printf("video: %s\n", options.record_path.c_str());
  if (!record_ok) {
    std::fprintf(stderr, "copper-walruses: %s\n", record_error.c_str());
    // A failed video sets the exit code only when the run itself ended with 0. A run that ended
    // with 1 still returns 1, with the message printed.
    if (exit_code == 0) exit_code = kExitNoRecording;
  }
  if (!options.headless) {
    // The text is already on the terminal while the last picture is held. With --exit the window
    // closes at once.
    if (!options.exit_at_end) HoldLastPicture();
    CloseWindow();
  }
  return exit_code;
}
