// Searching an empty text (a view without any storage behind it, as an
// empty header value or body line is handed over) through the fast-map
// scan: no byte may be touched, and the sanitizer build checks that no
// library routine is given the missing storage.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "match/regexpr/regexpr.h"

namespace {

struct EmptyCase {
  const char* expression;
  int expected;  // start of the match, -1 for none
};

TEST(RegexSearchEmptyText, FastMapScanOverNothing) {
  const EmptyCase kCases[] = {
      {"a|b", -1},     // fast map of two characters, no leading literal
      {"(x|y|z)q", -1},
      {"[ab]*$", 0},   // may match empty at the end
      {"hallo", -1},   // a leading literal run
      {"", 0},
      {"()\\1", 0},  // a back-reference to an empty group compares nothing
      {"(a*)\\1$", 0},
  };
  for (const EmptyCase& c : kCases) {
    RegexSetSyntax(kRegexProgramSyntax);
    PatternBuffer buffer;
    buffer.fastmap = std::make_unique<uint8_t[]>(256);
    ASSERT_EQ(RegexCompile(c.expression, buffer), nullptr) << c.expression;
    RegexCompileFastmap(buffer);
    EXPECT_EQ(RegexSearch(buffer, std::string_view(), 0, 0, nullptr), c.expected) << c.expression;
  }
}

}  // namespace
