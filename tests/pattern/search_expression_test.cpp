// SUCHEN expressions: tokens, precedence, the order in which leaves and
// steps are built, and the syntax errors.
#include "pattern/search_expression.h"

#include <gtest/gtest.h>

#include <string>

#include "run/filter_context.h"
#include "run/key_table.h"
#include "match/search_text.h"
#include "pattern/condition.h"
#include "pattern/pattern_test_support.h"

namespace {

class SearchExpressionTest : public testing::Test {
 protected:
  void SetUp() override { context_ = &PatternTestContext(); }

  // Parses into a fresh condition; returns the dump, the result index after
  // a colon.
  std::string Parse(const std::string& text) {
    Condition condition;
    int result = ParseSearchExpression(PatternParsingOf(*context_), text, condition);
    return Dump(condition) + " : " + std::to_string(result);
  }

  // The message number that parsing `text` stops with.
  std::string StopNumber(const std::string& text, std::string* output = nullptr) {
    std::string printed = StopOutput([&] {
      Condition condition;
      ParseSearchExpression(PatternParsingOf(*context_), text, condition);
    });
    if (output != nullptr) *output = printed;
    return ReportedNumber(printed);
  }

  FilterContext* context_ = nullptr;
};

TEST_F(SearchExpressionTest, LeavesAndStepsInReductionOrder) {
  struct Case {
    const char* text;
    const char* dump;
  } cases[] = {
      {R"(bet = "x" | abs = "y" & emp = "z")", "BET= ABS= EMP= (1&2) (0|1) : 0"},
      {R"((bet = "x" | abs = "y") & emp = "z")", "BET= ABS= EMP= (0|1) (0&2) : 0"},
      {R"(bet = "w" & abs = "x" | emp = "y" & kop = "z")",
       "BET= ABS= EMP= KOP= (0&1) (2&3) (0|2) : 0"},
      // Left associativity.
      {R"(bet="a" & bet="b" & bet="c")", "BET= BET= BET= (0&1) (0&2) : 0"},
      {R"(bet="a" | bet="b" | bet="c")", "BET= BET= BET= (0|1) (0|2) : 0"},
      {R"(bet="a" & bet="b" | bet="c")", "BET= BET= BET= (0&1) (0|2) : 0"},
      // Parentheses only group.
      {R"(((bet="a")))", "BET= : 0"},
      {R"(bet="a" & (abs="b" | (emp="c" & kop="d")))",
       "BET= ABS= EMP= KOP= (2&3) (1|2) (0&1) : 0"},
      // Without blanks.
      {R"(bet="a"|bet="b")", "BET= BET= (0|1) : 0"},
      // Every spelling of the operators.
      {R"(bet=="a"||abs!="b"&&emp<>"c")", "BET= ABS=h0-0 EMP=h0-0 (1&2) (0|1) : 0"},
      // Numbers and comparisons.
      {"len > 1000 & len < 5000", "LEN> LEN< (0&1) : 0"},
      {"len <> 100", "LEN~ : 0"},
      {R"(len > "12k")", "LEN> : 0"},
      // White space includes line feeds.
      {"bet\n=\n\"x\"\t&\tabs = \"y\"", "BET= ABS= (0&1) : 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Parse(c.text), c.dump);
  }
}

TEST_F(SearchExpressionTest, ResultIndexStartsWhereTheLeavesEnd) {
  Condition condition;
  BuildLeaf(PatternParsingOf(*context_), condition, kKeyAbs, Comparison::Match, 0, std::string_view("x"));
  BuildLeaf(PatternParsingOf(*context_), condition, kKeyAbs, Comparison::Match, 0, std::string_view("y"));
  EXPECT_EQ(ParseSearchExpression(PatternParsingOf(*context_), R"(bet = "x" | abs = "y" & emp = "z")", condition), 2);
  EXPECT_EQ(Dump(condition), "ABS= ABS= BET= ABS= EMP= (3&4) (2|3)");
}

TEST_F(SearchExpressionTest, KeyNamesIgnoreCase) {
  EXPECT_EQ(Parse(R"(BET = "x")"), Parse(R"(bet = "x")"));
  EXPECT_EQ(Parse(R"(Body-I = "x" & X-Foo = "y")"), "BODY-I= X-FOO= (0&1) : 0");
}

TEST_F(SearchExpressionTest, OperandsReachTheLeafBuilder) {
  struct Case {
    const char* text;
    int32_t number;
  } numbers[] = {
      {"len = 100", 100},
      {"len > -12", -12},
      {"len > +12", 12},
      {R"(len > "12k")", 12288},
      {"len < 4294967297", 1},  // wraps like the C conversion
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.text);
    Condition condition;
    ParseSearchExpression(PatternParsingOf(*context_), c.text, condition);
    ASSERT_EQ(condition.LeafCount(), 1);
    EXPECT_EQ(condition.Leaf(0).number, c.number);
  }

  // The text between the quotes arrives unchanged, the backslash included:
  // a, backslash, quote, b searches for a"b.
  Condition quoted;
  ParseSearchExpression(PatternParsingOf(*context_), R"(bet = "a\"b")", quoted);
  ASSERT_EQ(quoted.LeafCount(), 1);
  EXPECT_EQ(SearchText(TheContext(), *quoted.Leaf(0).pattern, "xa\"by"), 1);
  EXPECT_EQ(SearchText(TheContext(), *quoted.Leaf(0).pattern, "ab"), 0);

  // A text may hold line feeds and operator characters.
  Condition inner;
  ParseSearchExpression(PatternParsingOf(*context_), "body = \"a | b\nc\"", inner);
  EXPECT_EQ(SearchText(TheContext(), *inner.Leaf(0).pattern, "a | b\nc"), 1);
}

TEST_F(SearchExpressionTest, SyntaxErrorsStopWithMessage38) {
  const char* cases[] = {
      "",
      "   ",
      "bet",
      "bet =",
      R"(bet = "x)",           // unclosed text
      R"(bet = "a\" & abs = "b")",  // the text runs to the quote before b
      R"((bet = "x")",         // unclosed parenthesis
      R"(bet = "x"))",         // parenthesis never opened
      R"(bet ~ "x")",          // stray character
      R"(bet : "x")",
      "len > 12k",             // 12k is a key
      "len = 1-2",             // so is 1-2
      "len >= 5",              // ">" then "="
      "len <= 5",
      R"(bet = "x" abs = "y")",  // no operator
      R"((bet = "x" abs = "y"))",  // no operator in brackets
      R"(bet = "x" &)",
      R"(| bet = "x")",
      R"(bet = abs)",
      R"("x" = bet)",
      R"(bet = "x" & ())",
      "\xFF = \"x\"",            // the placeholder key cannot be typed
      "bet = \"x\"\r",           // a carriage return is no white space
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string output;
    EXPECT_EQ(StopNumber(text, &output), "[38]") << output;
    EXPECT_NE(output.find("Fehler im Ausdruck: Syntaxfehler"), std::string::npos) << output;
    EXPECT_NE(output.find("Fehler in der Datei 'TEST.MUS' im Muster vor der Zeile 7"),
              std::string::npos)
        << output;
  }
}

