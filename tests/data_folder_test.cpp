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
// Puts a one-byte file at the path, making its parent folders first because a write alone would
// not. The byte is no valid data, so the cases below can pass only if the search goes by a file's
// name and place, not its content.
void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  WriteWholeFile(path.string(), "x");
}

// One tree holds every layout, and each case picks its parts by the paths it passes in. No program
// file is created under usr/bin or build: the expected folders follow from the executable's path
// alone, so usr/bin/copper-walruses leads to usr/share/copper-walruses.
TEST(DataFolder, SearchOrder) {
  const fs::path root = MakeTempDir("data-folder-order");
  Touch(root / "cwd-with" / "veck.gdm");
  // A folder bearing a data file's name. The current folder is still expected to win with it, so
  // that the broken file gets reported instead of being hidden by a search that moves on.
  fs::create_directories(root / "cwd-broken" / "hej.pcx");
  fs::create_directories(root / "cwd-empty");
  // Left empty on purpose: a folder named by the environment is expected to be taken without
  // holding a data file, unlike the empty install and build folders under bare.
  fs::create_directories(root / "env");
  Touch(root / "usr" / "share" / "copper-walruses" / "sb16.dat");
  // Both places the executable's path leads to hold the same file, so only the order of the search
  // can decide between them.
  Touch(root / "both" / "share" / "copper-walruses" / "sb16.dat");
  Touch(root / "both" / "bin" / "data" / "sb16.dat");
  Touch(root / "build" / "data" / "11x11.sci");
  fs::create_directories(root / "bare" / "share" / "copper-walruses");
  fs::create_directories(root / "bare" / "bin" / "data");
  const std::string r = root.string() + "/";
  const struct {
    const char* name;
    std::string given, current;
    // nullopt stands for a variable that is not set and "" for one set to nothing. The cases
    // expect both to fall through to the install.
    std::optional<std::string> env;
    std::string executable;
    std::string folder;  // "" for the current folder
    std::string reason;  // a part of the reason
  } kCases[] = {
      {"given wins over all", "given", r + "cwd-with", r + "env", r + "usr/bin/copper-walruses",
       "given", "given with --data"},
      {"current folder with a data file", "", r + "cwd-with", r + "env",
       r + "usr/bin/copper-walruses", "", "current folder, which holds"},
      {"current folder with a broken data file", "", r + "cwd-broken", std::nullopt,
       r + "usr/bin/copper-walruses", "", "current folder, which holds"},
      {"environment before the install", "", r + "cwd-empty", r + "env",
       r + "usr/bin/copper-walruses", r + "env", "COPPER_WALRUSES_DATA names"},
      {"an empty environment value is unset", "", r + "cwd-empty", "",
       r + "usr/bin/copper-walruses", r + "usr/share/copper-walruses", "this install"},
      {"install layout", "", r + "cwd-empty", std::nullopt, r + "usr/bin/copper-walruses",
       r + "usr/share/copper-walruses", "this install"},
      {"install before build tree", "", r + "cwd-empty", std::nullopt,
       r + "both/bin/copper-walruses", r + "both/share/copper-walruses", "this install"},
      {"build tree layout", "", r + "cwd-empty", std::nullopt, r + "build/copper-walruses",
       r + "build/data", "build tree"},
      {"empty folders do not count", "", r + "cwd-empty", std::nullopt,
       r + "bare/bin/copper-walruses", "",
       "none of them is in COPPER_WALRUSES_DATA (not set), " + r +
           "bare/share/copper-walruses or " + r + "bare/bin/data either"},
      {"executable unknown", "", r + "cwd-empty", std::nullopt, "", "",
       "none of them is in COPPER_WALRUSES_DATA (not set) either"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const DataFolderChoice choice = FindDataFolder(c.given, {c.current, c.env, c.executable});
    EXPECT_EQ(choice.folder, c.folder);
    // Only a part is looked for, as the reason can also carry paths and file names around it.
    EXPECT_NE(choice.reason.find(c.reason), std::string::npos) << choice.reason;
  }
}

// The files, what is wrong with each unless every one is missing, and the
// folder as an absolute path.
TEST(DataFolder, HintNamesTheFilesAndTheFolderAsAbsolute) {
  // The reason decides the wording: when every file has "not found" the hint says "not found in",
  // and a single other reason switches it to "cannot be read in" with a reason after each name.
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
    // Compares only the start of the hint, as long as the expected text, so the advice at its end
    // may change freely. The folder "sub/" seen from /here must come out as /here/sub, without its
    // closing slash, while /else/where stays as it is.
    EXPECT_EQ(hint.compare(0, c.hint.size(), c.hint), 0) << hint;
  }
}

