// Tests of the matcher's bounded work: the expressions that take
// exponential time on a plain backtracking matcher, over 1,000-character
// lines, give the answers of the C library's matcher within the memo's
// bound of steps; ordinary searches never switch the memo on; programs
// without the memo keep their budget per search.
#include <gtest/gtest.h>
#include <regex.h>

#include <string>
#include <vector>

#include "match/regexpr/regexpr.h"
#include "match/regexpr/regexpr_internal.h"
#include "support/matcher_switches.h"

namespace {

PatternBuffer Compiled(const std::string& expression) {
  RegexSetSyntax(kRegexProgramSyntax);
  PatternBuffer buffer;
  buffer.fastmap = std::make_unique<uint8_t[]>(256);
  const char* error = RegexCompile(expression, buffer);
  EXPECT_EQ(error, nullptr) << expression << ": " << error;
  RegexCompileFastmap(buffer);
  return buffer;
}

// The C library's answer (REG_EXTENDED | REG_NEWLINE): where the leftmost
// match begins, -1 for none.
int PosixSearch(const std::string& expression, const std::string& text) {
  regex_t posix;
  if (regcomp(&posix, expression.c_str(), REG_EXTENDED | REG_NEWLINE) != 0) {
    ADD_FAILURE() << "regcomp refused " << expression;
    return -3;
  }
  regmatch_t match[1];
  const int found = regexec(&posix, text.c_str(), 1, match, 0) == 0 ? static_cast<int>(match[0].rm_so) : -1;
  regfree(&posix);
  return found;
}

// Runs of `run` times `repeated` between separators, 1,000 characters in
// all, with `tail` at the end.
std::string Line(char repeated, int run, char separator, const std::string& tail) {
  std::string line;
  while (line.size() + tail.size() < 1000) {
    line.append(static_cast<size_t>(run), repeated);
    line.push_back(separator);
  }
  line.resize(1000 - tail.size());
  return line + tail;
}

TEST(RegexMemo, PathologicalExpressionsEndWithinTheBoundAndAnswerRight) {
  struct Case {
    const char* expression;
    char repeated;
    char separator;
    const char* match_tail;  // a line ending in it holds a match
  };
  const Case cases[] = {
      {"(a|aa)*c", 'a', 'b', "ac"},
      {"(a+)+c", 'a', 'b', "ac"},
      {"(.+)+x", 'a', '\n', "ax"},
      {"((a|a)|(a|aa))*c", 'a', 'b', "ac"},
      {"(x+x+)+y", 'x', 'z', "xxy"},
      {"((a|ab)|(a|(aa|a)+))*c", 'a', 'b', "ac"},
  };
  for (const Case& c : cases) {
    const PatternBuffer buffer = Compiled(c.expression);
    ASSERT_GT(buffer.memo_rows, 0) << c.expression;
    // One run over the whole line, and runs of many lengths: each start
    // position of the plain matcher explodes a little.
    std::vector<std::string> lines;
    for (int run : {1000, 3, 7, 12, 20, 33}) {
      lines.push_back(Line(c.repeated, run, c.separator, ""));
      lines.push_back(Line(c.repeated, run, c.separator, c.match_tail));
    }
    for (const std::string& line : lines) {
      SCOPED_TRACE(std::string(c.expression) + " on a line ending in '" + line.substr(990) + "'");
      RegexWork work;
      MatchRegisters registers{};
      const int size = static_cast<int>(line.size());
      const int found = RegexSearch(buffer, line, 0, size, &registers, &work);
      EXPECT_EQ(found, PosixSearch(c.expression, line));
      EXPECT_LT(work.steps, static_cast<uint64_t>(buffer.used) * (line.size() + 1));
      EXPECT_FALSE(work.budgeted);
    }
  }
}

TEST(RegexMemo, OrdinarySearchesNeverSwitchTheMemoOn) {
  const std::string prose =
      "hallo und der die das ist nicht mit ich du wir eine nachricht brett programm 12:30 "
      "user7@box.zer angebot preis werbung";
  for (const char* expression :
       {"werbung", "angebot.*preis", "[0-9][0-9]:[0-9][0-9]", "user[0-9]+@", "^ *.?.?.?[>|:]",
        "\\<frage\\>", "(a|b)*c", "xyzzy", "\\<([a-z]+) \\1\\>"}) {
    const PatternBuffer buffer = Compiled(expression);
    RegexWork work;
    RegexSearch(buffer, prose, 0, static_cast<int>(prose.size()), nullptr, &work);
    EXPECT_FALSE(work.memo) << expression;
    EXPECT_FALSE(work.budgeted) << expression;
    EXPECT_LE(work.steps, 8 * (prose.size() + 1) + buffer.used) << expression;
  }
}

TEST(RegexMemo, ProgramsWithoutTheMemoKeepABudgetPerSearch) {
  KeptMatcherSwitches restore;
  // A back reference, and a loop that can repeat without consuming.
  for (const char* expression : {"(a|aa)*\\1c", "(a|$)*c"}) {
    const PatternBuffer buffer = Compiled(expression);
    EXPECT_EQ(buffer.memo_rows, 0) << expression;
  }
  const PatternBuffer buffer = Compiled("(a|aa)*\\1c");
  const std::string line(1000, 'a');
  RegexWork work;
  EXPECT_EQ(RegexSearch(buffer, line, 0, 1000, nullptr, &work), -2);
  EXPECT_TRUE(work.budgeted);
  EXPECT_FALSE(work.memo);
  EXPECT_EQ(work.steps, uint64_t{kRegexSearchStepBudget} + 1);
  // Short runs: every start position ends quickly, the search finds the
  // answer within the budget.
  const std::string short_runs = Line('a', 6, 'b', "aac");
  const int expected = PosixSearch("(a|aa)*\\1c", short_runs);
  EXPECT_GE(expected, 990);
  EXPECT_EQ(RegexSearch(buffer, short_runs, 0, 1000, nullptr, &work), expected);
  EXPECT_TRUE(work.budgeted);
  const uint64_t short_runs_steps = work.steps;
  // The budget is the search's, shared by its start positions.
  regexpr_internal::match_step_budget = static_cast<uint32_t>(short_runs_steps - 1);
  EXPECT_EQ(RegexSearch(buffer, short_runs, 0, 1000, nullptr, &work), -2);
  EXPECT_EQ(work.steps, short_runs_steps);
}

}  // namespace
