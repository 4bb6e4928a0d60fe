// What the console shows for a text of the program: the console converts
// code page 437 to UTF-8 under a UTF-8 locale and passes it through
// otherwise, so expected console output is written through this.
#pragma once

#include <string>

#include "platform/console.h"
#include "util/cp437.h"

inline std::string Shown(const std::string& cp437) {
  return ConsoleUsesUtf8() ? Cp437ToUtf8(cp437) : cp437;
}
