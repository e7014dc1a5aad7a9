// The program: the command line, then one run of the intro.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host/cli/data_folder.h"
#include "host/cli/options.h"
#include "host/cli/run.h"
#include "run/exit_codes.h"
#include "run/paths.h"

namespace {
int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    SayLine("%s (see --help)", error.c_str());
    return kExitUsage;
  }
  if (options.show_help) {
    std::fputs(HelpText().c_str(), stdout);
    std::fputs(DataSearchHelp(ThisProcessPlaces()).c_str(), stdout);
    return kExitNormal;
  }
  if (options.show_version) {
    std::fputs(kVersionText, stdout);
    return kExitNormal;
  }
  if (!ChooseDataFolder(options)) return kExitUsage;
  return PlayIntro(options);
}
}  // namespace

int main(int argc, char** argv) {
  // The run ends its own faults (run/run.h); this is for the command line's.
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    SayLine("the program failed inside (%s)", error.what());
  } catch (...) {
    SayLine("the program failed inside");
  }
  return kExitOutputFailed;
}
