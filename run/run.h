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
  // The line (without the program's name) that says where data files that
  // could not be opened were looked for; empty for the run's own wording.
  std::string (*missing_data_hint)(const std::vector<UnopenedDataFile>& files) = nullptr;
};

// Runs the intro and returns the program's exit code (run/exit_codes.h).
// Every way out goes through one end: the exit handlers, the outputs kept
// or discarded, the sound ended, one line for each thing that went wrong,
// the last picture held, the host closed. An exception other than the
// program's own end ends the run there as a failed output does (70).
int Run(RunSettings& settings);