TEST_F(SearchExpressionTest, NegationIsRefusedWithMessage50) {
  for (const char* text : {R"(! (bet = "x"))", R"(!bet = "x")", R"(bet = "y" | !bet = "x")",
                           R"(!bet = "x" bet)"}) {
    SCOPED_TRACE(text);
    std::string output;
    EXPECT_EQ(StopNumber(text, &output), "[50]") << output;
  }
}

TEST_F(SearchExpressionTest, LeafErrorsComeFromTheLeafBuilder) {
  struct Case {
    const char* text;
    const char* number;
  } cases[] = {
      {R"(foo = "x")", "[37]"},
      {R"(bet = 5)", "[40]"},
      {R"(bet > "x")", "[41]"},
      {R"(bet < 5)", "[40]"},
      {R"(len > "k2")", "[19]"},
      {R"(len < "~5")", "[50]"},
      // A leaf is built before the token after it is looked at.
      {R"(foo = "x" bar)", "[37]"},
      {R"(bet = "x" & bet = 5 ))", "[40]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string output;
    EXPECT_EQ(StopNumber(c.text, &output), c.number) << output;
  }
}

TEST_F(SearchExpressionTest, DeepNestingOverflowsTheParserStack) {
  // The stack holds the start state, one state per "(" and the three of
  // the innermost comparison: 496 parentheses fill it to 500.
  auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '(') + "bet = \"x\"" +
           std::string(static_cast<size_t>(depth), ')');
  };
  EXPECT_EQ(Parse(nested(496)), "BET= : 0");
  std::string output;
  EXPECT_EQ(StopNumber(nested(497), &output), "[38]");
  EXPECT_NE(output.find("Fehler im Ausdruck: yacc stack overflow"), std::string::npos) << output;
  // A long flat chain never deepens the stack.
  std::string chain = "bet = \"x\"";
  for (int i = 0; i < 1000; ++i) chain += " | bet = \"x\" & abs = \"y\"";
  Condition condition;
  EXPECT_EQ(ParseSearchExpression(PatternParsingOf(*context_), chain, condition), 0);
  EXPECT_EQ(condition.LeafCount(), 2001);
  EXPECT_EQ(condition.StepCount(), 2000);
}

}  // namespace
