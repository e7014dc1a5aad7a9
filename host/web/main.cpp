// The web page's program: one run of the intro on the page, from the
// machine as a DOS prompt leaves it to the last picture, and the timing of
// the heaviest frame for the benchmark figure.
#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "geometry/transform.h"
#include "host/web/page_host.h"
#include "intro/intro.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/sound_stream.h"
#include "platform/vga.h"
#include "scenes/point_cloud_title.h"
#include "scenes/smoke_picture.h"
#include "scenes/wireframe_solid.h"
#include "screen/pages.h"
#include "sound/menu.h"
#include "sound/music.h"
#include "sound/prompts.h"

namespace {
// Where the page's file system holds the data set.
constexpr char kDataFolder[] = "/data";
}  // namespace

extern "C" {
// Runs the intro. headless: the virtual clock and the picture log; keys:
// key_count presses as (first code, scan code) byte pairs, typed whenever
// the intro reads the keyboard (headless, the run ends with 65 when they run
// out; on the real clock the page's keyboard takes over), or none at all
// when key_count is negative. On the real clock the last picture stays on
// the page until the page asks for a new run. Every run starts from the
// machine and the intro as they are at power-on.
EMSCRIPTEN_KEEPALIVE void CwRun(int headless, const uint8_t* keys, int key_count) {
  ResetMachine();
  ResetPages();
  ResetMenu();
  ResetPrompts();
  ResetMusic();
  ResetPointCloud();
  ResetWireframe();
  ResetSmokePage();
  ResetGeometry();
  SetDataDirectory(kDataFolder);
  if (headless) {
    InstallHeadlessPage();
  } else {
    InstallRealTimePage();
  }
  if (headless || key_count >= 0) {
    std::vector<KeyPress> script;
    for (int i = 0; i < key_count; ++i) script.push_back({keys[2 * i], keys[2 * i + 1]});
    SetKeyScript(script, headless != 0);
  }
  InitTextConsole();
  InitTrigTables();
  int exit_code = 0;
  try {
    RunIntro();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  // The intro's exit handlers release the sound driver.
  try {
    RunExitHandlers();
  } catch (const ProgramEnd&) {
  }
  if (headless) KeepFinalPicture();
  FinishSoundStream(ClockNowNs());
  DrawOnCanvas(LastShownRetrace(), true);
  TellPageEnded(exit_code);
  if (!headless) HoldLastPicture();
}

// Milliseconds per frame of the smoke scene's loop on the page: the pass,
// the copy to the screen and the picture drawn on the canvas.
EMSCRIPTEN_KEEPALIVE double CwTimeSmokeFrames(int frames) {
  std::vector<uint8_t> area(kSmokeAreaBytes);
  for (int i = 0; i < kPageBytes; ++i) area[i] = static_cast<uint8_t>(i * 7 + i / 320);
  SetGraphicsMode();
  const double start = emscripten_get_now();
  for (int frame = 0; frame < frames; ++frame) {
    SmokePass(area.data());
    CopyBlock(area.data(), VisibleScreen, kPageBytes);
    DrawOnCanvas(frame, true);
  }
  return (emscripten_get_now() - start) / frames;
}
}
