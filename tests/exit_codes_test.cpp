// The exit codes are written down once (run/exit_codes.h): the README's
// table and --help say the same.
#include "run/exit_codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/cli/options.h"

namespace {
// Holds the README's table and the --help text to kExitCodes. ReadmeExitCodes parses the table
// into rows, which the first test compares by index, so order counts as well as wording. The
// second test undoes the wrapping of the help text and compares it whole with text built from the
// list. The last looks up the named constants among the listed codes.
struct Row {
  std::string codes;
  std::string meaning;
};

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The rows of the README's table under "| exit code | meaning |", the
// code spans' backticks dropped.
std::vector<Row> ReadmeExitCodes() {
  std::ifstream in(std::string(CW_SOURCE_DIR) + "/README.md");
  std::vector<Row> rows;
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (line.rfind("| exit code | meaning |", 0) == 0) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.rfind("|---", 0) == 0) continue;
    // The first line without a leading bar ends the table, so later tables are not read.
    if (line.empty() || line[0] != '|') break;
    std::string plain;
    for (char c : line) {
      if (c != '`') plain += c;
    }
    // The search starts at 1 to pass the leading bar: "| 0 | done |" gives middle 4 and end 11,
    // hence "0" and "done".
    const size_t middle = plain.find('|', 1);
    const size_t end = plain.rfind('|');
    rows.push_back({Trimmed(plain.substr(1, middle - 1)),
                    Trimmed(plain.substr(middle + 1, end - middle - 1))});
  }
  return rows;
}

TEST(ExitCodes, TheReadmeTableIsTheList) {
  const std::vector<Row> rows = ReadmeExitCodes();
  // Stops the test on a mismatch, as the loop indexes both lists by the README's row count.
  ASSERT_EQ(rows.size(), kExitCodes.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].codes, kExitCodes[i].codes);
    EXPECT_EQ(rows[i].meaning, kExitCodes[i].meaning) << "exit code " << rows[i].codes;
  }
}

// Each entry starts its line in --help, its meaning wrapped after it.
TEST(ExitCodes, HelpListsEveryOne) {
  const std::string help = HelpText();
  std::string unwrapped;
  // 12 is the length of the heading with its newline. The loop runs to the end of the help, so the
  // exit codes must come last.
  for (size_t at = help.find("Exit codes:\n") + 12; at < help.size();) {
    const size_t end = help.find('\n', at);
    const std::string line = help.substr(at, end - at);
    EXPECT_LE(line.size(), 80u) << line;
    // Twelve leading spaces mark a continuation, joined with one space; any other line starts an
    // entry.
    unwrapped += (line.rfind("            ", 0) == 0 ? " " + line.substr(12) : "\n" + line);
    at = end + 1;
  }
  std::string expected;
  for (const ExitCodeMeaning& entry : kExitCodes) {
    std::string codes = "  " + std::string(entry.codes);
    // Meanings start at column 12: "  0" gets nine spaces, while codes that reach the column get
    // just one.
    codes = codes.size() < 12 ? codes + std::string(12 - codes.size(), ' ') : codes + " ";
    expected += "\n" + codes + entry.meaning;
  }
  EXPECT_EQ(unwrapped, expected);
}

// The codes the program uses are the list's.
TEST(ExitCodes, TheNamedCodesAreListed) {
  for (const int code : {kExitNormal, kExitPointStoreFull, kExitUsage, kExitKeysUsedUp,
                         kExitNoDisplay, kExitOutputFailed, kExitSigint, kExitSigterm}) {
    bool found = false;
    for (const ExitCodeMeaning& entry : kExitCodes) {
      // The added separators make only whole codes match: ", 13," is not in ", 130,".
      const std::string codes = std::string(", ") + entry.codes + ",";
      if (codes.find(", " + std::to_string(code) + ",") != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << code;
  }
}
}  // namespace
