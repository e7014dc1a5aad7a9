// The command line of the program.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_table.h"  // ParseKeyList, the names --keys takes
#include "platform/keyboard.h"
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
  DisplayOptions window;
  bool exit_at_end = false;
  bool show_help = false;
  bool show_version = false;
};

// Parses the arguments after the program's name. False with a reason on a
// bad command line.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The --help text, its exit codes from run/exit_codes.h.
std::string HelpText();
extern const char kVersionText[];
