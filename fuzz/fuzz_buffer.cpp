// Fuzz target for the buffer passes: arbitrary bytes as a buffer go through
// the header pass, the body pass and, for half the inputs, the evaluation
// and rewrite of a few fixed patterns. Every input must end in a finished
// loop or a stop of the run, never in a crash. (Without patterns the output
// is not always the input: control characters in header lines are removed
// with warning 107.)
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"

namespace {

// Header, body and pseudo-header conditions, a rewrite that adds a board,
// one that deletes recipients and one that inserts body text; nothing that
// leaves the output file.
constexpr const char kPatterns[] =
    "BET=x\r\nBRETT=/B\r\nend\r\n"
    "SUCHEN=body = \"a.*b\" | abs = \"@\"\r\nBRETT=/C\r\nVERSCHIEBEN=j\r\nend\r\n"
    "EMP=/a\r\nLOESCHEN=/a\r\nend\r\n"
    "SUCHEN=len > 3\r\nN-HEADER=Org: Firma\r\nend\r\n"
    // Inserted body text: the rewrite states a new LEN.
    "BET=text\r\nTEXT=Hinweis\r\nBRETT=/T\r\nend\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool with_patterns = (data[0] & 1) != 0;
  const std::string_view buffer(reinterpret_cast<const char*>(data + 1), size - 1);
  auto context = fuzz_support::NewContext();
  if (with_patterns) {
    StrArray files;
    files.Add(fuzz_support::WriteFile("fest.mus", kPatterns));
    if (!fuzz_support::Load(*context, files)) std::abort();  // the fixed patterns are sound
  }
  fuzz_support::Process(*context, buffer);
  return 0;
}