// A copy of the program in a folder of its own, as a package or a moved
// install leaves it.
std::string CopyProgram(const fs::path& to) {
  fs::create_directories(to.parent_path());
  // Without an overwrite option copy_file throws when the target exists, so each call needs a path
  // not used before.
  fs::copy_file(CW_PROGRAM, to);
  return to.string();
}

// Copies the built data set except for one file name. copy_file takes only regular files, so a
// subfolder in the data set would make this throw.
void CopyData(const fs::path& to, const std::string& without) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(CW_DATA_DIR)) {
    if (entry.path().filename() != without)
      fs::copy_file(entry.path(), to / entry.path().filename());
  }
}

const std::vector<std::string> kPrompts = {"--headless", "--keys", "enter,enter,enter,enter"};

TEST(DataFolder, ProgramFindsItsOwnData) {
  const fs::path root = MakeTempDir("data-folder-runs");
  // Every case runs with this as its current folder. With a data file in it, the current folder
  // would win over the install and the build tree, and those cases would prove nothing.
  const std::string empty = (root / "empty").string();
  fs::create_directories(empty);
  const std::string installed = CopyProgram(root / "moved" / "bin" / "copper-walruses");
  // The one file left out makes the run print the folder it chose, which is how the moved install
  // case sees that the copy found its own share folder.
  CopyData(root / "moved" / "share" / "copper-walruses", "sb16.dat");
  // Nothing lies where this copy looks: from alone/copper-walruses the search leads to
  // share/copper-walruses beside alone, and to alone/data. Neither is ever created.
  const std::string alone = CopyProgram(root / "alone" / "copper-walruses");
  const std::string r = root.string() + "/";
  // What a whole run leaves on the terminal: the credits.
  std::vector<std::string> with_data = kPrompts;
  with_data.insert(with_data.end(), {"--data", CW_DATA_DIR});
  const std::string credits = RunProgram(with_data).out;
  // An empty reference would let a run that prints nothing pass as a whole run.
  ASSERT_NE(credits, "");
  const struct {
    const char* name;
    std::string program;  // empty for the build tree's
    // An entry with "=" sets the variable; the bare name takes it away, as the "(not set)" in the
    // expected message shows. This keeps a value from the tester's own shell out of the run.
    std::vector<std::string> environment;
    int exit_code;
    std::string out;
    std::string err;
  } kCases[] = {
      {"build tree", "", {"COPPER_WALRUSES_DATA"}, 0, credits, ""},
      {"environment", alone, {"COPPER_WALRUSES_DATA=" + std::string(CW_DATA_DIR)}, 0, credits, ""},
      {"moved install",
       installed,
       {"COPPER_WALRUSES_DATA"},
       0,
       "\nMSE disk read failure\n",
       "copper-walruses: data file sb16.dat not found in " + r +
           "moved/share/copper-walruses (the data folder of this install; give the folder that "
           "holds them with --data DIR)\n"},
      {"nowhere",
       alone,
       {"COPPER_WALRUSES_DATA"},
       0,
       "\nMSE disk read failure\n",
       "copper-walruses: data file sb16.dat not found in " + empty +
           " (the current folder; none of them is in COPPER_WALRUSES_DATA (not set), " + r +
           "share/copper-walruses or " + r +
           "alone/data either; give the folder that holds them with --data DIR)\n"},
      {"environment naming no folder",
       alone,
       {"COPPER_WALRUSES_DATA=" + r + "missing"},
       64,
       "",
       "copper-walruses: COPPER_WALRUSES_DATA names " + r + "missing, which does not exist\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ProgramSetup setup{empty, c.environment};
    setup.program = c.program;
    const ProgramRun run = WaitForProgram(StartProgram(kPrompts, setup));
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, c.out);
    // The whole error output is compared, so the cases that find their data must also stay silent
    // there.
    EXPECT_EQ(run.err, c.err);
  }
}

