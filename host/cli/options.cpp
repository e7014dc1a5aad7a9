// The command line: every option, its value, and the help text.
#include "host/cli/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "capture/recorder.h"
#include "cw_version.h"
#include "run/exit_codes.h"
#include "run/seek.h"

// Turns the program's arguments into an Options value and builds the help text, both from one
// table of option rows. Parsing resets the options, then walks the arguments from left to right:
// it finds the row that matches, takes a value if the row names one, and lets the row's own
// function check and store it. The helpers before the table do those checks and word their
// refusals so that they read on after the option's name. What depends on several options at once
// is checked only after the last argument. The help text walks the same table, then adds the
// scenes, the keys and the exit codes.
const char kHelpHead[] =
    "usage: copper-walruses [options]\n"
    "\n"
    "Plays the COPPER WALRUSES! intro in a window, with its music. Its four set-up\n"
    "prompts are answered with the up and down keys and Enter.\n"
    "\n";

// The last line heads the list of exit codes, which HelpText adds right after this text, so new
// words belong above it.
const char kHelpKeys[] =
    "\n"
    "In the window, Alt+Enter toggles full screen and Ctrl+F5 saves a screenshot\n"
    "into the current folder (one that cannot be written is a line on standard\n"
    "error; the run goes on and ends with 70); P pauses and goes on. Once the\n"
    "prompts are answered, Left and Right go back and on 5 seconds, Page Up and\n"
    "Page Down to the start of the previous and next scene and Home to the first\n"
    "title, each moment as the whole run shows it (not while an output is\n"
    "written). Closing the window before the end, Ctrl+C, SIGTERM or another\n"
    "signal keeps no output of the run unfinished: what it wrote is discarded and\n"
    "an earlier file stays. Without an audio output the intro plays on unheard,\n"
    "and one line on standard error says why.\n"
    "\n"
    "Exit codes:\n";

// Printed before kHelpKeys, and ends in a colon because the scene list follows it directly.
const char kHelpScenes[] =
    "\n"
    "The scenes, for --from and --to, at their seconds from the first title in a\n"
    "run answered with Enter at every prompt (another run's may differ by a\n"
    "retrace, 1/70 s; a scene's name is always its own start):\n";

// The literals join at compile time, so CW_VERSION has to be a string literal itself.
const char kVersionText[] = "copper-walruses " CW_VERSION "\n";

