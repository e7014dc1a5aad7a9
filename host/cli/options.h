// The command line of the program.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_table.h"  // ParseKeyList, the names --keys takes
#include "platform/keyboard.h"
#include "run/clip.h"
#include "run/host_module.h"

struct Options {
  std::string data_directory;
  bool headless = false;
  bool have_keys = false;
  std::vector<KeyPress> keys;
  int key_delay_ms = kDefaultKeyDelayMs;
  std::string dump_directory;
  std::string wav_path;
  std::string record_path;
  // The stretch of the run the outputs hold (--from, --to).
  ClipPoint clip_from;
  ClipPoint clip_to;
  DisplayOptions window;
  bool exit_at_end = false;
  bool show_help = false;
  bool show_version = false;
};

// One option of the command line: its names, the name of its value (none
// for a switch), its --help line, and what it sets. The parser, --help and
// the checks of the manual page and the README all read this one table.
struct OptionRow {
  const char* name;        // "--data"
  const char* other_name;  // another spelling ("-C"), or nullptr
  const char* value;       // "DIR", or nullptr for a switch
  const char* help;        // the help line's words, unwrapped
  // Sets the option from its value (empty for a switch); false with the
  // reason after the option's name ("takes on or off").
  bool (*set)(const std::string& value, Options& options, std::string& error);
  // More words for the help line made at run time, or nullptr.
  std::string (*more_help)() = nullptr;
  // What follows the option is not looked at (--help, --version).
  bool last = false;
};
extern const std::vector<OptionRow> kOptionRows;

// Parses the arguments after the program's name. False with a reason on a
// bad command line.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The --help text, its exit codes from run/exit_codes.h and the scenes of
// the timeline from run/seek.h.
std::string HelpText();
extern const char kVersionText[];
