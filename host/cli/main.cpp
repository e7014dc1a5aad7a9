// The program: the command line, then one run of the intro.
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/options.h"
#include "host/cli/run.h"

namespace {
constexpr int kExitUsage = 64;
}

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    std::fprintf(stderr, "copper-walruses: %s (see --help)\n", error.c_str());
    return kExitUsage;
  }
  if (options.show_help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.show_version) {
    std::fputs(kVersionText, stdout);
    return 0;
  }
  return PlayIntro(options);
}
