// The command line: every option, its value, and the help text.
#include "host/cli/options.h"

#include <cctype>
#include <cstdlib>

#include "capture/recorder.h"
#include "cw_version.h"
#include "run/exit_codes.h"

// Turns the command line into an Options value and builds the text that --help prints.
// ParseOptions walks the arguments once from left to right, stores each setting as it is met, and
// stops at the first mistake with a message in error. HelpText fills the fixed text below with the
// recorder's formats and the exit code table, so those two parts follow their own sources. Wrapped
// lays out both inserted parts in columns.
const char kHelpHead[] =
    "usage: copper-walruses [options]\n"
    "\n"
    "Plays the COPPER WALRUSES! intro in a window, with its music. Its four set-up\n"
    "prompts are answered with the up and down keys and Enter.\n"
    "\n"
    "  -C DIR, --data DIR  look up the data files in DIR (default: see below)\n"
    "  --headless          no window and no audio device: a virtual 70 Hz clock drives\n"
    "                      the display and the run goes as fast as the machine allows\n"
    "  --keys LIST         keys to type when the intro reads the keyboard: up, down,\n"
    "                      left, right, enter, esc, space, or a letter or digit,\n"
    "                      comma-separated (e.g. enter,enter,enter,enter)\n"
    "  --key-delay MS      how long after the intro starts reading the keyboard a\n"
    "                      scripted key is pressed (default 100)\n"
    "  --dump DIR          write every displayed picture into DIR (frames.tsv + PNGs)\n"
    "  --wav FILE          write the sound output of the whole run as a 16-bit stereo WAV\n"
    "  --record FILE       @RECORD@\n"
    "  --fullscreen        start the window in full screen (Alt+Enter toggles)\n"
    "  --scale N           window size N x (320x240), default 3\n"
    "  --vsync on|off      on (the default, where the renderer can): each display\n"
    "                      refresh shows the newest retrace due at it; off: each\n"
    "                      retrace is presented at its start, for displays that\n"
    "                      follow the picture's rate (variable refresh)\n"
    "  --refresh HZ        in full screen, switch the display to a mode of HZ (70\n"
    "                      shows every retrace once) where it offers one\n"
    "  --exit              close the window when the program ends\n"
    "  --help, --version   this text; the version\n"
    "\n"
    "In the window, Alt+Enter toggles full screen and Ctrl+F5 saves a screenshot\n"
    "into the current folder (one that cannot be written is a line on standard\n"
    "error; the run goes on and ends with 70). Closing the window before the end,\n"
    "Ctrl+C or SIGTERM keeps no output of the run unfinished: what it wrote is\n"
    "discarded and an earlier file stays.\n"
    "\n"
    "Exit codes:\n";

// The pieces are joined at compile time, so CW_VERSION has to be a string literal.
const char kVersionText[] = "copper-walruses " CW_VERSION "\n";

