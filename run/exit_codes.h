// The program's exit codes: the intro's own, then the host's, named here for
// every layer. --help's list is made from kExitCodes; the README's table is
// checked against it (tests/exit_codes_test.cpp).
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
