// The web page's program: one run of the intro on the page, from the
// machine as a DOS prompt leaves it to the last picture, and the timing of
// the heaviest frame for the benchmark figure.
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/web/page_host.h"
#include "platform/key_table.h"
#include "platform/vga.h"
#include "run/run.h"
#include "scenes/smoke_picture.h"
#include "screen/pages.h"

namespace {
// Where the page's file system holds the data set.
constexpr char kDataFolder[] = "/data";
}  // namespace

extern "C" {
// Runs the intro. headless: the virtual clock and the picture log (which
// the page may ask for on the real clock too); keys: the page's ?keys=
// list as --keys takes it, typed whenever the intro reads the keyboard
// (headless, the run ends with 65 when they run out; on the real clock the
// page's keyboard takes over), or null for none at all. A list with a key
// there is not runs nothing: the page is told why. On the real clock the
// last picture stays on the page until the page asks for a new run; every
// run starts from the machine and the intro at power-on.
EMSCRIPTEN_KEEPALIVE void CwRun(int headless, const char* keys) {
  RunSettings settings;
  settings.data_directory = kDataFolder;
  settings.have_key_script = keys != nullptr;
  std::string error;
  if (keys && !ParseKeyList(keys, settings.keys, error)) {
    PageRefusedKeys(error.c_str());
    return;
  }
  settings.host = headless ? &PageHeadlessHost() : &PageRealTimeHost();
  if (headless || PageWantsPictureLog()) settings.outputs.push_back(MakePictureLogOutput());
  Run(settings);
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
