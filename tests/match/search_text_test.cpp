// Tests of search texts: the choice between plain and engine searches in the
// two memory modes, registers in the base text, the window rule, the
// warnings about suspicious texts, the fixed expressions and the stopping
// errors of compiling and searching.
#include "match/search_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/filter_context.h"
#include "run/messages.h"
#include "support/stop_output.h"

namespace {

class SearchTextTest : public ::testing::Test {
 protected:
  ~SearchTextTest() override {
    for (SearchPattern* p : compiled_) FreeSearchPattern(p);
  }

  SearchPattern& Compiled(const std::string& text) {
    SearchPattern* p = CompileSearchText(context_, text);
    compiled_.push_back(p);
    return *p;
  }

  // Output of CheckSearchText while a pattern file is being read.
  std::string Warnings(const std::string& text) {
    context_.reading_pattern_file = true;
    context_.pattern_file_name = "MUSTER.SWK";
    context_.pattern_line = 7;
    ::testing::internal::CaptureStdout();
    CheckSearchText(Reporter(context_), text);
    return ::testing::internal::GetCapturedStdout();
  }

  FilterContext context_;
  std::vector<SearchPattern*> compiled_;
};

TEST_F(SearchTextTest, SavememAllowsPlainTextsAndBuildsNoFastMaps) {
  SetSearchMemoryMode(context_, true);
  struct Case {
    const char* text;
    bool plain;
    const char* plain_form;
  };
  const Case cases[] = {
      {"hallo welt", true, "hallo welt"},
      {"hallo.welt", false, ""},
      {"a\\.b", true, "a.b"},
      {"a\\~b\\\\", true, "a~b\\"},
      {"a\\1", false, ""},
      {"wort\\>", false, ""},
      {"(x)", false, ""},
      {"x|y", false, ""},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SearchPattern& p = Compiled(c.text);
    EXPECT_EQ(p.mode, c.plain ? kSearchPlain : kSearchRegex) << c.text;
    if (c.plain) {
      EXPECT_EQ(p.plain, c.plain_form) << c.text;
    } else {
      ASSERT_TRUE(p.engine) << c.text;
      EXPECT_FALSE(p.engine->fastmap) << c.text;
    }
  }
  // The plain form finds the character itself, not the operator.
  SearchPattern& dot = Compiled("a\\.b");
  EXPECT_EQ(SearchText(context_, dot, "axb a.b"), 1);
  EXPECT_EQ(dot.match_start[0], 4);
}

TEST_F(SearchTextTest, WithoutSavememEveryTextGoesToTheEngineWithAFastMap) {
  SetSearchMemoryMode(context_, false);
  SearchPattern& p = Compiled("hallo welt");
  EXPECT_EQ(p.mode, kSearchRegex);
  ASSERT_TRUE(p.engine && p.engine->fastmap);
  EXPECT_TRUE(p.engine->fastmap_valid);
  EXPECT_EQ(SearchText(context_, p, "ja, hallo welt!"), 1);
  EXPECT_EQ(p.match_start[0], 4);
  EXPECT_EQ(p.match_end[0], 14);
}

TEST_F(SearchTextTest, BeforeTheSettingsPlainTextsAreAllowedWithoutFastMaps) {
  EXPECT_EQ(Compiled("wort").mode, kSearchPlain);
  SearchPattern& engine = Compiled("w.rt");
  ASSERT_TRUE(engine.engine);
  EXPECT_FALSE(engine.engine->fastmap);
}

TEST_F(SearchTextTest, RegistersArePositionsInTheBase) {
  SetSearchMemoryMode(context_, true);
  SearchPattern& plain = Compiled("b");
  ASSERT_EQ(plain.mode, kSearchPlain);
  const std::string base = "ABC";
  ASSERT_EQ(SearchText(context_, plain, "abc"), 1);
  EXPECT_EQ(plain.match_start[0], 1);
  EXPECT_EQ(plain.match_end[0], 2);
  EXPECT_EQ(RegisterText(plain, 0, base), "B");
  EXPECT_EQ(SearchText(context_, plain, "xyz"), 0);

  SearchPattern& groups = Compiled("\\[(.*)\\](x)?");
  const std::string subject = "Re: [Sortwerk] Frage";
  const std::string lower = "re: [sortwerk] frage";
  ASSERT_EQ(SearchText(context_, groups, lower), 1);
  EXPECT_EQ(RegisterText(groups, 0, subject), "[Sortwerk]");
  EXPECT_EQ(RegisterText(groups, 1, subject), "Sortwerk");
  EXPECT_EQ(groups.match_start[2], -1);
  EXPECT_EQ(RegisterText(groups, 2, subject), "");
  EXPECT_EQ(RegisterText(groups, 7, subject), "");
}

TEST_F(SearchTextTest, LongTextsAreSearchedInWindowsOf1024) {
  SetSearchMemoryMode(context_, false);
  SearchPattern& p = Compiled("ab");
  std::string line(2000, 'x');
  line.replace(1023, 2, "ab");  // crosses the window border
  EXPECT_EQ(SearchText(context_, p, line), 0);
  line.replace(1500, 2, "ab");
  ASSERT_EQ(SearchText(context_, p, line), 1);
  EXPECT_EQ(p.match_start[0], 1500);
  EXPECT_EQ(p.match_end[0], 1502);

  // Matches that begin on the last position of a window or at the very end.
  std::string edges(2048, 'x');
  edges[1023] = 'a';
  SearchPattern& single = Compiled("a");
  ASSERT_EQ(SearchText(context_, single, edges), 1);
  EXPECT_EQ(single.match_start[0], 1023);
  SearchPattern& end = Compiled("x$");
  ASSERT_EQ(SearchText(context_, end, std::string(1500, 'x')), 1);
  EXPECT_EQ(end.match_start[0], 1023);  // the window ends like the text
  SearchPattern& empty_line = Compiled("^$");
  EXPECT_EQ(SearchText(context_, empty_line, ""), 1);
}

TEST_F(SearchTextTest, AWindowStartIsNoLineOrWordStart) {
  SetSearchMemoryMode(context_, false);
  std::string line(1500, 'x');
  line[1024] = 'b';
  EXPECT_EQ(SearchText(context_, Compiled("^b"), line), 0);
  EXPECT_EQ(SearchText(context_, Compiled("\\<b"), line), 0);
  line[1023] = ' ';
  SearchPattern& word = Compiled("\\<b");
  ASSERT_EQ(SearchText(context_, word, line), 1);
  EXPECT_EQ(word.match_start[0], 1024);
  line[1023] = '\n';
  SearchPattern& start = Compiled("^b");
  ASSERT_EQ(SearchText(context_, start, line), 1);
  EXPECT_EQ(start.match_start[0], 1024);
}

TEST_F(SearchTextTest, FindUnescaped) {
  struct Case {
    char c;
    const char* text;
    size_t expected;
  };
  const size_t none = std::string_view::npos;
  const Case cases[] = {
      {'&', "a&b", 1},       {'&', "a\\&b&", 4},  {'&', "[&]&", 3},  {'&', "[]&]&", 4},
      {'&', "\\[&]", 2},     {'~', "ab~c", 2},    {'~', "ab\\~c", none}, {'~', "a[~]c", none},
      {'&', "", none},       {'&', "&", 0},       {'&', "[&", none},
  };
  for (const Case& c : cases) EXPECT_EQ(FindUnescaped(c.c, c.text), c.expected) << c.text;
}

TEST_F(SearchTextTest, WarningsAboutSuspiciousTexts) {
  struct Case {
    const char* text;
    const char* expected;  // a line of the warning, or "" for none
  };
  const Case cases[] = {
      {"a||b", "Der Regul"},  {"(|x)", "*immer*"}, {"(x|)", "*immer*"}, {"|x", "*immer*"},
      {"x|", "*immer*"},      {"~x|", "*nie*"},    {"x\\|", ""},        {"a\\||b", ""},
      {"ab~c", "Im Ausdruck 'ab~c':"},              {"ab\\~c", ""},       {"a[~]c", ""},
      {"~abc", ""},           {"abc", ""},         {"", ""},
  };
  for (const Case& c : cases) {
    const std::string out = Warnings(c.text);
    if (*c.expected == '\0') {
      EXPECT_EQ(out, "") << c.text;
    } else {
      EXPECT_NE(out.find(c.expected), std::string::npos) << c.text << " gave: " << out;
      EXPECT_NE(out.find("MUSTER.SWK"), std::string::npos) << c.text << " gave: " << out;
    }
  }
  const std::string always = Warnings("a||b");
  EXPECT_NE(always.find("'a||b'"), std::string::npos) << always;
  EXPECT_NE(always.find("*immer*"), std::string::npos) << always;
  EXPECT_EQ(Warnings("~a||b").find("*immer*"), std::string::npos);
}

TEST_F(SearchTextTest, TheQuoteExpression) {
  SetQuoteExpression(context_, std::nullopt);
  ASSERT_NE(context_.quote_expression, nullptr);
  SearchPattern& quote = *context_.quote_expression;
  for (const char* quoted : {"> ja", "  > ja", "AB> ja", "abc| x", "x: y\r"}) {
    EXPECT_EQ(SearchText(context_, quote, quoted), 1) << quoted;
  }
  for (const char* plain : {"Hallo", "abcd> x", " a b c d:", ""}) {
    EXPECT_EQ(SearchText(context_, quote, plain), 0) << plain;
  }
  SetQuoteExpression(context_, std::string("^%"));
  EXPECT_EQ(SearchText(context_, *context_.quote_expression, "% x"), 1);
  EXPECT_EQ(SearchText(context_, *context_.quote_expression, "> x"), 0);
}

TEST_F(SearchTextTest, TheReplyPrefixExpression) {
  SearchPattern& reply = ReplyPrefixExpression(context_);
  EXPECT_EQ(&ReplyPrefixExpression(context_), &reply);  // compiled once
  const std::string subject = " \tRe: RE^2: rE^3^12:Betreff: Re: nicht";
  ASSERT_EQ(SearchText(context_, reply, subject), 1);
  EXPECT_EQ(reply.match_start[0], 0);
  EXPECT_EQ(subject.substr(static_cast<size_t>(reply.match_end[0])), "Betreff: Re: nicht");
  EXPECT_EQ(SearchText(context_, reply, "Betreff Re: x"), 0);
  EXPECT_EQ(SearchText(context_, reply, "Re^: x"), 0);
}

TEST_F(SearchTextTest, CompileErrorsStopWithTheExpression) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"(a", "Schlecht plazierte Klammer"},
      {"*a", "Schlecht plaziertes Steuerzeichen"},
      {"abc\\", "Ausdruck endet vorzeitig"},  // not plain even with savemem
      {"(a*)*", "Syntaxfehler"},  // the trial search runs out of backtrack space
      {"(.*)*x", "Syntaxfehler"},
  };
  context_.settings.error_wait = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string out = StopOutput([&] { CompileSearchText(context_, c.text); });
    EXPECT_NE(out.find(std::string("Ausdruck: \"") + c.text + "\" - " + c.reason),
              std::string::npos)
        << out;
  }
}

