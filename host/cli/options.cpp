// The command line: every option, its value, and the help text.
#include "host/cli/options.h"

#include <cctype>
#include <cstdlib>

const char kHelpText[] =
    "usage: copper-walruses [options]\n"
    "\n"
    "Plays the COPPER WALRUSES! intro in a window, with its music. Its four set-up\n"
    "prompts are answered with the up and down keys and Enter.\n"
    "\n"
    "  -C DIR, --data DIR  look up the data files in DIR (default: the current folder)\n"
    "  --headless          no window and no audio device: a virtual 70 Hz clock drives\n"
    "                      the display and the run goes as fast as the machine allows\n"
    "  --keys LIST         keys to type when the intro reads the keyboard: up, down,\n"
    "                      left, right, enter, esc, space, or a letter or digit,\n"
    "                      comma-separated (e.g. enter,enter,enter,enter)\n"
    "  --key-delay MS      how long after the intro starts reading the keyboard a\n"
    "                      scripted key is pressed (default 100)\n"
    "  --dump DIR          write every displayed picture into DIR (frames.tsv + PNGs)\n"
    "  --wav FILE          write the sound output of the whole run as a 16-bit stereo WAV\n"
    "  --record FILE       write the whole run as a video with its sound, 1600x1200, a\n"
    "                      frame at each retrace the picture changes (needs ffmpeg on\n"
    "                      PATH); the extension chooses the format: .mp4 or .mov H.264\n"
    "                      and AAC, .mkv lossless FFV1 and FLAC, .webm VP9 and Opus\n"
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
    "In the window, Alt+Enter toggles full screen and Ctrl+F5 saves a screenshot.\n"
    "\n"
    "Exit codes:\n"
    "  0         the normal end, and after each message of the intro's own\n"
    "  1         the point store overflowed\n"
    "  2         run-time error: a data file is missing\n"
    "  5         run-time error: a data file cannot be read (access denied)\n"
    "  100       run-time error: a data file is shorter than it should be\n"
    "  131       run-time error: seek before the start of a data file (too short)\n"
    "  203       run-time error: out of memory\n"
    "  64        bad command line, or an output or data folder that cannot be used\n"
    "  65        --headless ran out of scripted keys while the intro waits for one\n"
    "  69        no display a person can see (use --headless)\n"
    "  70        an output (dump, WAV, video, screenshot) could not be written\n"
    "  130, 143  ended by SIGINT (Ctrl+C) or SIGTERM\n";

const char kVersionText[] = "copper-walruses 1.0.0\n";

namespace {
// A whole number in [low, high], or false.
bool ParseNumber(const std::string& text, long low, long high, long& number) {
  char* end = nullptr;
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  number = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && number >= low && number <= high;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}
}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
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
      if (args[i + 1].compare(0, 2, "--") == 0) {
        error = arg + " needs a value, not the option " + args[i + 1];
        return false;
      }
      value = args[++i];
      return true;
    };
    if (arg == "-C" || arg == "--data") {
      if (!take_value()) return false;
      options.data_directory = value;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--keys") {
      if (!take_value()) return false;
      options.have_keys = true;
      std::string why;
      if (!ParseKeyList(value, options.keys, why)) {
        error = "--keys: " + why;
        return false;
      }
    } else if (arg == "--key-delay") {
      if (!take_value()) return false;
      long delay = 0;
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
      return true;
    } else if (arg == "--version") {
      options.show_version = true;
      return true;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

bool ParseKeyList(std::string_view list, std::vector<KeyPress>& out) {
  std::string error;
  return ParseKeyList(list, out, error);
}

bool ParseKeyList(std::string_view list, std::vector<KeyPress>& out, std::string& error) {
  struct Named {
    const char* name;
    KeyPress press;
  };
  static const Named kNamed[] = {
      {"up", {0, 72}},    {"down", {0, 80}}, {"left", {0, 75}},  {"right", {0, 77}},
      {"enter", {13, 0}}, {"esc", {27, 0}},  {"space", {32, 0}},
  };
  out.clear();
  size_t start = 0;
  for (int item_number = 1; start <= list.size(); ++item_number) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = list.substr(start, end - start);
    bool found = false;
    for (const Named& named : kNamed) {
      if (SameLetters(item, named.name)) {
        out.push_back(named.press);
        found = true;
        break;
      }
    }
    // A letter or a digit types itself, as written.
    if (!found && item.size() == 1 && std::isalnum(static_cast<unsigned char>(item[0]))) {
      out.push_back({static_cast<uint8_t>(item[0]), 0});
      found = true;
    }
    if (!found) {
      error =
          "unknown key \"" + std::string(item) + "\" (item " + std::to_string(item_number) + ")";
      return false;
    }
    start = end + 1;
  }
  return true;
}
