// What every benchmark starts from: the machine at power-on, the intro's
// pages and scene state cleared, the data folder of this build.
#pragma once
#include "platform/machine.h"
#include "platform/runtime.h"
#include "scenes/point_cloud_title.h"
#include "scenes/smoke_picture.h"
#include "scenes/wireframe_solid.h"
#include "screen/pages.h"
#include "sound/menu.h"
#include "sound/music.h"
#include "sound/prompts.h"

inline void StartBenchMachine() {
  ResetMachine();
  ResetPages();
  ResetMenu();
  ResetPrompts();
  ResetMusic();
  ResetPointCloud();
  ResetWireframe();
  ResetSmokePage();
  SetDataDirectory(CW_DATA_DIR);
}
