// The shortcuts of the search: an expression whose code begins with two or
// more literal characters is searched by looking for them as a whole, one
// whose fast map admits at most three characters with memchr. Both must
// find exactly what the character-by-character search finds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "match/regexpr/fast_search_support.h"
#include "match/regexpr/regexpr.h"

namespace {

TEST(LiteralPrefixTest, PrefixIsTheLeadingRunOfLiterals) {
  struct Case {
    const char* expression;
    const char* prefix;
  };
  const Case cases[] = {
      {"gewinnspiel", "gewinnspiel"}, {"abc*", "ab"}, {"ab?c", ""},
      {"abc|abd", ""},                {"(ab)c", ""},   {"^abc", ""},   {"a", ""},
      {"ab[cd]e", "ab"},              {"ab.*cd", "ab"},
  };
  for (const Case& c : cases) {
    PatternBuffer buffer;
    CompileInto(c.expression, buffer, true);
    EXPECT_EQ(buffer.literal_prefix, c.prefix) << c.expression;
  }
}

TEST(LiteralPrefixTest, SameResultsAsTheSearchWithoutFastMap) {
  const std::vector<std::string> expressions = {
      "ab",   "abc*",  "ab+c",  "aab",    "ab.*b", "ab[ab]a", "ba\\>", "abab", "a\\.b",
      "a|b",  "ab|ba", "b.|a$", "a$|b",   "(a|b)a", "[ab]\\.", "\\.|b", "a|$", "x|ab"};
  std::mt19937 random(7);
  const std::string alphabet = "ab. \n";
  for (const std::string& expression : expressions) {
    PatternBuffer fast;
    PatternBuffer plain;
    CompileInto(expression, fast, true);
    CompileInto(expression, plain, false);
    for (int round = 0; round < 400; ++round) {
      std::string text;
      size_t length = random() % 40;
      for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
      int start = text.empty() ? 0 : static_cast<int>(random() % (text.size() + 1));
      int range = static_cast<int>(random() % (text.size() + 2));
      ExpectSameSearch(fast, plain, expression, text, start, range);
    }
  }
}

}  // namespace
