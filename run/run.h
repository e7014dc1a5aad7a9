// One run of the intro, for every host: the machine as a DOS prompt leaves
// it, the outputs, the host, the intro, and the end of the run in one
// place.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "run/host_module.h"
#include "run/output.h"

struct RunSettings {
  // Where the data files are looked up ("" for the current folder).
  std::string data_directory;
  // Keys typed whenever the intro reads the keyboard, each key_delay_ms
  // after it last took one.
  bool have_key_script = false;
  std::vector<KeyPress> keys;
  int key_delay_ms = kDefaultKeyDelayMs;
  const HostModule* host = &HeadlessHost();
  DisplayOptions display;
  // After the end the host keeps the last picture up until the viewer is
  // done with it.
  bool hold_last_picture = true;
  // Started in this order, finished in the reverse order.
  std::vector<std::unique_ptr<Output>> outputs;
  // Called once the machine is back at its start, before the outputs
  // start (the native program catches its signals here).
  void (*before_outputs)() = nullptr;
  // What the program leaves on its terminal once the outputs are finished
  // (the last text screen, as a DOS prompt would show it).
  void (*leave_behind)() = nullptr;
  // The host program's own words for the run's lines; each may be empty for
  // the run's plain wording. The line (without the program's name) that
  // says where data files that could not be opened were looked for:
  std::string (*missing_data_hint)(const std::vector<UnopenedDataFile>& files) = nullptr;
  // A key list as the program takes it ("--keys enter,enter"):
  std::string (*keys_words)(const std::string& key_list) = nullptr;
  // What to do when the host finds no display, with those words for keys
  // that answer every prompt ("use --headless --keys ... to run without a
  // window"):
  std::string (*no_display_hint)(const std::string& keys_words) = nullptr;
};

// Runs the intro and returns the program's exit code (run/exit_codes.h).
// Every way out goes through one end: the exit handlers, the outputs kept
// or discarded, the sound ended, one line for each thing that went wrong,
// the last picture held, the host closed. The run alone decides whether it
// was cut short: an end asked for (a signal, the viewer closing the host),
// scripted keys that ran out, a failed output or a fault; then no output
// keeps what it wrote and an earlier file stays whole. The intro's own ends
// (the credits, its messages, the run-time error stops) keep every output.
// An exception other than the program's own end ends the run there as a
// failed output does (70).
int Run(RunSettings& settings);
