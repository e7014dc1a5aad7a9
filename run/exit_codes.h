// The program's exit codes: the intro's own, then the host's. --help's list
// and the README's table are made from kExitCodes.
#pragma once
#include <span>

constexpr int kExitNormal = 0;
constexpr int kExitPointStoreFull = 1;
constexpr int kExitUsage = 64;
constexpr int kExitKeysUsedUp = 65;
constexpr int kExitNoDisplay = 69;
constexpr int kExitOutputFailed = 70;
constexpr int kExitSigint = 130;
constexpr int kExitSigterm = 143;

struct ExitCodeMeaning {
  const char* codes;    // one code, or several ("130, 143")
  const char* meaning;  // one sentence without a full stop
};
extern const std::span<const ExitCodeMeaning> kExitCodes;
