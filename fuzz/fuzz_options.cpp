// Fuzz target for the keyword=value reader: the input is a whole file, read
// section by section as the pattern loader does. Every reading must end,
// every next offset must lie beyond the section it follows, and the line
// counter must only grow.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/filter_context.h"
#include "config/options.h"
#include "fuzz_support.h"
#include "util/arrays.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      fuzz_support::WriteFile("input.mus", std::string_view(reinterpret_cast<const char*>(data), size));
  bool flag = false;
  int16_t number = 0;
  OptionalText text, lower;
  StrArray list, lower_list;
  OptionList options;
  options.quiet = true;
  options.report_unknown = size > 0 && (data[0] & 1) != 0;
  AddOption(options, "flag", kOptionFlag, &flag);
  AddOption(options, "zahl", kOptionNumber, &number);
  AddOption(options, "text", kOptionText, &text);
  AddOption(options, "klein", kOptionLowerText, &lower);
  AddOption(options, "liste", kOptionList, &list);
  AddOption(options, "kliste", kOptionLowerList, &lower_list);

  int32_t start = 0;
  int32_t line = 0;
  for (;;) {
    int32_t next = -1;
    int32_t before = line;
    if (!ReadOptionFile(path, start, &next, &line, options)) break;
    Check(line > before);
    Check(next == 0 || (next > start && static_cast<size_t>(next) <= size));
    if (next == 0) break;
    start = next;
  }
  FreeOptionList(options);
  return 0;
}
