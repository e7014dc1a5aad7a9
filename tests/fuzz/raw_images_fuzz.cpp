// libFuzzer target: the six tail-of-file loaders on a file of any length.
// A file at least as long as a loader's distance gives exactly the bytes
// that stand that far from its end (the palettes in the registers, six bits
// kept); a shorter one is the run-time error stop, with the destination and
// the registers as they were.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "images/raw_images.h"
#include "platform/vga.h"
#include "tests/fuzz/fuzz_support.h"
#include "text/strip_font.h"

namespace {
struct Loader {
  const char* file;
  int64_t distance;   // from the end of the file
  std::size_t count;  // bytes read from there
  bool palette;       // into the colour registers
};

// Every name is a link to the one input file.
const char* const kNames[] = {"tezt.sci", "slevor.sci", "light.sci", "11x11.sci"};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::MakeDirectory("raw-images-fuzz");
  for (const char* name : kNames) {
    std::filesystem::create_symlink("input.sci", fuzz::Directory() / name);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartMachine();
  fuzz::WriteFile("input.sci", data, size);

  fuzz::Guarded page(64000);
  fuzz::Guarded strip(kStripFontBytes);
  struct Case {
    Loader loader;
    std::function<void()> load;
    uint8_t* destination;  // null for the palette loaders
  };
  const Case cases[] = {
      {{"tezt.sci", 64768, 768, true}, LoadSpotPalette, nullptr},
      {{"tezt.sci", 64000, 64000, false}, [&] { LoadSpotPicture(page.data()); }, page.data()},
      {{"slevor.sci", 14672, 768, true}, LoadZoomPalette, nullptr},
      {{"slevor.sci", 13904, 13904, false}, LoadZoomPicture, ZoomPicture},
      {{"light.sci", 9933, 9933, false}, LoadLightBitmap, LightBitmap},
      {{"11x11.sci", 64000, kStripFontBytes, false},
       [&] { LoadStripFont(*reinterpret_cast<StripFont*>(strip.data())); },
       strip.data()},
  };
  for (const Case& c : cases) {
    // Registers as they were before, which a stop must leave alone.
    for (int i = 0; i < 256; ++i) SetDacColor(static_cast<uint8_t>(i), 1, 2, 3);
    const std::vector<uint8_t> registers(DacRegisters(), DacRegisters() + kPaletteBytes);
    std::vector<uint8_t> before;
    if (c.destination) before.assign(c.destination, c.destination + c.loader.count);
    const bool fits = static_cast<int64_t>(size) >= c.loader.distance;
    try {
      c.load();
    } catch (const ProgramEnd& end) {
      fuzz::Check(!fits, "a file long enough loads");
      fuzz::Check(end.exit_code == 131, "seeking before the start is run-time error 131");
      fuzz::Check(std::memcmp(DacRegisters(), registers.data(), kPaletteBytes) == 0,
                  "a stop leaves the registers");
      if (c.destination) {
        fuzz::Check(std::memcmp(c.destination, before.data(), before.size()) == 0,
                    "a stop leaves the destination");
      }
      continue;
    }
    fuzz::Check(fits, "a file shorter than the distance stops the program");
    const uint8_t* tail = data + size - c.loader.distance;
    if (c.loader.palette) {
      for (int i = 0; i < kPaletteBytes; ++i) {
        fuzz::Check(DacRegisters()[i] == (tail[i] & 63), "register c holds entry c");
      }
    } else {
      fuzz::Check(std::memcmp(c.destination, tail, c.loader.count) == 0,
                  "the destination holds the bytes at the distance");
    }
  }
  fuzz::Check(page.GuardsIntact(), "nothing written outside the page");
  fuzz::Check(strip.GuardsIntact(), "nothing written outside the strip");
  return 0;
}
