// What every benchmark starts from: the machine at power-on, the intro's
// pages and scene state cleared (as every run starts), the data folder of
// this build.
#pragma once
#include "platform/runtime.h"
#include "run/reset.h"

inline void StartBenchMachine() {
  ResetRun();
  SetDataDirectory(CW_DATA_DIR);
}
