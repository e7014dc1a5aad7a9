// The page's keys from the program's one key table: the names ?keys= takes,
// and what each KeyboardEvent.code types.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_table.h"

namespace {
// text as a JSON string.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}
}  // namespace

extern "C" {
// A key list as --keys takes it, as JSON: {"codes":[first, scan, ...]} or
// {"error":"unknown key \"foo\" (item 2)"}. The text lasts until the next
// call.
EMSCRIPTEN_KEEPALIVE const char* CwParseKeys(const char* list) {
  static std::string result;
  std::vector<KeyPress> keys;
  std::string error;
  if (!ParseKeyList(list ? list : "", keys, error)) {
    result = "{\"error\":" + Quoted(error) + "}";
    return result.c_str();
  }
  result = "{\"codes\":[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) result += ',';
    result += std::to_string(keys[i].first) + "," + std::to_string(keys[i].scan);
  }
  result += "]}";
  return result.c_str();
}

// The key table by KeyboardEvent.code (DomKeyTableJson).
EMSCRIPTEN_KEEPALIVE const char* CwKeyTable() {
  static const std::string table = DomKeyTableJson();
  return table.c_str();
}
}