// The output of one search, with the current message's ID set.
std::string SearchOutput(FilterContext& context, SearchPattern& pattern, const std::string& text,
                         int* result) {
  ::testing::internal::CaptureStdout();
  *result = SearchText(context, pattern, text);
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(SearchTextTest, AnEngineFailureWhileSearchingWarnsOnceNamesTheMessageAndFindsNothing) {
  context_.settings.quiet = true;
  context_.messages_read = 3;
  context_.current_message_id = "bad@example.org";
  // Five backtrack points per character: a full window exhausts them.
  SearchPattern& deep = Compiled("((((a|b)|c)|d)|e)*f");
  int result = -1;
  EXPECT_EQ(SearchOutput(context_, deep, std::string(100, 'a') + "f", &result), "");
  EXPECT_EQ(result, 1);
  const std::string out = SearchOutput(context_, deep, std::string(1024, 'a'), &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find(" - ID <bad@example.org>\nWarnung: [11] Ung"), std::string::npos) << out;
  EXPECT_NE(out.find("Syntaxfehler ('*' an falscher Stelle ?)"), std::string::npos) << out;
  EXPECT_EQ(out.find("((((a"), std::string::npos) << out;

  // Within the same message the pattern is still searched, without a
  // second warning: a line that exhausts the engine hides no later line.
  EXPECT_EQ(SearchOutput(context_, deep, std::string(1024, 'a'), &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(SearchOutput(context_, deep, "af", &result), "");
  EXPECT_EQ(result, 1);
  // The next message warns again.
  context_.messages_read = 4;
  EXPECT_NE(SearchOutput(context_, deep, std::string(1024, 'a'), &result).find("[11]"),
            std::string::npos);
  EXPECT_EQ(result, 0);
}

TEST_F(SearchTextTest, ExponentialExpressionsAnswerWithoutGivingUp) {
  context_.settings.quiet = true;
  SetSearchMemoryMode(context_, false);
  const std::string as(1000, 'a');
  std::string alternating;
  for (int i = 0; i < 1000; ++i) alternating += "ab"[i % 2];
  struct Case {
    const char* expression;
    std::string text;
    std::string matching_text;
  };
  const Case cases[] = {
      {"(a|aa)*c", as, as + "c"},
      // (.*)*x itself never gets here: its loop repeats without consuming,
      // which the trial search of compiling rejects.
      {"(.+)*x", as, as + "x"},
      {"(.+)*x", std::string(3000, 'a'), std::string(3000, 'a') + "x"},  // over three windows
      {"((a|b)|(ab|ba)|(a|b)(a|b))*c", alternating, alternating + "c"},
      {"(x+x+)+y", std::string(1000, 'x'), std::string(1000, 'x') + "y"},
      {"((a|ab)|(a|(aa|a)+))*c", as, as + "c"},
  };
  for (const Case& c : cases) {
    ++context_.messages_read;
    SearchPattern& pattern = Compiled(c.expression);
    int result = -1;
    EXPECT_EQ(SearchOutput(context_, pattern, c.text, &result), "") << c.expression;
    EXPECT_EQ(result, 0) << c.expression;
    // The next line of the same message is searched as any other.
    EXPECT_EQ(SearchOutput(context_, pattern, c.matching_text, &result), "") << c.expression;
    EXPECT_EQ(result, 1) << c.expression;
  }
}

TEST_F(SearchTextTest, BackReferencesGiveUpForTheMessageAfterItsStepLimit) {
  context_.settings.quiet = true;
  context_.current_message_id = "slow@example.org";
  SetSearchMemoryMode(context_, false);
  SearchPattern& pattern = Compiled("(a|aa)*\\1c");
  // Runs of a's: each search ends within its budget, without finding.
  std::string runs;
  while (runs.size() < 1000) runs += "aaaaaab";
  RegexWork work;
  ASSERT_EQ(RegexSearch(*pattern.engine, runs, 0, static_cast<int>(runs.size()), nullptr, &work), -1);
  ASSERT_TRUE(work.budgeted);
  pattern.message_step_limit = 3 * work.steps;

  context_.messages_read = 5;
  int result = -1;
  std::string out;
  for (int line = 0; line < 3; ++line) {
    out += SearchOutput(context_, pattern, runs, &result);
    EXPECT_EQ(result, 0);
  }
  // The third search reached the limit: one warning naming the message,
  // and the pattern finds nothing more in it.
  EXPECT_NE(out.find(" - ID <slow@example.org>\nWarnung: [11] Ung"), std::string::npos) << out;
  EXPECT_EQ(SearchOutput(context_, pattern, "aac", &result), "");
  EXPECT_EQ(result, 0);
  size_t warnings = 0;
  for (size_t at = out.find("[11]"); at != std::string::npos; at = out.find("[11]", at + 1)) ++warnings;
  EXPECT_EQ(warnings, 1u) << out;
  // The next message starts afresh.
  context_.messages_read = 6;
  EXPECT_EQ(SearchOutput(context_, pattern, "aac", &result), "");
  EXPECT_EQ(result, 1);
}

TEST_F(SearchTextTest, QuadraticMatchesStayWithinTheStepBudget) {
  // The costliest kind of ordinary match: from one start position the rest
  // of a full window is scanned once for every character of it.
  SetSearchMemoryMode(context_, false);
  const std::string as(1024, 'a');
  struct Case {
    const char* expression;
    std::string text;
    int length;
  };
  const Case cases[] = {
      {".*a.*b", as, -1},
      {".*a.*b", as + "b", 1025},
      {"a*a*b", as, -1},
      {"(a|b)*(a|b)*c", as, -1},
  };
  for (const Case& c : cases) {
    SearchPattern& pattern = Compiled(c.expression);
    EXPECT_EQ(RegexMatch(*pattern.engine, c.text, 0, nullptr), c.length) << c.expression;
  }
  // Over all start positions of a shorter line the same holds for a search.
  int result = -1;
  EXPECT_EQ(SearchOutput(context_, Compiled(".*a.*b"), std::string(300, 'a'), &result), "");
  EXPECT_EQ(result, 0);
}

}  // namespace