namespace {
// A whole number in [low, high], or false.
bool ParseNumber(const std::string& text, long low, long high, long& number) {
  char* end = nullptr;
  // strtol by itself would accept leading blanks and a sign; asking for a digit first refuses "
  // 5", "+5" and "-5". It also leaves number untouched for such text.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  number = std::strtol(text.c_str(), &end, 10);
  // The end pointer must have reached the terminator, so "12x" is refused. A number too large for
  // long comes back as LONG_MAX, which the range test refuses as long as high is smaller. After a
  // range failure number still holds the value read, so callers use it only on true.
  return *end == '\0' && number >= low && number <= high;
}

// Words wrapped at 80 columns, every line after the first indented to the
// column the first starts at.
std::string Wrapped(const std::string& words, size_t column) {
  // The caller has already filled the first line up to column, so that width is counted but not
  // written here. With column 22, a line has room for 58 characters of words.
  constexpr size_t kWidth = 80;
  std::string text, line;
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(start, end - start);
    start = end + 1;
    // The extra 1 is the space before the word. A word is never broken: one longer than the room
    // left stands on a line by itself and runs past the edge, and the empty-line test keeps a
    // blank line from being put before it.
    if (!line.empty() && column + line.size() + 1 + word.size() > kWidth) {
      text += line + "\n" + std::string(column, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return text + line;
}
}  // namespace

std::string HelpText() {
  std::string text = kHelpHead;
  // The formats are the recorder's own list, as its refusal names them.
  const std::string record = Wrapped(
      "write the whole run as a video with its sound, 1600x1200, a frame at each retrace the "
      "picture changes (needs ffmpeg on PATH); the extension chooses the format: " +
          RecordFormatsText(),
      22);
  // The 8 is the length of the marker. The marker has to stay in kHelpHead: without it find
  // returns npos and replace throws. The 22 above is the column where the marker stands, so a
  // change to that layout has to change both.
  text.replace(text.find("@RECORD@"), 8, record);
  // Each exit code's meaning after the codes' column.
  constexpr size_t kIndent = 12;
  for (const ExitCodeMeaning& entry : kExitCodes) {
    std::string line = "  " + std::string(entry.codes);
    // Pads the codes to the column of the meanings. resize also cuts, so with the two leading
    // blanks an entry's codes can be at most ten characters long.
    line.resize(kIndent, ' ');
    text += line + Wrapped(entry.meaning, kIndent) + "\n";
  }
  return text;
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  // Drops whatever the caller had set, so options not given have their defaults. After a failure
  // the settings read before the mistake remain, and only error is of use.
  options = Options{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    // Takes the option's value; false when there is none. A value that looks
    // like an option is one: "--data --headless" lacks its folder.
    auto take_value = [&]() {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      // Only a double dash is refused. A value such as "-5" gets through and is left to the
      // option's own check, while a folder whose name begins with two dashes can be written as
      // "./--name".
      if (args[i + 1].compare(0, 2, "--") == 0) {
        error = arg + " needs a value, not the option " + args[i + 1];
        return false;
      }
      // Advances the loop's own index, which the lambda holds by reference, so the value is not
      // read again as an option.
      value = args[++i];
      return true;
    };
    if (arg == "-C" || arg == "--data") {
      if (!take_value()) return false;
      // An empty name would quietly be the current folder.
      if (value.empty()) {
        error = arg + " needs a folder, not an empty name";
        return false;
      }
      // A repeated option overwrites the earlier one: "--data a --data b" leaves b.
      options.data_directory = value;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--keys") {
      if (!take_value()) return false;
      // Records that the option was given, apart from what the list holds.
      options.have_keys = true;
      std::string why;
      if (!ParseKeyList(value, options.keys, why)) {
        error = "--keys: " + why;
        return false;
      }
    } else if (arg == "--key-delay") {
      if (!take_value()) return false;
      long delay = 0;
      // The upper bound also keeps the later cast to int within range, as do the bounds of --scale
      // and --refresh.
      if (!ParseNumber(value, 0, 60'000, delay)) {
        error = "--key-delay takes milliseconds from 0 to 60000";
        return false;
      }
      options.key_delay_ms = static_cast<int>(delay);
    } else if (arg == "--dump") {
      if (!take_value()) return false;
      options.dump_directory = value;
    } else if (arg == "--wav") {
      if (!take_value()) return false;
      options.wav_path = value;
    } else if (arg == "--record") {
      if (!take_value()) return false;
      options.record_path = value;
    } else if (arg == "--fullscreen") {
      options.window.fullscreen = true;
    } else if (arg == "--scale") {
      if (!take_value()) return false;
      long scale = 0;
      if (!ParseNumber(value, 1, 16, scale)) {
        error = "--scale takes a number from 1 to 16";
        return false;
      }
      options.window.scale = static_cast<int>(scale);
    } else if (arg == "--vsync") {
      if (!take_value()) return false;
      // The match is exact, so "ON" or "1" is refused; the comparison below can then treat
      // anything but "on" as off.
      if (value != "on" && value != "off") {
        error = "--vsync takes on or off";
        return false;
      }
      options.window.vsync = value == "on";
    } else if (arg == "--refresh") {
      if (!take_value()) return false;
      long hz = 0;
      if (!ParseNumber(value, 1, 500, hz)) {
        error = "--refresh takes a refresh rate in Hz from 1 to 500";
        return false;
      }
      options.window.refresh_hz = static_cast<int>(hz);
    } else if (arg == "--exit") {
      options.exit_at_end = true;
    } else if (arg == "--help" || arg == "-h") {
      // What follows is not looked at.
      options.show_help = true;
      // Mistakes before this point have already ended the parse: "--help --bogus" shows the help,
      // but "--bogus --help" fails. Of --help and --version, the first one given is the one that
      // counts.
      return true;
    } else if (arg == "--version") {
      options.show_version = true;
      return true;
    } else {
      // Names are compared whole, so "--scale=2" ends up here, as does a bare word that no option
      // took as its value.
      error = "unknown option " + arg;
      return false;
    }
  }
  // An empty command line also gets here, with every setting at its default.
  return true;
}
