// The command line of the program.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/sdl/window.h"
#include "platform/keyboard.h"

struct Options {
  std::string data_directory;
  bool headless = false;
  bool have_keys = false;
  std::vector<KeyPress> keys;
  int key_delay_ms = kDefaultKeyDelayMs;
  std::string dump_directory;
  std::string wav_path;
  std::string record_path;
  WindowOptions window;
  bool exit_at_end = false;
  bool show_help = false;
  bool show_version = false;
};

// Parses the arguments after the program's name. False with a reason on a
// bad command line.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// Parses "up,down,enter,esc,space,left,right" (in any case) or single
// letters and digits. False on an unknown name.
bool ParseKeyList(std::string_view list, std::vector<KeyPress>& out);
// The same, with the reason naming the bad item: unknown key "foo" (item 2).
bool ParseKeyList(std::string_view list, std::vector<KeyPress>& out, std::string& error);

// The text of --help.
std::string HelpText();
extern const char kVersionText[];