// A data file that is there but does not open is named with what is wrong
// with it, beside the intro's own message; an empty folder name is no
// folder.
TEST(DataFolder, ProgramNamesTheFilesThatDidNotOpenAndWhy) {
  // Permission bits do not stop root from reading, so the unreadable file would open and its case
  // has to be skipped.
  const bool root = geteuid() == 0;
  const struct {
    const char* why;
    std::function<void(const fs::path& file)> make;
    bool needs_non_root;
  } kCases[] = {
      {"a folder, not a file", [](const fs::path& file) { fs::create_directory(file); }, false},
      {"a link loop", [](const fs::path& file) { fs::create_symlink(file.filename(), file); },
       false},
      {"not readable (permission denied)",
       [](const fs::path& file) {
         WriteWholeFile(file.string(), "x");
         // The permissions go last, since an ordinary user could not write the file after losing
         // them.
         fs::permissions(file, fs::perms::none);
       },
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    if (c.needs_non_root && root) continue;
    const fs::path dir = MakeTempDir("data-broken");
    // The name must be free before make runs: creating a folder or a link over a copied hej.pcx
    // would fail.
    CopyData(dir, "hej.pcx");
    c.make(dir / "hej.pcx");
    std::vector<std::string> args = kPrompts;
    args.insert(args.end(), {"--data", dir.string()});
    const ProgramRun run = RunProgram(args);
    EXPECT_FALSE(run.signalled);
    const std::string line = std::string("copper-walruses: data file hej.pcx (") + c.why +
                             ") cannot be read in " + dir.string() +
                             " (the folder given with --data;";
    // Searched for within the output, because other text may stand beside this line. It stops at
    // the semicolon, leaving the closing advice unchecked.
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
  }

  for (const char* option : {"--data", "-C"}) {
    SCOPED_TRACE(option);
    const ProgramRun empty = RunProgram({"--headless", option, ""});
    EXPECT_EQ(empty.exit_code, 64);
    // The message must repeat the option as it was typed, so -C is not answered with --data.
    EXPECT_EQ(empty.err, std::string("copper-walruses: ") + option +
                             " needs a folder, not an empty name (see --help)\n");
  }
}

// --help says where this very program looks.
TEST(DataFolder, HelpNamesTheFoldersOfThisProgram) {
  // Nothing here creates this folder. Help is expected to show the value and end with 0, while a
  // normal run with a missing folder in the variable is expected to end with 64.
  const ProgramRun run = RunProgramWithEnv({"--help"}, "", {"COPPER_WALRUSES_DATA=/some/where"});
  EXPECT_EQ(run.exit_code, 0);
  // Both program folders derive from this one: a program at /w/build/copper-walruses gives
  // /w/build/data and /w/share/copper-walruses.
  const std::string build = fs::path(CW_PROGRAM).parent_path().string();
  for (const std::string& line :
       {std::string("COPPER_WALRUSES_DATA names, when set (now /some/where)"),
        (fs::path(build).parent_path() / "share" / "copper-walruses").string() +
            " (this install's)",
        build + "/data (a build tree's)"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}
}  // namespace
