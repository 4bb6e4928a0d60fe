// The shortcuts of the search: an expression whose code begins with two or
// more literal characters is searched by looking for them as a whole, one
// whose fast map admits at most three characters with memchr. Both must
// find exactly what the character-by-character search finds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "match/regexpr/regexpr.h"

namespace {

void CompileInto(const std::string& expression, PatternBuffer& buffer, bool with_fastmap) {
  RegexSetSyntax(kRegexProgramSyntax);
  if (with_fastmap) buffer.fastmap = std::make_unique<uint8_t[]>(256);
  ASSERT_EQ(RegexCompile(expression, buffer), nullptr) << expression;
  RegexCompileFastmap(buffer);
}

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
      MatchRegisters fast_registers{};
      MatchRegisters plain_registers{};
      int a = RegexSearch(fast, text, start, range, &fast_registers);
      int b = RegexSearch(plain, text, start, range, &plain_registers);
      ASSERT_EQ(a, b) << expression << " in '" << text << "' from " << start << " range " << range;
      if (a >= 0) {
        EXPECT_EQ(fast_registers.start[0], plain_registers.start[0]);
        EXPECT_EQ(fast_registers.end[0], plain_registers.end[0]) << expression << " in '" << text << "'";
      }
    }
  }
}

}  // namespace
