// cw_make_data: writes the intro's eight data files into the folder given on the command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/driver_file.h"
#include "tools/music.h"
#include "tools/pictures.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "cw_make_data: cannot write %s\n", path.string().c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cw_make_data OUTPUT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);

  // The loaders find raw images from the end of their files, so what comes first is free:
  // 11x11.sci and tezt.sci start with a short signature, slevor.sci starts straight with its
  // palette, and light.sci is the bare pixels (its palette is tezt.sci's, never read).
  const std::string signature = "CW raw image\x1A";
  const IndexedPicture light = MakeLightPicture();
  bool ok = true;
  ok &= WriteFile(folder / "11x11.sci", SciFile(signature, MakeStripPicture()));
  ok &= WriteFile(folder / "hej.pcx", PcxFile(MakeGreetingPicture()));
  ok &= WriteFile(folder / "cop_wl.pcx", PcxFile(MakeTitlePicture()));
  ok &= WriteFile(folder / "slevor.sci", SciFile("", MakeLadlePicture()));
  ok &= WriteFile(folder / "tezt.sci", SciFile(signature, MakeSpotPicture()));
  ok &= WriteFile(folder / "light.sci", std::string(light.pixels.begin(), light.pixels.end()));
  ok &= WriteFile(folder / "veck.gdm", MakeModule());
  ok &= WriteFile(folder / "sb16.dat", MakeDriverFile());
  return ok ? 0 : 1;
}
