// The data folder of a run, found by itself when none is given.
#include "host/cli/data_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/cli/options.h"
#include "run/paths.h"

namespace fs = std::filesystem;

namespace {
const char* const kDataFileNames[] = {"sb16.dat", "veck.gdm",   "hej.pcx",   "cop_wl.pcx",
                                      "tezt.sci", "slevor.sci", "light.sci", "11x11.sci"};
constexpr char kEnvName[] = "COPPER_WALRUSES_DATA";

DataFolderChoice chosen;

// Any entry under a data file's name counts, a broken one too: the intro
// then says what is wrong with it.
bool HoldsDataFiles(const fs::path& folder) {
  std::error_code error;
  for (const char* name : kDataFileNames) {
    if (fs::exists(fs::symlink_status(folder / name, error))) return true;
  }
  return false;
}

// The folders an executable's own layout offers: its install's share folder,
// then a build tree's data folder.
fs::path InstalledFolder(const std::string& executable) {
  return (fs::path(executable).parent_path() / ".." / "share" / "copper-walruses")
      .lexically_normal();
}
fs::path BuildTreeFolder(const std::string& executable) {
  return (fs::path(executable).parent_path() / "data").lexically_normal();
}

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
  places.executable = fs::read_symlink("/proc/self/exe", error).string();
  return places;
}

DataFolderChoice FindDataFolder(const std::string& given, const DataFolderPlaces& places) {
  if (!given.empty()) return {given, "the folder given with --data"};
  if (HoldsDataFiles(places.current)) {
    return {"", "the current folder, which holds some of the data files"};
  }
  if (places.env && !places.env->empty()) {
    return {*places.env, std::string("the folder ") + kEnvName + " names", true};
  }
  std::string also;
  if (!places.executable.empty()) {
    const fs::path installed = InstalledFolder(places.executable);
    if (HoldsDataFiles(installed)) return {installed.string(), "the data folder of this install"};
    const fs::path build_tree = BuildTreeFolder(places.executable);
    if (HoldsDataFiles(build_tree)) {
      return {build_tree.string(), "the data folder beside the program in its build tree"};
    }
    also = ", " + installed.string() + " or " + build_tree.string();
  }
  return {"", std::string("the current folder; none of them is in ") + kEnvName + " (not set)" +
                  also + " either"};
}

bool ChooseDataFolder(Options& options) {
  chosen = FindDataFolder(options.data_directory, ThisProcessPlaces());
  if (chosen.from_env) {
    std::error_code error;
    if (!fs::is_directory(chosen.folder, error)) {
      std::fprintf(stderr, "copper-walruses: %s names %s, which %s\n", kEnvName,
                   chosen.folder.c_str(),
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
      "  the current folder, when it holds any of them\n"
      "  the folder that COPPER_WALRUSES_DATA names, when set (" +
      (places.env && !places.env->empty() ? "now " + *places.env : std::string("now not set")) +
      ")\n";
  if (!places.executable.empty()) {
    text += "  " + InstalledFolder(places.executable).string() +
            " (this install's), when it holds any of them\n"
            "  " +
            BuildTreeFolder(places.executable).string() +
            " (a build tree's), when it holds any of them\n";
  }
  text += "  the current folder\n";
  return text;
}
