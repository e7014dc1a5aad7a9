// The command line: options, their values, and the key list.
#include "host/cli/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
// Each press as (first code, scan code).
std::vector<std::pair<int, int>> Codes(const std::vector<KeyPress>& keys) {
  std::vector<std::pair<int, int>> codes;
  // The scan code counts only when the first code is 0. For other keys it is set to 0, so Enter
  // compares as (13, 0) whatever scan code the parser gave it.
  for (const KeyPress& key : keys) codes.emplace_back(key.first, key.first == 0 ? key.scan : 0);
  return codes;
}

// Names in any case; a letter types itself as written.
TEST(KeyList, Presses) {
  const struct {
    const char* list;
    std::vector<std::pair<int, int>> codes;
  } kCases[] = {
      {"up,down,left,right,enter,esc,space,a,7",
       {{0, 72}, {0, 80}, {0, 75}, {0, 77}, {13, 0}, {27, 0}, {32, 0}, {'a', 0}, {'7', 0}}},
      {"UP,Down,eNTER,Esc,A", {{0, 72}, {0, 80}, {13, 0}, {27, 0}, {'A', 0}}},
      {"ENTER,Enter,enter,ENTER", {{13, 0}, {13, 0}, {13, 0}, {13, 0}}},
      {"RIGHT,Left,SPACE,sPaCe,z,Z,0,9",
       {{0, 77}, {0, 75}, {32, 0}, {32, 0}, {'z', 0}, {'Z', 0}, {'0', 0}, {'9', 0}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.list);
    // A fresh vector for each case, so keys from an earlier list cannot make up for missing ones.
    std::vector<KeyPress> keys;
    ASSERT_TRUE(ParseKeyList(c.list, keys));
    EXPECT_EQ(Codes(keys), c.codes);
  }
}

TEST(KeyList, TheErrorNamesTheBadItem) {
  // Items count from 1, and an empty item counts too: "enter," has an empty second item. Spaces
  // are not trimmed, so "enter " is unknown, and a refused name is quoted back byte for byte.
  const struct {
    const char* list;
    const char* error;
  } kCases[] = {
      {"enter,foo", "unknown key \"foo\" (item 2)"},
      {"bogus", "unknown key \"bogus\" (item 1)"},
      {"", "unknown key \"\" (item 1)"},
      {"enter,", "unknown key \"\" (item 2)"},
      {"up,,down", "unknown key \"\" (item 2)"},
      {"enter,enter,ab", "unknown key \"ab\" (item 3)"},
      {"enter,!", "unknown key \"!\" (item 2)"},
      {"ENTER,Enter,entr", "unknown key \"entr\" (item 3)"},
      {"enter ,enter", "unknown key \"enter \" (item 1)"},
      {"up,escape", "unknown key \"escape\" (item 2)"},
      {"\xc3\xa9", "unknown key \"\xc3\xa9\" (item 1)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.list);
    std::vector<KeyPress> keys;
    std::string error;
    EXPECT_FALSE(ParseKeyList(c.list, keys, error));
    EXPECT_EQ(error, c.error);
    // The form without an error text must refuse the same lists.
    EXPECT_FALSE(ParseKeyList(c.list, keys));
  }
}

TEST(Options, ValuesAndErrors) {
  // One Options object serves every parse in this test, so the checks also show that nothing
  // carries over from one command line to the next.
  Options options;
  std::string error;
  ASSERT_TRUE(ParseOptions(
      {"-C", "data", "--headless", "--keys", "enter", "--scale", "4", "--key-delay", "1000"},
      options, error))
      << error;
  EXPECT_EQ(options.data_directory, "data");
  EXPECT_TRUE(options.headless);
  EXPECT_TRUE(options.have_keys);
  EXPECT_EQ(options.window.scale, 4);
  EXPECT_EQ(options.key_delay_ms, 1000);
  // The delay of 1000 from the first parse must give way to the default of 100 although this line
  // does not mention it.
  ASSERT_TRUE(ParseOptions({"--headless"}, options, error));
  EXPECT_EQ(options.key_delay_ms, 100);
  EXPECT_TRUE(options.window.vsync);
  EXPECT_EQ(options.window.refresh_hz, 0);
  ASSERT_TRUE(ParseOptions({"--vsync", "off", "--refresh", "70"}, options, error)) << error;
  EXPECT_FALSE(options.window.vsync);
  EXPECT_EQ(options.window.refresh_hz, 70);
  // When an option is repeated, the last value wins.
  ASSERT_TRUE(ParseOptions({"--vsync", "off", "--vsync", "on"}, options, error)) << error;
  EXPECT_TRUE(options.window.vsync);

  // The numbers sit just outside their ranges where they can: 0 and 17 for a scale of 1 to 16,
  // 60001 for a delay of up to 60000, 501 for a rate of up to 500. The twenty nines do not fit in
  // 64 bits and must be refused, not wrapped into range.
  const std::vector<std::vector<std::string>> bad = {
      {"--data"},
      {"--data", ""},
      {"-C", ""},
      {"--scale", "0"},
      {"--scale", "17"},
      {"--scale", "3x"},
      {"--scale", ""},
      {"--scale", "-3"},
      {"--keys", "bogus"},
      {"--key-delay", "-1"},
      {"--key-delay", "60001"},
      {"--key-delay", "1.5"},
      {"--key-delay", "99999999999999999999"},
      {"--vsync"},
      {"--vsync", "yes"},
      {"--vsync", "ON"},
      {"--refresh", "0"},
      {"--refresh", "70.086"},
      {"--refresh", "501"},
      {"--nope"},
      // An option where a value belongs is not taken as the value.
      {"--data", "--headless"},
      {"-C", "--headless"},
      {"--dump", "--wav", "x.wav"},
      {"--record", "--headless"},
  };
  for (const auto& args : bad) {
    // Some cases hold a single argument, so the second is added to the trace only when there is
    // one.
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_FALSE(ParseOptions(args, options, error));
    EXPECT_FALSE(error.empty());
  }
  ASSERT_FALSE(ParseOptions({"--data", "--headless"}, options, error));
  EXPECT_EQ(error, "--data needs a value, not the option --headless");
  ASSERT_FALSE(ParseOptions({"-C", ""}, options, error));
  EXPECT_EQ(error, "-C needs a folder, not an empty name");
  ASSERT_FALSE(ParseOptions({"--keys", "enter,foo"}, options, error));
  EXPECT_EQ(error, "--keys: unknown key \"foo\" (item 2)");
}
// Every option's names, as the table holds them.
std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (const OptionRow& row : kOptionRows) {
    names.insert(row.name);
    // The second name is optional, and a std::string must not be made from a null pointer.
    if (row.other_name) names.insert(row.other_name);
  }
  return names;
}

// The option names in a text ("-C", "--data").
std::set<std::string> NamesIn(const std::string& text) {
  // The first group wants the start of the text or a character that is neither a hyphen nor part
  // of a word. So --key-delay is found whole, and its -delay is not taken for another option. The
  // name itself is the second group.
  static const std::regex kName("(^|[^-\\w])(--?[A-Za-z][a-z-]*)");
  std::set<std::string> names;
  // The iterator named end is default-constructed, which is how the standard library marks the end
  // of the matches.
  for (std::sregex_iterator it(text.begin(), text.end(), kName), end; it != end; ++it) {
    names.insert((*it)[2]);
  }
  return names;
}

// A file that cannot be opened gives an empty text. No names are then found in it, and the
// comparison with the table fails instead of passing unnoticed.
std::string SourceFile(const std::string& name) {
  std::ifstream in(std::string(CW_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// --help, the manual page's list and the README's table name the options of
// the table, each of them and no other.
TEST(Options, HelpManualPageAndReadmeListTheTable) {
  const std::string help = HelpText();
  std::string head;  // "-C DIR, --data DIR" of each --help line
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // Only lines that start with two spaces and a hyphen introduce an option. Their first 22
    // characters hold the names; the cut keeps out options that are merely mentioned in a
    // description.
    if (line.rfind("  -", 0) == 0) head += line.substr(0, 22) + "\n";
  }
  EXPECT_EQ(NamesIn(head), TableNames()) << head;

  // The manual page: the line after each .TP of its OPTIONS section.
  std::string man_heads;
  {
    std::istringstream man(SourceFile("packaging/copper-walruses.6.in"));
    bool in_options = false, after_tp = false;
    for (std::string line; std::getline(man, line);) {
      // Each section heading decides anew, so the next .SH after OPTIONS ends the search.
      if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
      // The manual page writes a hyphen as \- and the names are matched with plain ones. Without
      // the replacement, \-\-data would be read as -data.
      if (in_options && after_tp)
        man_heads += std::regex_replace(line, std::regex("\\\\-"), "-") + "\n";
      // Set after the line has been used, so on the next pass it tells whether the line before was
      // a .TP.
      after_tp = line.rfind(".TP", 0) == 0;
    }
  }
  EXPECT_EQ(NamesIn(man_heads), TableNames()) << man_heads;

  // The README: the first column of the options' table.
  std::string readme_heads;
  {
    std::istringstream readme(SourceFile("README.md"));
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
      // The table starts at this exact heading and ends at the first line without a leading bar,
      // so other tables in the README do not count.
      if (line == "| option | meaning |")
        in_table = true;
      else if (line.rfind("|", 0) != 0)
        in_table = false;
      // The search starts at 1 to skip the leading bar: "| -C | folder |" is cut to "| -C ". The
      // heading and the rule below it pass through too, but hold no option names.
      if (in_table) readme_heads += line.substr(0, line.find('|', 1)) + "\n";
    }
  }
  EXPECT_EQ(NamesIn(readme_heads), TableNames()) << readme_heads;
}

// The table's errors name the option as it was typed.
TEST(Options, ErrorsNameTheOptionAsTyped) {
  Options options;
  std::string error;
  // Folder errors appear under both spellings, --data and -C, since the message must repeat the
  // one typed and not the table's main name.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } kCases[] = {
      {{"--scale", "0"}, "--scale takes a number from 1 to 16"},
      {{"--vsync", "yes"}, "--vsync takes on or off"},
      {{"--key-delay", "x"}, "--key-delay takes milliseconds from 0 to 60000"},
      {{"--refresh", "0"}, "--refresh takes a refresh rate in Hz from 1 to 500"},
      {{"--data", ""}, "--data needs a folder, not an empty name"},
      {{"-C"}, "-C needs a value"},
      {{"-x"}, "unknown option -x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(ParseOptions(c.args, options, error));
    EXPECT_EQ(error, c.error);
  }
  // --help and -h stop the parse: what follows is not looked at.
  for (const char* help : {"--help", "-h"}) {
    // The unknown --nope would fail the parse if it were reached, so success shows that reading
    // stopped at the help option.
    ASSERT_TRUE(ParseOptions({"--scale", "2", help, "--nope"}, options, error)) << help;
    EXPECT_TRUE(options.show_help);
  }
}
}  // namespace