namespace {
// A whole number in [low, high], or false.
bool ParseNumber(const std::string& text, long low, long high, long& number) {
  char* end = nullptr;
  // strtol would skip leading blanks and accept a sign, so " 5", "+5" and "-5" are refused here.
  // The cast is needed because isdigit is undefined for negative char values.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  number = std::strtol(text.c_str(), &end, 10);
  // The end test refuses trailing text: "12x" stops at the x. A number too large for long comes
  // back from strtol as the largest long, which lies above the limits used here and is refused
  // too.
  return *end == '\0' && number >= low && number <= high;
}

// A whole number in [low, high] into the setting; false with the reason.
bool SetNumber(const std::string& value, long low, long high, int& setting, const char* reason,
               std::string& error) {
  long number = 0;
  if (!ParseNumber(value, low, high, number)) {
    error = reason;
    return false;
  }
  // The cast loses nothing, as the highest limit a row passes is 60000. A refused value leaves the
  // setting as it was.
  setting = static_cast<int>(number);
  return true;
}

// A folder's or a file's path: an empty name would quietly be the current
// folder, or write nothing.
bool SetPath(const std::string& value, const char* what, std::string& setting, std::string& error) {
  if (value.empty()) {
    // The caller's words bring their own article, so an empty --dump value ends up as "--dump
    // needs a folder, not an empty name".
    error = std::string("needs ") + what + ", not an empty name";
    return false;
  }
  setting = value;
  return true;
}

// Words wrapped at 80 columns, every line after the first indented to the
// column the first starts at.
std::string Wrapped(const std::string& words, size_t column) {
  constexpr size_t kWidth = 80;
  std::string text, line;
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(start, end - start);
    start = end + 1;
    // The 1 is the space before the word, and a line may fill column 80 exactly: at column 22 it
    // holds up to 58 characters. A longer word is not split but runs over on a line of its own,
    // since an empty line is never broken.
    if (!line.empty() && column + line.size() + 1 + word.size() > kWidth) {
      text += line + "\n" + std::string(column, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The first line comes without its indent and the last without a line end; the caller supplies
  // both.
  return text + line;
}
// --from and --to need an output, and --to a moment after --from, both
// before the end (as the table has the moments).
bool CheckClip(const Options& options, std::string& error) {
  const ClipPoint& from = options.clip_from;
  const ClipPoint& to = options.clip_to;
  if (!from.set && !to.set) return true;
  if (options.dump_directory.empty() && options.wav_path.empty() && options.record_path.empty()) {
    // With both options given and no output, the message names --from.
    error = std::string(from.set ? "--from" : "--to") +
            " limits what --dump, --wav and --record write: give one of them";
    return false;
  }
  // The start of the credits counts as the end. Comparing in retraces puts seconds and scene names
  // on one scale.
  const int64_t end = ClipPointRetraces({true, 0, Scene::kCredits});
  // A --from exactly at the credits' start still passes.
  if (from.set && ClipPointRetraces(from) > end) {
    char line[96];
    std::snprintf(line, sizeof line, "--from lies past the end of the intro (%.2f s, the credits)",
                  SecondsOfRetraces(end));
    error = line;
    return false;
  }
  // Equal moments are refused as well, since nothing would lie between them.
  if (from.set && to.set && ClipPointRetraces(to) <= ClipPointRetraces(from)) {
    error = "--to must come after --from";
    return false;
  }
  return true;
}
}  // namespace

// The order of the rows is their order in --help. The lambdas capture nothing, which lets them
// convert to the plain function pointers of OptionRow. Rows that stop after the setter get no
// extra help words and do not end the parsing.
const std::vector<OptionRow> kOptionRows = {
    {"--data", "-C", "DIR", "look up the data files in DIR (default: see below)",
     [](const std::string& value, Options& options, std::string& error) {
       return SetPath(value, "a folder", options.data_directory, error);
     }},
    {"--headless", nullptr, nullptr,
     "no window and no audio device: a virtual 70 Hz clock drives the display and the run goes "
     "as fast as the machine allows",
     [](const std::string&, Options& options, std::string&) { return options.headless = true; }},
    {"--keys", nullptr, "LIST",
     "keys to type when the intro reads the keyboard: up, down, left, right, enter, esc, space, "
     "or a letter or digit, comma-separated (e.g. enter,enter,enter,enter)",
     [](const std::string& value, Options& options, std::string& error) {
       options.have_keys = true;
       std::string why;
       if (ParseKeyList(value, options.keys, why)) return true;
       // The leading colon tells ParseOptions to join this reason to the option's name without a
       // space, giving "--keys: ..." with the key parser's own words.
       error = ": " + why;
       return false;
     }},
    {"--key-delay", nullptr, "MS",
     "how long after the intro starts reading the keyboard a scripted key is pressed (default "
     "100)",
     [](const std::string& value, Options& options, std::string& error) {
       return SetNumber(value, 0, 60'000, options.key_delay_ms,
                        "takes milliseconds from 0 to 60000", error);
     }},
    {"--dump", nullptr, "DIR", "write every displayed picture into DIR (frames.tsv + PNGs)",
     [](const std::string& value, Options& options, std::string& error) {
       return SetPath(value, "a folder", options.dump_directory, error);
     }},
    {"--wav", nullptr, "FILE", "write the sound output of the whole run as a 16-bit stereo WAV",
     [](const std::string& value, Options& options, std::string& error) {
       return SetPath(value, "a file", options.wav_path, error);
     }},
    {"--record", nullptr, "FILE",
     "write the whole run as a video with its sound, 1600x1200, a frame at each retrace the "
     "picture changes (needs ffmpeg on PATH); the extension chooses the format:",
     [](const std::string& value, Options& options, std::string& error) {
       return SetPath(value, "a file", options.record_path, error);
     },
     // The formats are the recorder's own list, as its refusal names them.
     RecordFormatsText},
    {"--from", nullptr, "T",
     "write the outputs from the moment T on: seconds from the first title picture (e.g. "
     "12.5) or a scene's name (below); their first picture and sound frame are the whole "
     "run's at T, and frames.tsv keeps the whole run's retraces and times",
     [](const std::string& value, Options& options, std::string& error) {
       // Only the value itself is judged here. How it relates to --to and to the outputs waits for
       // CheckClip, because those options may come later on the command line.
       return ParseClipPoint(value, options.clip_from, error);
     }},
    {"--to", nullptr, "T", "write the outputs up to the moment T (the same kind of value)",
     [](const std::string& value, Options& options, std::string& error) {
       return ParseClipPoint(value, options.clip_to, error);
     }},
    {"--fullscreen", nullptr, nullptr, "start the window in full screen (Alt+Enter toggles)",
     [](const std::string&, Options& options, std::string&) {
       // The assignment's own value, true, doubles as the report of success; the other switches do
       // the same.
       return options.window.fullscreen = true;
     }},
    {"--scale", nullptr, "N", "window size N x (320x240), default 3",
     [](const std::string& value, Options& options, std::string& error) {
       return SetNumber(value, 1, 16, options.window.scale, "takes a number from 1 to 16", error);
     }},
    {"--vsync", nullptr, "on|off",
     "on (the default, where the renderer can): each display refresh shows the newest retrace "
     "due at it; off: each retrace is presented at its start, for displays that follow the "
     "picture's rate (variable refresh)",
     [](const std::string& value, Options& options, std::string& error) {
       // Anything else is refused before the comparison below, which would otherwise read "ON" or
       // "yes" as off.
       if (value != "on" && value != "off") {
         error = "takes on or off";
         return false;
       }
       options.window.vsync = value == "on";
       return true;
     }},
    {"--refresh", nullptr, "HZ",
     "in full screen, switch the display to a mode of HZ (70 shows every retrace once) where it "
     "offers one",
     [](const std::string& value, Options& options, std::string& error) {
       return SetNumber(value, 1, 500, options.window.refresh_hz,
                        "takes a refresh rate in Hz from 1 to 500", error);
     }},
    {"--exit", nullptr, nullptr, "close the window when the program ends",
     [](const std::string&, Options& options, std::string&) { return options.exit_at_end = true; }},
    {"--help", "-h", nullptr, "this text",
     [](const std::string&, Options& options, std::string&) { return options.show_help = true; },
     nullptr, true},
    {"--version", nullptr, nullptr, "the version",
     [](const std::string&, Options& options, std::string&) { return options.show_version = true; },
     nullptr, true},
};

// The fixed texts and the generated lists alternate, and two of the texts end in the heading of
// the list after them, so the order of the appends matters.
std::string HelpText() {
  std::string text = kHelpHead;
  // Each option's words after the names' column.
  constexpr size_t kOptionColumn = 22;
  for (const OptionRow& row : kOptionRows) {
    const std::string value = row.value ? std::string(" ") + row.value : "";
    std::string names = "  ";
    // The value is shown after both spellings, as in "-C DIR, --data DIR".
    if (row.other_name) names += row.other_name + value + ", ";
    names += row.name + value;
    std::string words = row.help;
    // Called only when the help is built.
    if (row.more_help) words += " " + row.more_help();
    // At least two spaces must separate names and words, or the words start on the next line. "
    // -C DIR, --data DIR" is 20 characters long, so it just fits with two spaces before column 22.
    names += names.size() + 2 > kOptionColumn ? "\n" + std::string(kOptionColumn, ' ')
                                              : std::string(kOptionColumn - names.size(), ' ');
    text += names + Wrapped(words, kOptionColumn) + "\n";
  }
  text += kHelpScenes;
  std::string scenes;
  for (int i = 0; i < kTimelineSceneCount; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, " %.2f", SecondsOfRetraces(kTimelineScenes[i].retraces));
    scenes += std::string(i ? ", " : "") + kTimelineScenes[i].name + time;
  }
  // The two spaces put in front match the column of 2 that Wrapped indents the later lines by.
  text += "  " + Wrapped(scenes, 2) + "\n";
  text += kHelpKeys;
  // Each exit code's meaning after the codes' column.
  constexpr size_t kIndent = 12;
  for (const ExitCodeMeaning& entry : kExitCodes) {
    std::string line = "  " + std::string(entry.codes);
    // Codes too wide for their column stand on a line of their own.
    line = line.size() < kIndent ? line + std::string(kIndent - line.size(), ' ')
                                 : line + "\n" + std::string(kIndent, ' ');
    text += line + Wrapped(entry.meaning, kIndent) + "\n";
  }
  return text;
}

// Starting from fresh defaults means nothing carries over from an earlier call. After a failure
// the options may be partly filled, so the caller should use them only when this returns true.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const OptionRow* row = nullptr;
    for (const OptionRow& candidate : kOptionRows) {
      // Names must match whole, so "--scale=2" is an unknown option; the value has to be the next
      // argument.
      if (arg == candidate.name || (candidate.other_name && arg == candidate.other_name)) {
        row = &candidate;
      }
    }
    if (!row) {
      error = "unknown option " + arg;
      return false;
    }
    std::string value;
    if (row->value) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      // A value that looks like an option is one: "--data --headless" lacks
      // its folder.
      if (args[i + 1].compare(0, 2, "--") == 0) {
        error = arg + " needs a value, not the option " + args[i + 1];
        return false;
      }
      // Stepping the index here keeps the value from being read as the next option.
      value = args[++i];
    }
    std::string why;
    if (!row->set(value, options, why)) {
      // A reason that is a sentence of its own follows a colon.
      error = arg + (why.compare(0, 1, ":") == 0 ? "" : " ") + why;
      return false;
    }
    // Returning here also skips CheckClip, so "--from 5 --help" succeeds without an output. A bad
    // option before --help still fails, as it is met first.
    if (row->last) return true;
  }
  // This has to wait for the whole line, since "--from 5 --wav a.wav" names its output after the
  // limit.
  return CheckClip(options, error);
}
