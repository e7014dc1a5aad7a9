// The command line: every option, its value, and the help text.
#include "host/cli/options.h"

#include <cctype>
#include <cstdlib>

const char kHelpText[] =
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

const char kVersionText[] = "copper-walruses 1.0.0\n";

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    // Takes the option's value; false when there is none.
    auto take_value = [&]() {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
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
      if (!ParseKeyList(value, options.keys)) {
        error = "unknown key in --keys " + value;
        return false;
      }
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
      char* end = nullptr;
      const long scale = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || scale < 1 || scale > 16) {
        error = "--scale takes a number from 1 to 16";
        return false;
      }
      options.window.scale = static_cast<int>(scale);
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
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = list.substr(start, end - start);
    bool found = false;
    for (const Named& named : kNamed) {
      if (item == named.name) {
        out.push_back(named.press);
        found = true;
      }
    }
    if (!found) {
      if (item.size() != 1 || !std::isalnum(static_cast<unsigned char>(item[0]))) return false;
      out.push_back({static_cast<uint8_t>(item[0]), 0});
    }
    start = end + 1;
  }
  return true;
}
