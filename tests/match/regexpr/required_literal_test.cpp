// The required-literal shortcut of the search: a text that holds none of the
// literals every match must contain is passed over without the matcher, and
// literals are looked for by their least common character. Both must give
// exactly what the search without a fast map gives, registers and the
// matcher's running out of steps or space included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "match/regexpr/fast_search_support.h"
#include "match/regexpr/regexpr.h"
#include "match/regexpr/regexpr_internal.h"
#include "support/matcher_switches.h"

namespace {

std::vector<std::string> Literals(const std::string& expression) {
  PatternBuffer buffer;
  CompileInto(expression, buffer, true);
  std::vector<std::string> texts;
  for (const PatternBuffer::RequiredLiteral& literal : buffer.required_literals) {
    texts.push_back(literal.text);
  }
  return texts;
}

TEST(RequiredLiteralTest, LiteralsEveryMatchContains) {
  using List = std::vector<std::string>;
  EXPECT_EQ(Literals("kettenschaltung1|festplatte 1x"), (List{"kettenschaltung1", "festplatte 1x"}));
  EXPECT_EQ(Literals("^> .*speicherfehler1"), List{"speicherfehler1"});
  EXPECT_EQ(Literals("^[0-9]*[0-2]00\\."), List{"00."});
  EXPECT_EQ(Literals("(ab|cd)efg"), List{"efg"});
  EXPECT_EQ(Literals("xa(b|c)|yab"), (List{"xa", "yab"}));
  EXPECT_EQ(Literals("x(ab|cd)e|yab"), List{});  // the run of x ends at the alternation
  // Nothing every match must contain, or a shape the bounds do not cover.
  EXPECT_EQ(Literals("a?bc|d"), List{});
  EXPECT_EQ(Literals("[ab]c|de*"), List{});
  EXPECT_EQ(Literals("(a|aa)*c"), List{});
  EXPECT_EQ(Literals("(ab)\\1xyz"), List{});
  EXPECT_EQ(Literals("a*xyz.*q"), List{});  // two loops
}

TEST(RequiredLiteralTest, SameResultsAsTheSearchWithoutFastMap) {
  const std::vector<std::string> expressions = {
      "ab|ba",      "abc|ca",     "^> .*aab",   "^.*ab$",    "a.*ba",     "(ab|ba)c",
      "c(ab|b)a",   "x[ab]*ab",   "[ab]*cab",   "(a)(b)|(c)a", "\\<ab|ba\\>", "ab+a",
      "(a.)*bc",    "a?b?c?ab",   "(ab|cd)e|f?ca", "bab",    "ab\\.", "(a|b)(a|b)c|ac",
      "a.b.c|ca",   "^ab|ba$",    "((ab))c",    "(a|aa)*c",  "a+b+ca"};
  std::mt19937 random(20261221);
  const std::string alphabet = "abc. >\nx";
  for (const std::string& expression : expressions) {
    PatternBuffer fast;
    PatternBuffer plain;
    CompileInto(expression, fast, true);
    CompileInto(expression, plain, false);
    for (int round = 0; round < 600; ++round) {
      std::string text;
      const size_t length = random() % (round % 10 == 0 ? 300 : 30);
      // Some texts without the letter 'a' or 'c', so the shortcut applies.
      const std::string letters = round % 3 == 0 ? "b. >\nx" : (round % 3 == 1 ? "ab. >x" : alphabet);
      for (size_t i = 0; i < length; ++i) text.push_back(letters[random() % letters.size()]);
      const int start = text.empty() ? 0 : static_cast<int>(random() % (text.size() + 1));
      const int range = static_cast<int>(random() % (text.size() + 2));
      ExpectSameSearch(fast, plain, expression, text, start, range);
    }
  }
}

// Without the memo and with a small step budget the search runs out on
// long texts; the shortcut must then give way, so that the search still
// reports it. The budget is the search's, so the comparison is with the
// same fast map searched without the shortcut.
TEST(RequiredLiteralTest, RunningOutOfStepsIsStillReported) {
  KeptMatcherSwitches restore;
  regexpr_internal::match_memo = false;
  std::mt19937 random(5);
  int ran_out = 0;
  for (uint32_t budget : {3u, 2000u, 20000u}) {
    regexpr_internal::match_step_budget = budget;
    for (const std::string expression : {"b.*aab", "(bb|b)(bb|b)(bb|b)(bb|b)(bb|b)ca", "ca|ab"}) {
      PatternBuffer fast;
      PatternBuffer unskipped;
      CompileInto(expression, fast, true);
      CompileInto(expression, unskipped, true);
      unskipped.required_literals.clear();
      for (int round = 0; round < 200; ++round) {
        std::string text;
        const size_t length = random() % 400;
        for (size_t i = 0; i < length; ++i) text.push_back("bbbx"[random() % 4]);
        ExpectSameSearch(fast, unskipped, expression, text, 0, static_cast<int>(text.size()));
        if (RegexSearch(unskipped, text, 0, static_cast<int>(text.size()), nullptr) == -2) ++ran_out;
      }
    }
  }
  // The comparison above covered searches that ran out.
  EXPECT_GT(ran_out, 100);
}

// The literal search by the least common character finds the first
// occurrence, also where the text begins or ends with it or holds only
// part of it.
TEST(RequiredLiteralTest, LiteralPrefixFoundByItsRarestCharacter) {
  const std::vector<std::string> expressions = {"ex1a", "1xab*", "aax1.", "ba1", "xxab", "a1a1b"};
  std::mt19937 random(11);
  const std::string alphabet = "ab1x";
  for (const std::string& expression : expressions) {
    PatternBuffer fast;
    PatternBuffer plain;
    CompileInto(expression, fast, true);
    CompileInto(expression, plain, false);
    for (int round = 0; round < 800; ++round) {
      std::string text;
      const size_t length = random() % 25;
      for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
      const int start = text.empty() ? 0 : static_cast<int>(random() % (text.size() + 1));
      const int range = static_cast<int>(random() % (text.size() + 2));
      ExpectSameSearch(fast, plain, expression, text, start, range);
    }
  }
}

}  // namespace
