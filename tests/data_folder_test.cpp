// The data folder a run finds by itself, in every layout, and the program
// run from an install, a build tree and a folder of its own.
#include "host/cli/data_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {
// Makes the parent folders first, so a case can name a deep path in one call. The single byte is
// enough because the search tests below depend on which names are there as files, not on what the
// files hold.
void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  WriteWholeFile(path.string(), "x");
}

// A folder counts as whole only when it holds all of these, so a change to the data set's names
// has to be made here too, or TouchSet builds folders that the search passes over.
const char* const kNames[] = {"sb16.dat", "veck.gdm",   "hej.pcx",   "cop_wl.pcx",
                              "tezt.sci", "slevor.sci", "light.sci", "11x11.sci"};
// A folder with the eight names as files, all but the one named.
void TouchSet(const fs::path& folder, const std::string& without = "") {
  // The default empty name equals none of the eight, so without it the whole set is written.
  for (const char* name : kNames) {
    if (name != without) Touch(folder / name);
  }
}

// Builds every layout once under one root, then hands FindDataFolder the current folder, the
// environment value and the executable's path as plain values. The test itself therefore never
// changes its own working folder or environment, and the cases can't affect one another.
TEST(DataFolder, SearchOrder) {
  const fs::path root = MakeTempDir("data-folder-order");
  TouchSet(root / "cwd-full");
  // Here hej.pcx is a folder, not a file, so a check for the bare name would be misled by it.
  fs::create_directories(root / "cwd-stray" / "hej.pcx");
  Touch(root / "cwd-some" / "veck.gdm");
  // Seven of eight is the nearest miss: a search content with "most of the files" would stop here
  // instead of going on to the package's folder.
  TouchSet(root / "cwd-seven", "light.sci");
  fs::create_directories(root / "cwd-empty");
  // Left empty on purpose: the environment's folder is chosen without holding the eight files,
  // unlike the folders that the search tries by itself.
  fs::create_directories(root / "env");
  TouchSet(root / "usr" / "share" / "games" / "copper-walruses");
  TouchSet(root / "prefix" / "share" / "copper-walruses");
  // Both places of this layout are whole, so only the order of the search can decide between them.
  TouchSet(root / "both" / "share" / "copper-walruses");
  TouchSet(root / "both" / "bin" / "data");
  TouchSet(root / "build" / "data");
  // The share folder lacks one file while bin/data is whole, so the search has to go past the
  // first and take the second.
  TouchSet(root / "partial" / "share" / "copper-walruses", "sb16.dat");
  TouchSet(root / "partial" / "bin" / "data");
  // An existing but empty share folder: it must still be listed among the folders looked in, not
  // chosen.
  fs::create_directories(root / "bare" / "share" / "copper-walruses");
  const std::string r = root.string() + "/";
  // No program is put at this path. The search works from the path alone: up from usr/games to
  // usr, then down to share/games/copper-walruses.
  const std::string games = r + "usr/games/copper-walruses";
  const struct {
    const char* name;
    std::string given, current;
    // nullopt stands for a variable that is not set and "" for one set to nothing; the cases
    // expect both to be passed over.
    std::optional<std::string> env;
    std::string executable;
    std::string folder;  // "" for the current folder
    std::string reason;  // a part of the reason
  } kCases[] = {
      {"given wins over all", "given", r + "cwd-full", r + "env", games, "given",
       "given with --data"},
      {"environment before a whole current folder", "", r + "cwd-full", r + "env", games, r + "env",
       "COPPER_WALRUSES_DATA names"},
      {"a whole current folder before the install", "", r + "cwd-full", std::nullopt, games, "",
       "current folder, which holds all eight"},
      {"an empty environment value is unset", "", r + "cwd-full", "", games, "", "current folder"},
      {"a stray entry of one name is no data folder", "", r + "cwd-stray", std::nullopt, games,
       r + "usr/share/games/copper-walruses", "of this package"},
      {"some of the files are no data folder", "", r + "cwd-some", std::nullopt, games,
       r + "usr/share/games/copper-walruses", "of this package"},
      {"seven of the files are no data folder", "", r + "cwd-seven", std::nullopt, games,
       r + "usr/share/games/copper-walruses", "of this package"},
      {"an install's bin beside its share folder", "", r + "cwd-empty", std::nullopt,
       r + "prefix/bin/copper-walruses", r + "prefix/share/copper-walruses", "of this install"},
      {"install before build tree", "", r + "cwd-empty", std::nullopt,
       r + "both/bin/copper-walruses", r + "both/share/copper-walruses", "of this install"},
      {"build tree layout", "", r + "cwd-empty", std::nullopt, r + "build/copper-walruses",
       r + "build/data", "build tree"},
      {"a partial install gives way to the build tree", "", r + "cwd-empty", std::nullopt,
       r + "partial/bin/copper-walruses", r + "partial/bin/data", "build tree"},
      {"nowhere whole: the current folder, and every folder looked in", "", r + "cwd-some",
       std::nullopt, r + "bare/bin/copper-walruses", "",
       "the current folder, as none holds all eight data files: looked in " + r + "cwd-some, " + r +
           "bare/share/games/copper-walruses, " + r + "bare/share/copper-walruses, " + r +
           "bare/bin/data, and COPPER_WALRUSES_DATA is not set"},
      {"executable unknown", "", r + "cwd-empty", std::nullopt, "", "",
       "looked in " + r + "cwd-empty, and COPPER_WALRUSES_DATA is not set"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The braces fill the second argument in the order current folder, environment, executable.
    // The first two are both text, so swapping them would still compile.
    const DataFolderChoice choice = FindDataFolder(c.given, {c.current, c.env, c.executable});
    EXPECT_EQ(choice.folder, c.folder);
    EXPECT_NE(choice.reason.find(c.reason), std::string::npos) << choice.reason;
  }
}

// The files, what is wrong with each unless every one is missing, and the
// folder as an absolute path.
TEST(DataFolder, HintNamesTheFilesAndTheFolderAsAbsolute) {
  // The wording turns on the reasons: when each file is "not found" the hint gives that once for
  // all, but a single other reason makes it say "cannot be read" and put a reason after every
  // name.
  const UnopenedDataFile hej{"hej.pcx", "not found"}, tezt{"tezt.sci", "not found"};
  const UnopenedDataFile folder{"hej.pcx", "a folder, not a file"};
  const struct {
    std::vector<UnopenedDataFile> files;
    std::string folder;
    std::string hint;
  } kCases[] = {
      {{hej}, "", "data file hej.pcx not found in /here (why; give the folder"},
      {{hej, tezt}, "sub/", "data files hej.pcx, tezt.sci not found in /here/sub (why"},
      {{{"veck.gdm", "not found"}}, "/else/where", "data file veck.gdm not found in /else/where"},
      {{folder}, "", "data file hej.pcx (a folder, not a file) cannot be read in /here (why"},
      {{tezt, folder},
       "",
       "data files tezt.sci (not found), hej.pcx (a folder, not a file) cannot be read in /here"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hint);
    const std::string hint = MissingDataFilesHint(c.files, {c.folder, "why"}, "/here");
    // Compares only the start, as the expected texts stop at different points. With "/here" as the
    // current folder, "sub/" must come out as /here/sub, without its last slash, while /else/where
    // stays as it is.
    EXPECT_EQ(hint.compare(0, c.hint.size(), c.hint), 0) << hint;
  }
}

// A copy of the program in a folder of its own, as a package or a moved
// install leaves it.
std::string CopyProgram(const fs::path& to) {
  fs::create_directories(to.parent_path());
  // Without an overwrite option copy_file throws when the target exists, so each call needs a path
  // of its own.
  fs::copy_file(CW_PROGRAM, to);
  return to.string();
}

// Copies the build's data set except one file; an empty name leaves nothing out.
void CopyData(const fs::path& to, const std::string& without) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(CW_DATA_DIR)) {
    if (entry.path().filename() != without)
      fs::copy_file(entry.path(), to / entry.path().filename());
  }
}

