// Where a run finds its data files when no folder is given:
// COPPER_WALRUSES_DATA, a current folder with the whole set, the install's
// data folder, the build tree's.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"

struct Options;

// What the search looks at, so that a test can give any layout.
struct DataFolderPlaces {
  std::string current;             // the current folder
  std::optional<std::string> env;  // COPPER_WALRUSES_DATA, when set
  std::string executable;          // the program's own file, links resolved; may be empty
};

struct DataFolderChoice {
  // The folder to read from; empty for the current folder.
  std::string folder;
  // Why that folder, as the hint for a missing file says it.
  std::string reason;
  // Set when the folder was named by COPPER_WALRUSES_DATA.
  bool from_env = false;
};

// The places of this process: its current folder, its environment and
// /proc/self/exe.
DataFolderPlaces ThisProcessPlaces();

// The data folder of a run. A folder given with -C or --data wins; then
// COPPER_WALRUSES_DATA when set (and not empty); then the current folder
// when it holds all eight data files; then, from the executable's folder,
// ../share/games/copper-walruses (the Debian package's /usr/games),
// ../share/copper-walruses (an install's bin, wherever it was moved) or
// data/ (a build tree), the first that holds all eight; otherwise the
// current folder, where the intro's own message for a missing file appears.
DataFolderChoice FindDataFolder(const std::string& given, const DataFolderPlaces& places);

// Chooses the data folder of this run into options.data_directory and keeps
// the choice for the hint below. False, with the line said, when
// COPPER_WALRUSES_DATA names no folder.
bool ChooseDataFolder(Options& options);

// The line for standard error when data files could not be opened, without
// the program's name: which files and what is wrong with each, in which
// folder, and why that folder. The choice is the one this run made.
std::string MissingDataFilesHint(const std::vector<UnopenedDataFile>& files);
std::string MissingDataFilesHint(const std::vector<UnopenedDataFile>& files,
                                 const DataFolderChoice& choice, const std::string& current);

// The lines of --help that say where the data files are looked up, with this
// executable's folders.
std::string DataSearchHelp(const DataFolderPlaces& places);
