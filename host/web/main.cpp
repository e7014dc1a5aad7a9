// The web page's program: one run of the intro on the page, from the
// machine as a DOS prompt leaves it to the last picture, and the timing of
// the heaviest frame for the benchmark figure.
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/web/page_host.h"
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
// the page may ask for on the real clock too); keys:
// key_count presses as (first code, scan code) byte pairs, typed whenever
// the intro reads the keyboard (headless, the run ends with 65 when they run
// out; on the real clock the page's keyboard takes over), or none at all
// when key_count is negative. On the real clock the last picture stays on
// the page until the page asks for a new run; every run starts from the
// machine and the intro at power-on.
EMSCRIPTEN_KEEPALIVE void CwRun(int headless, const uint8_t* keys, int key_count) {
  RunSettings settings;
  settings.data_directory = kDataFolder;
  settings.have_key_script = key_count >= 0;
  for (int i = 0; i < key_count; ++i) settings.keys.push_back({keys[2 * i], keys[2 * i + 1]});
  settings.host = headless ? &PageHeadlessHost() : &PageRealTimeHost();
  if (headless || PageWantsPictureLog()) settings.outputs.push_back(MakePictureLogOutput());
  settings.keys_words = [](const std::string& key_list) { return "keys=" + key_list; };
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
