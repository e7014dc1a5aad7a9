// The command line: options, their values, and the key list.
#include "host/cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
TEST(KeyList, Names) {
  std::vector<KeyPress> keys;
  ASSERT_TRUE(ParseKeyList("up,down,left,right,enter,esc,space,a,7", keys));
  ASSERT_EQ(keys.size(), 9u);
  EXPECT_EQ(keys[0].scan, 72);
  EXPECT_EQ(keys[3].scan, 77);
  EXPECT_EQ(keys[4].first, 13);
  EXPECT_EQ(keys[5].first, 27);
  EXPECT_EQ(keys[6].first, 32);
  EXPECT_EQ(keys[7].first, 'a');
  EXPECT_EQ(keys[8].first, '7');
  EXPECT_FALSE(ParseKeyList("enter,bogus", keys));
  EXPECT_FALSE(ParseKeyList("", keys));
}

TEST(Options, ValuesAndErrors) {
  Options options;
  std::string error;
  ASSERT_TRUE(
      ParseOptions({"-C", "data", "--headless", "--keys", "enter", "--scale", "4"}, options, error))
      << error;
  EXPECT_EQ(options.data_directory, "data");
  EXPECT_TRUE(options.headless);
  EXPECT_TRUE(options.have_keys);
  EXPECT_EQ(options.window.scale, 4);

  const std::vector<std::vector<std::string>> bad = {
      {"--data"},      {"--scale", "0"},    {"--scale", "17"}, {"--scale", "3x"},
      {"--scale", ""}, {"--keys", "bogus"}, {"--nope"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_FALSE(ParseOptions(args, options, error));
    EXPECT_FALSE(error.empty());
  }
}
}  // namespace
