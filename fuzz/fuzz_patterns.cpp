// Fuzz target for the pattern loader: arbitrary bytes as a pattern file go
// through LoadPatterns (the option reader, the keyword table, SUCHEN
// expressions, conditions, search texts and the checks of each record).
// Every input must load or stop the run, never crash. The loaded patterns
// are not run: their actions could start programs and write files.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto context = fuzz_support::NewContext();
  StrArray files;
  files.Add(fuzz_support::WriteFile(
      "fuzz.mus", std::string_view(reinterpret_cast<const char*>(data), size)));
  fuzz_support::Load(*context, files);
  return 0;
}
