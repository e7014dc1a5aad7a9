// The data folder of a run, found by itself when none is given.
#include "host/cli/data_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/cli/options.h"
#include "run/paths.h"

namespace fs = std::filesystem;

namespace {
// Settles which folder a run reads its data files from and words the reason for later messages.
// ThisProcessPlaces gathers the facts about the process, and FindDataFolder turns them and the
// given folder into a choice, testing folders on disk as it goes. ChooseDataFolder keeps that
// choice in chosen and copies its folder into the options. The one-argument MissingDataFilesHint
// reads chosen, so it needs ChooseDataFolder to have run first.
const char* const kDataFileNames[] = {"sb16.dat", "veck.gdm",   "hej.pcx",   "cop_wl.pcx",
                                      "tezt.sci", "slevor.sci", "light.sci", "11x11.sci"};
constexpr char kEnvName[] = "COPPER_WALRUSES_DATA";

// Still empty, folder and reason alike, until ChooseDataFolder assigns it.
DataFolderChoice chosen;

// The whole set: each of the eight names a file (through links). A folder
// with only some of them, or a stray entry of one name, is no data folder.
bool HoldsDataSet(const fs::path& folder) {
  std::error_code error;
  for (const char* name : kDataFileNames) {
    // With the error_code overload, a file that cannot be examined counts as absent instead of
    // throwing.
    if (!fs::is_regular_file(folder / name, error)) return false;
  }
  return true;
}

// The folders an executable's own layout offers, in order: the Debian
// package's (/usr/games beside /usr/share/games), an install's bin beside its
// share folder, a build tree's data folder.
std::vector<fs::path> OwnFolders(const std::string& executable) {
  // An empty path would otherwise yield relative folders such as ../share/games/copper-walruses,
  // searched from the current folder.
  if (executable.empty()) return {};
  const fs::path folder = fs::path(executable).parent_path();
  // For /usr/games/prog these are /usr/share/games/copper-walruses, /usr/share/copper-walruses and
  // /usr/games/data. The ".." is folded in the text alone, without touching the disk.
  return {(folder / ".." / "share" / "games" / "copper-walruses").lexically_normal(),
          (folder / ".." / "share" / "copper-walruses").lexically_normal(),
          (folder / "data").lexically_normal()};
}
// Paired by index with the result of OwnFolders, as is kWhose in DataSearchHelp; a change of order
// or number there must be made in all three.
const char* const kOwnFolderWhy[] = {"the data folder of this package",
                                     "the data folder of this install",
                                     "the data folder beside the program in its build tree"};

// A folder as the messages show it: absolute, without a trailing slash.
std::string Shown(const std::string& folder, const std::string& current) {
  return NormalPath(folder, current).string();
}
}  // namespace

DataFolderPlaces ThisProcessPlaces() {
  DataFolderPlaces places;
  std::error_code error;
  places.current = fs::current_path(error).string();
  if (const char* value = std::getenv(kEnvName)) places.env = value;
  // When the link cannot be read this is empty, and OwnFolders then offers nothing.
  places.executable = fs::read_symlink("/proc/self/exe", error).string();
  return places;
}

DataFolderChoice FindDataFolder(const std::string& given, const DataFolderPlaces& places) {
  if (!given.empty()) return {given, "the folder given with --data"};
  // Taken without looking for the eight files, so an incomplete folder named here still stops the
  // search. The flag set below makes ChooseDataFolder check that it is a folder.
  if (places.env && !places.env->empty()) {
    return {*places.env, std::string("the folder ") + kEnvName + " names", true};
  }
  if (HoldsDataSet(places.current)) return {"", "the current folder, which holds all eight"};
  // Collects each place tried, so that the last reason can list them all.
  std::string looked = Shown("", places.current);
  const std::vector<fs::path> own = OwnFolders(places.executable);
  for (size_t i = 0; i < own.size(); ++i) {
    if (HoldsDataSet(own[i])) return {own[i].string(), std::string(kOwnFolderWhy[i])};
    looked += ", " + own[i].string();
  }
  return {"", "the current folder, as none holds all eight data files: looked in " + looked +
                  ", and " + kEnvName + " is not set"};
}

bool ChooseDataFolder(Options& options) {
  // Stored before the check below, so chosen is set even when this returns false.
  chosen = FindDataFolder(options.data_directory, ThisProcessPlaces());
  if (chosen.from_env) {
    std::error_code error;
    if (!fs::is_directory(chosen.folder, error)) {
      SayLine("%s names %s, which %s", kEnvName, chosen.folder.c_str(),
              fs::exists(chosen.folder, error) ? "is not a folder" : "does not exist");
      return false;
    }
  }
  options.data_directory = chosen.folder;
  return true;
}

std::string MissingDataFilesHint(const std::vector<UnopenedDataFile>& files) {
  std::error_code error;
  return MissingDataFilesHint(files, chosen, fs::current_path(error).string());
}

std::string MissingDataFilesHint(const std::vector<UnopenedDataFile>& files,
                                 const DataFolderChoice& choice, const std::string& current) {
  return UnopenedDataFilesLine(files) + " in " + Shown(choice.folder, current) + " (" +
         choice.reason + "; give the folder that holds them with --data DIR)";
}

std::string DataSearchHelp(const DataFolderPlaces& places) {
  std::string text =
      "\n"
      "Without -C, the data files are looked up in the first of these:\n"
      "  the folder that COPPER_WALRUSES_DATA names, when set (" +
      (places.env && !places.env->empty() ? "now " + *places.env : std::string("now not set")) +
      ")\n"
      "  the current folder, when it holds all eight\n";
  const std::vector<fs::path> own = OwnFolders(places.executable);
  const char* const kWhose[] = {"this package's", "this install's", "a build tree's"};
  for (size_t i = 0; i < own.size(); ++i) {
    text += "  " + own[i].string() + " (" + kWhose[i] + "), when it holds all eight\n";
  }
  text += "  the current folder, when none of them does\n";
  return text;
}
