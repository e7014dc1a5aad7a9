// The command line: options, their values, and the key list.
#include "host/cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {
// Each press as (first code, scan code).
std::vector<std::pair<int, int>> Codes(const std::vector<KeyPress>& keys) {
  std::vector<std::pair<int, int>> codes;
  // A key with a nonzero first code has its scan code set to 0 here, so the tables needn't know
  // it: enter compares as {13, 0} whatever scan code it carries, while up keeps its own as {0,
  // 72}.
  for (const KeyPress& key : keys) codes.emplace_back(key.first, key.first == 0 ? key.scan : 0);
  return codes;
}

// Names in any case; a letter types itself as written.
TEST(KeyList, Presses) {
  const struct {
    const char* list;
    // Compared whole, so order and repeats count: four enters must give four presses.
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
    std::vector<KeyPress> keys;
    // An ASSERT leaves the whole test at the first list refused, so the lists after it are not
    // tried.
    ASSERT_TRUE(ParseKeyList(c.list, keys));
    EXPECT_EQ(Codes(keys), c.codes);
  }
}

TEST(KeyList, TheErrorNamesTheBadItem) {
  const struct {
    const char* list;
    // Items count from 1 and an empty one counts too: "enter," fails at item 2. The item is quoted
    // as written, so the space in "enter " shows.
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
    // The overload without an error text must refuse the same lists.
    EXPECT_FALSE(ParseKeyList(c.list, keys));
  }
}

TEST(Options, ValuesAndErrors) {
  // One object serves every parse below, so a value left over from an earlier call would show.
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
  // The delay was 1000 after the first parse; a command line that doesn't give it must bring back
  // the default of 100.
  ASSERT_TRUE(ParseOptions({"--headless"}, options, error));
  EXPECT_EQ(options.key_delay_ms, 100);
  EXPECT_TRUE(options.window.vsync);
  EXPECT_EQ(options.window.refresh_hz, 0);
  ASSERT_TRUE(ParseOptions({"--vsync", "off", "--refresh", "70"}, options, error)) << error;
  EXPECT_FALSE(options.window.vsync);
  EXPECT_EQ(options.window.refresh_hz, 70);
  // The later of two equal options wins: off, then on, ends as on.
  ASSERT_TRUE(ParseOptions({"--vsync", "off", "--vsync", "on"}, options, error)) << error;
  EXPECT_TRUE(options.window.vsync);

  // The numbers lie just outside a range (0 and 17, -1 and 60001, 0 and 501), have trailing
  // characters or a fraction, or, with twenty nines, overflow 64 bits. Unlike key names, "ON" is
  // refused for its case.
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
    // The size check keeps a lone option such as --vsync from reading a second argument that isn't
    // there.
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_FALSE(ParseOptions(args, options, error));
    EXPECT_FALSE(error.empty());
  }
  ASSERT_FALSE(ParseOptions({"--data", "--headless"}, options, error));
  EXPECT_EQ(error, "--data needs a value, not the option --headless");
  ASSERT_FALSE(ParseOptions({"-C", ""}, options, error));
  // The message names the option as it was typed, -C and not --data.
  EXPECT_EQ(error, "-C needs a folder, not an empty name");
  ASSERT_FALSE(ParseOptions({"--keys", "enter,foo"}, options, error));
  // The key list's own error follows the option's name unchanged.
  EXPECT_EQ(error, "--keys: unknown key \"foo\" (item 2)");
}
}  // namespace
