// libFuzzer target: the command-line parser on any arguments (the input
// split at zero bytes) and the key list parser on any text. A refusal comes
// with a reason; an accepted line holds only values the program can use;
// the same line always parses the same way; a key list is accepted exactly
// when every comma-separated item is a key name (in any case) or one letter
// or digit.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/options.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
struct Named {
  std::string_view name;
  KeyPress press;
};
const Named kKeys[] = {{"up", {0, 72}},    {"down", {0, 80}}, {"left", {0, 75}}, {"right", {0, 77}},
                       {"enter", {13, 0}}, {"esc", {27, 0}},  {"space", {32, 0}}};

// Key names count in any case.
bool SameName(std::string_view item, std::string_view name) {
  if (item.size() != name.size()) return false;
  for (std::size_t i = 0; i < item.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(item[i])) != name[i]) return false;
  }
  return true;
}

// The press an item of a key list stands for; false when it names none.
bool KeyOf(std::string_view item, KeyPress& press) {
  for (const Named& key : kKeys) {
    if (SameName(item, key.name)) {
      press = key.press;
      return true;
    }
  }
  if (item.size() != 1 || !std::isalnum(static_cast<unsigned char>(item[0]))) return false;
  press = {static_cast<uint8_t>(item[0]), 0};
  return true;
}

bool KnownPress(const KeyPress& press) {
  if (press.first == 0) {
    return press.scan == 72 || press.scan == 80 || press.scan == 75 || press.scan == 77;
  }
  return press.scan == 0;
}

void CheckKeyList(std::string_view list) {
  std::vector<KeyPress> keys;
  bool ok = true;
  std::vector<KeyPress> expected;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view item = list.substr(start, comma - start);
    KeyPress press{};
    if (KeyOf(item, press)) {
      expected.push_back(press);
    } else {
      ok = false;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  fuzz::Check(ParseKeyList(list, keys) == ok, "a key list is accepted exactly when every item is");
  if (!ok) return;
  fuzz::Check(keys.size() == expected.size(), "one press per item");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    fuzz::Check(keys[i].first == expected[i].first && keys[i].scan == expected[i].scan,
                "each item gives its press");
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckKeyList(input);

  std::vector<std::string> args;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  Options options;
  std::string error;
  bool ok = false;
  try {
    ok = ParseOptions(args, options, error);
  } catch (...) {
    fuzz::Check(false, "the parser throws nothing");
  }
  if (!ok) {
    fuzz::Check(!error.empty(), "a refused command line says why");
  } else if (!options.show_help && !options.show_version) {
    fuzz::Check(options.window.scale >= 1 && options.window.scale <= 16, "the scale is 1 to 16");
    for (const KeyPress& press : options.keys) fuzz::Check(KnownPress(press), "keys are known");
    fuzz::Check(options.have_keys || options.keys.empty(), "keys come only from --keys");
    fuzz::Check(options.key_delay_ms >= 0 && options.key_delay_ms <= 60000,
                "the key delay is 0 to 60000 ms");
    for (const std::string* value : {&options.data_directory, &options.dump_directory,
                                     &options.wav_path, &options.record_path}) {
      fuzz::Check(value->rfind("--", 0) != 0, "an option is never taken as a value");
    }
  }
  // The same line parses the same way.
  Options again;
  std::string error_again;
  fuzz::Check(ParseOptions(args, again, error_again) == ok && error_again == error,
              "parsing is deterministic");
  return 0;
}