const std::vector<std::string> kPrompts = {"--headless", "--keys", "enter,enter,enter,enter"};

// Runs the real program in each layout and tells from its output which folder it read: the credits
// mean a whole set, "Could not find module" the folder without veck.gdm, "Bad file format" the one
// with the false module, and "MSE disk read failure" a folder without sb16.dat.
TEST(DataFolder, ProgramFindsItsOwnData) {
  const fs::path root = MakeTempDir("data-folder-runs");
  const std::string r = root.string() + "/";
  const std::string empty = r + "empty";
  fs::create_directories(empty);
  // A folder holding one of the names, as a folder the user made.
  fs::create_directories(r + "stray/hej.pcx");
  // The Debian package's layout, an install's, a copy of the program alone.
  const std::string games = CopyProgram(root / "usr" / "games" / "copper-walruses");
  CopyData(root / "usr" / "share" / "games" / "copper-walruses", "");
  const std::string installed = CopyProgram(root / "moved" / "bin" / "copper-walruses");
  CopyData(root / "moved" / "share" / "copper-walruses", "");
  const std::string partial = CopyProgram(root / "partial" / "bin" / "copper-walruses");
  // Lacks sb16.dat, whereas cwd-lacking lacks veck.gdm. The two gaps differ so that the message
  // shows the run fell back to the current folder and did not use this partial install.
  CopyData(root / "partial" / "share" / "copper-walruses", "sb16.dat");
  const std::string alone = CopyProgram(root / "alone" / "copper-walruses");
  CopyData(r + "cwd-full", "");
  CopyData(r + "cwd-lacking", "veck.gdm");
  // A whole set whose module is not one: the intro's message tells that it was read.
  CopyData(r + "cwd-odd", "veck.gdm");
  // Fills the gap left by the copy, so all eight names are there and the folder counts as whole
  // although the module is unusable.
  WriteWholeFile(r + "cwd-odd/veck.gdm", "not a module");
  // What a whole run leaves on the terminal: the credits.
  std::vector<std::string> with_data = kPrompts;
  // Naming the folder outright keeps the reference output independent of the search under test.
  with_data.insert(with_data.end(), {"--data", CW_DATA_DIR});
  const std::string credits = RunProgram(with_data).out;
  // With empty credits the successful cases would compare against nothing.
  ASSERT_NE(credits, "");
  // A bare name, without "=", takes the variable out of the program's environment, so a value set
  // in the tester's own shell can't steer a case.
  const std::string unset = "COPPER_WALRUSES_DATA";
  const std::string hint_end = "; give the folder that holds them with --data DIR)\n";
  const struct {
    const char* name;
    std::string program;  // empty for the build tree's
    std::string directory;
    std::vector<std::string> environment;
    std::vector<std::string> args;
    // A missing data file still ends with 0, its hint going to the error output; only the
    // environment naming a folder that does not exist gives 64, before anything is printed to the
    // normal output.
    int exit_code;
    std::string out;
    std::string err;
  } kCases[] = {
      {"build tree", "", empty, {unset}, {}, 0, credits, ""},
      {"the package's layout", games, empty, {unset}, {}, 0, credits, ""},
      {"an install's layout", installed, empty, {unset}, {}, 0, credits, ""},
      {"a stray entry in the current folder", games, r + "stray", {unset}, {}, 0, credits, ""},
      {"the environment wins over the current folder and the install",
       games,
       r + "cwd-full",
       {"COPPER_WALRUSES_DATA=" + r + "cwd-lacking"},
       {},
       0,
       "\nCould not find module.\n",
       "copper-walruses: data file veck.gdm not found in " + r +
           "cwd-lacking (the folder COPPER_WALRUSES_DATA names" + hint_end},
      {"-C wins over the environment",
       games,
       empty,
       {"COPPER_WALRUSES_DATA=" + r + "cwd-full"},
       {"-C", r + "cwd-lacking"},
       0,
       "\nCould not find module.\n",
       "copper-walruses: data file veck.gdm not found in " + r +
           "cwd-lacking (the folder given with --data" + hint_end},
      {"a whole current folder wins over the install",
       games,
       r + "cwd-odd",
       {unset},
       {},
       0,
       "\nBad file format ID string\n",
       ""},
      {"nowhere whole: the current folder and the folders looked in",
       partial,
       r + "cwd-lacking",
       {unset},
       {},
       0,
       "\nCould not find module.\n",
       "copper-walruses: data file veck.gdm not found in " + r +
           "cwd-lacking (the current folder, as none holds all eight data files: looked in " + r +
           "cwd-lacking, " + r + "partial/share/games/copper-walruses, " + r +
           "partial/share/copper-walruses, " + r +
           "partial/bin/data, and COPPER_WALRUSES_DATA is not set" + hint_end},
      {"nowhere at all",
       alone,
       empty,
       {unset},
       {},
       0,
       "\nMSE disk read failure\n",
       "copper-walruses: data file sb16.dat not found in " + empty +
           " (the current folder, as none holds all eight data files: looked in " + empty + ", " +
           r + "share/games/copper-walruses, " + r + "share/copper-walruses, " + r +
           "alone/data, and COPPER_WALRUSES_DATA is not set" + hint_end},
      {"environment naming no folder",
       games,
       r + "cwd-full",
       {"COPPER_WALRUSES_DATA=" + r + "missing"},
       {},
       64,
       "",
       "copper-walruses: COPPER_WALRUSES_DATA names " + r + "missing, which does not exist\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ProgramSetup setup{c.directory, c.environment};
    setup.program = c.program;
    std::vector<std::string> args = kPrompts;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = WaitForProgram(StartProgram(args, setup));
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Compared whole, so a successful run must also leave the error output empty.
    EXPECT_EQ(run.err, c.err);
  }
}

// A data file that is there but does not open is named with what is wrong
// with it, beside the intro's own message; an empty folder name is no
// folder.
TEST(DataFolder, ProgramNamesTheFilesThatDidNotOpenAndWhy) {
  // Root reads a file whatever its permission bits, so the last case would not fail as expected.
  const bool root = geteuid() == 0;
  const struct {
    const char* why;
    // Gets the full path of hej.pcx and puts the broken entry there; the name must still be free.
    std::function<void(const fs::path& file)> make;
    bool needs_non_root;
  } kCases[] = {
      {"a folder, not a file", [](const fs::path& file) { fs::create_directory(file); }, false},
      {"a link loop", [](const fs::path& file) { fs::create_symlink(file.filename(), file); },
       false},
      {"not readable (permission denied)",
       [](const fs::path& file) {
         WriteWholeFile(file.string(), "x");
         // Comes after the write, since the file could not be opened for writing once its
         // permissions are gone.
         fs::permissions(file, fs::perms::none);
       },
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    if (c.needs_non_root && root) continue;
    const fs::path dir = MakeTempDir("data-broken");
    // Leaves hej.pcx out, as creating the folder or the link would fail on an existing file.
    CopyData(dir, "hej.pcx");
    c.make(dir / "hej.pcx");
    std::vector<std::string> args = kPrompts;
    args.insert(args.end(), {"--data", dir.string()});
    const ProgramRun run = RunProgram(args);
    EXPECT_FALSE(run.signalled);
    const std::string line = std::string("copper-walruses: data file hej.pcx (") + c.why +
                             ") cannot be read in " + dir.string() +
                             " (the folder given with --data;";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
  }

  // An empty folder given to FindDataFolder means that none was given, so the program has to
  // refuse the empty name itself or it would quietly search instead. The message repeats the
  // option as it was typed.
  for (const char* option : {"--data", "-C"}) {
    SCOPED_TRACE(option);
    const ProgramRun empty = RunProgram({"--headless", option, ""});
    EXPECT_EQ(empty.exit_code, 64);
    EXPECT_EQ(empty.err, std::string("copper-walruses: ") + option +
                             " needs a folder, not an empty name (see --help)\n");
  }
}

// --help says where this very program looks.
TEST(DataFolder, HelpNamesTheFoldersOfThisProgram) {
  const ProgramRun run = RunProgramWithEnv({"--help"}, "", {"COPPER_WALRUSES_DATA=/some/where"});
  EXPECT_EQ(run.exit_code, 0);
  // The expected folders follow from the program's own place: a program in /w/build gives
  // /w/share/games/copper-walruses, /w/share/copper-walruses and /w/build/data.
  const std::string build = fs::path(CW_PROGRAM).parent_path().string();
  for (const std::string& line :
       {std::string("COPPER_WALRUSES_DATA names, when set (now /some/where)"),
        (fs::path(build).parent_path() / "share" / "games" / "copper-walruses").string() +
            " (this package's)",
        (fs::path(build).parent_path() / "share" / "copper-walruses").string() +
            " (this install's)",
        build + "/data (a build tree's)"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}
}  // namespace
