// The page's keys from the program's one key table: what each
// KeyboardEvent.code types.
#include <emscripten.h>

#include <string>

#include "platform/key_table.h"

extern "C" {
// The key table by KeyboardEvent.code (DomKeyTableJson).
EMSCRIPTEN_KEEPALIVE const char* CwKeyTable() {
  static const std::string table = DomKeyTableJson();
  return table.c_str();
}
}
