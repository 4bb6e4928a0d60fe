// Building condition leaves: comparisons, occurrence prefixes, numbers,
// the "~" toggles, "&", xbet, the default frequencies and the errors.
#include "pattern/condition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "run/filter_context.h"
#include "run/key_table.h"
#include "match/search_text.h"
#include "pattern/pattern_test_support.h"

namespace {

// As an upper bound this means "no limit". It is the largest 16-bit value, which is why a pattern
// may not name it itself: "h65534:x" is accepted, "z65535:x" is refused.
constexpr uint16_t kAll = 65535;

// One row of the table: the arguments for BuildLeaf, then the leaf expected from them. Rows for
// numeric keys leave found and not_found null, as such leaves have no search text to try.
struct LeafCase {
  const char* label;
  int key;
  Comparison comparison;
  std::optional<const char*> text;  // none: the number is given
  int32_t number;
  // Expected leaf.
  Comparison expected_comparison;
  uint16_t range_low, range_high;
  uint16_t frequency_low, frequency_high;
  int32_t expected_number;     // numeric keys
  const char* found;           // text keys: a value the search text occurs in
  const char* not_found;       // and one it does not occur in
  bool inverted;
};

// Each test builds its own Condition against a context that the fixture only points to. Parsing()
// and Report() are made afresh from that context for each call, so they hold nothing over from one
// leaf to the next.
class BuildLeafTest : public testing::Test {
 protected:
  void SetUp() override { context_ = &PatternTestContext(); }
  FilterContext& context() { return *context_; }
  // What the parser is given of the run.
  PatternParsing Parsing() { return PatternParsingOf(*context_); }
  Reporter Report() { return Reporter(*context_); }
  FilterContext* context_ = nullptr;
};

TEST_F(BuildLeafTest, TableOfLeaves) {
  using C = Comparison;
  // Bounds include both ends, so "z<3" becomes 0 to 2, "z>5" becomes 6 to 65535 and "h>2" becomes
  // 3 to 65535. A negated text condition turns into Match with frequency 0 to 0, and two negations
  // cancel out. With an explicit "h2" the leaf keeps NoMatch instead, because its frequency is
  // already taken.
  const LeafCase cases[] = {
      // Text keys are lower-cased (body excepted) and searched as given.
      {"plain text", kKeyBet, C::Match, "hallo", 0, C::Match, 1, kAll, 1, kAll, 0, "hallo welt", "hi", false},
      {"upper case lowered", kKeyBet, C::Match, "HALLO", 0, C::Match, 1, kAll, 1, kAll, 0, "hallo", "HALLO", false},
      {"umlaut lowered", kKeyBet, C::Match, "\x8E" "rger", 0, C::Match, 1, kAll, 1, kAll, 0, "\x84rger", "\x8Erger", false},
      {"body keeps case", kKeyBody, C::Match, "HALLO", 0, C::Match, 1, kAll, 1, kAll, 0, "HALLO", "hallo", false},
      {"body-i lowered", kKeyBodyI, C::Match, "HALLO", 0, C::Match, 1, kAll, 1, kAll, 0, "hallo", "HALLO", false},
      // "~" toggles; a NoMatch text condition becomes "occurs nowhere".
      {"tilde", kKeyBet, C::Match, "~hallo", 0, C::Match, 1, kAll, 0, 0, 0, "hallo", "hi", false},
      {"not equal", kKeyBet, C::NoMatch, "hallo", 0, C::Match, 1, kAll, 0, 0, 0, "hallo", "hi", false},
      {"double tilde", kKeyBet, C::Match, "~~hallo", 0, C::Match, 1, kAll, 1, kAll, 0, "hallo", "hi", false},
      {"not equal and tilde", kKeyBet, C::NoMatch, "~hallo", 0, C::Match, 1, kAll, 1, kAll, 0, "hallo", "hi", false},
      {"escaped tilde stays", kKeyBet, C::Match, "\\~x", 0, C::Match, 1, kAll, 1, kAll, 0, "a~x", "ax", false},
      {"inversion byte", kKeyBet, C::Match, "\xFFx", 0, C::Match, 1, kAll, 1, kAll, 0, "x", "y", true},
      // Occurrence prefixes.
      {"range and frequency", kKeyBody, C::Match, "z1-3:h>2:foo", 0, C::Match, 1, 3, 3, kAll, 0, "foo", "fo", false},
      {"no body line", kKeyBody, C::Match, "h0:foo", 0, C::Match, 1, kAll, 0, 0, 0, "foo", "bar", false},
      {"colon without prefix", kKeyBody, C::Match, "12:30 Uhr", 0, C::Match, 1, kAll, 1, kAll, 0, "um 12:30 Uhr", "12", false},
      {"blanks around parts", kKeyBody, C::Match, "Z 2 : H 1 - 2 :  x", 0, C::Match, 2, 2, 1, 2, 0, "x", "y", false},
      {"below", kKeyBet, C::Match, "z<3:x", 0, C::Match, 0, 2, 1, kAll, 0, "x", "y", false},
      {"above", kKeyBet, C::Match, "z>5:x", 0, C::Match, 6, kAll, 1, kAll, 0, "x", "y", false},
      {"highest lower bound", kKeyBet, C::Match, "z>65533:x", 0, C::Match, 65534, kAll, 1, kAll, 0, "x", "y", false},
      {"highest bound", kKeyBet, C::Match, "h65534:x", 0, C::Match, 1, kAll, 65534, 65534, 0, "x", "y", false},
      {"frequency keeps NoMatch", kKeyBet, C::NoMatch, "h2:x", 0, C::NoMatch, 1, kAll, 2, 2, 0, "x", "y", false},
      {"prefix then tilde", kKeyBet, C::Match, "z2:~x", 0, C::Match, 2, 2, 0, 0, 0, "x", "y", false},
      {"not a prefix keeps blanks", kKeyBet, C::Match, " a:b", 0, C::Match, 1, kAll, 1, kAll, 0, " a:b", "a:b", false},
      {"letter not first", kKeyBet, C::Match, "1z:b", 0, C::Match, 1, kAll, 1, kAll, 0, "1z:b", "b", false},
      {"escaped colon", kKeyBet, C::Match, "z1\\:b", 0, C::Match, 1, kAll, 1, kAll, 0, "z1:b", "b", false},
      // "&" stands for a reply prefix.
      {"reply prefix", kKeyBet, C::Match, "&hallo", 0, C::Match, 1, kAll, 1, kAll, 0, "re^2: hallo", "hallo", false},
      {"reply prefix twice", kKeyBet, C::Match, "&a&b", 0, C::Match, 1, kAll, 1, kAll, 0, "re: are:b", "ab", false},
      {"reply prefix in brackets", kKeyBet, C::Match, "x[&]", 0, C::Match, 1, kAll, 1, kAll, 0, "x&", "xre: ", false},
      // Numeric keys.
      {"number", kKeyLen, C::Greater, std::nullopt, 1000, C::Greater, 1, kAll, 1, kAll, 1000, nullptr, nullptr, false},
      {"number not equal", kKeyLen, C::NoMatch, std::nullopt, 100, C::NoMatch, 1, kAll, 1, kAll, 100, nullptr, nullptr, false},
      {"number as text", kKeyLen, C::Match, "100", 0, C::Match, 1, kAll, 1, kAll, 100, nullptr, nullptr, false},
      {"kilobytes", kKeyLen, C::Greater, "2k", 0, C::Greater, 1, kAll, 1, kAll, 2048, nullptr, nullptr, false},
      {"kilobytes upper", kKeyLen, C::Greater, "12K", 0, C::Greater, 1, kAll, 1, kAll, 12288, nullptr, nullptr, false},
      {"tilde on number", kKeyLen, C::Match, "~5", 0, C::NoMatch, 1, kAll, 1, kAll, 5, nullptr, nullptr, false},
      {"tilde on NoMatch", kKeyGruppen, C::NoMatch, "~5", 0, C::Match, 1, kAll, 1, kAll, 5, nullptr, nullptr, false},
      {"digits then text", kKeyQuoteAnteil, C::Less, "30 prozent", 0, C::Less, 1, kAll, 1, kAll, 30, nullptr, nullptr, false},
  };
  for (const LeafCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new condition for every row, so the leaf always gets index 0 and no steps are left over
    // from the row before.
    Condition condition;
    std::optional<std::string_view> text;
    // An absent text has to stay absent: it tells BuildLeaf to take the number argument, while a
    // present text on a numeric key is parsed, as in "2k" giving 2 * 1024 = 2048.
    if (c.text) text = *c.text;
    int index = BuildLeaf(Parsing(), condition, c.key, c.comparison, c.number, text);
    ASSERT_EQ(index, 0);
    ASSERT_EQ(condition.LeafCount(), 1);
    EXPECT_EQ(condition.StepCount(), 0);
    ConditionLeaf& leaf = condition.Leaf(0);
    EXPECT_EQ(leaf.key, c.key);
    EXPECT_EQ(leaf.comparison, c.expected_comparison);
    EXPECT_EQ(leaf.range_low, c.range_low);
    EXPECT_EQ(leaf.range_high, c.range_high);
    EXPECT_EQ(leaf.frequency_low, c.frequency_low);
    EXPECT_EQ(leaf.frequency_high, c.frequency_high);
    // A leaf whose lower frequency bound is 0 is already fulfilled when nothing has been found
    // yet, so it starts as true. With the usual bound of 1 it starts as false and has to earn its
    // first hit.
    EXPECT_EQ(leaf.result, c.frequency_low == 0 ? 1 : 0);
    EXPECT_EQ(leaf.hits, 0);
    // No list of hit texts is set up while building; the leaf has none until a message gives it
    // one.
    EXPECT_FALSE(leaf.hit_texts);
    // A leaf carries either a number or a compiled search text. For numeric keys the pattern stays
    // null, so nothing may search with it.
    if (IsNumericKey(c.key)) {
      EXPECT_EQ(leaf.number, c.expected_number);
      EXPECT_EQ(leaf.pattern, nullptr);
    } else {
      ASSERT_NE(leaf.pattern, nullptr);
      // The leading byte 0xFF only sets this mark. The search below still finds "x" in "x" for
      // that row, so SearchText reports the plain finding and the inversion is left to its caller.
      EXPECT_EQ(leaf.pattern->inverted, c.inverted ? 1 : 0);
      // Trying the pattern on real values checks the lower-casing, the removed escapes and the "&"
      // expansion together, without depending on how the compiled form looks.
      EXPECT_EQ(SearchText(TheContext(), *leaf.pattern, c.found), 1) << "in '" << c.found << "'";
      EXPECT_EQ(SearchText(TheContext(), *leaf.pattern, c.not_found), 0) << "in '" << c.not_found << "'";
    }
  }
}

// The reader has already lower-cased the list value, the search expression has not. Both must end
// in the same leaf, or the two spellings of one condition would behave differently.
TEST_F(BuildLeafTest, KeywordLineAndSearchExpressionGiveTheSameLeaf) {
  // BET=Hallo (a list value, lower-cased by the reader) and bet = "Hallo".
  Condition a;
  Condition b;
  BuildLeaf(Parsing(), a, kKeyBet, Comparison::Match, 0, std::string_view("hallo"));
  BuildLeaf(Parsing(), b, kKeyBet, Comparison::Match, 0, std::string_view("Hallo"));
  EXPECT_EQ(Dump(a), Dump(b));
  // Two equal dumps do not show which case the text ended up in, so the leaf built from "Hallo"
  // also has to find the lower-case form.
  EXPECT_EQ(SearchText(TheContext(), *b.Leaf(0).pattern, "hallo"), 1);
}

// The joining operator follows from the meaning: "found in any of the three" needs Or, "found in
// none" needs And. So "h0:spam", which means absence, is joined like a negation, while "h2:spam"
// stays with Or. In the dump "=" is Match and "~" is NoMatch, and frequencies appear only where
// they differ from the default.
TEST_F(BuildLeafTest, XbetBecomesThreeLeavesJoinedByTheRule) {
  struct Case {
    Comparison comparison;
    const char* text;
    const char* dump;
  } cases[] = {
      {Comparison::Match, "spam", "BET= ZUSAMMENFASSUNG= STICHWORT= (0|1) (0|2)"},
      {Comparison::NoMatch, "spam",
       "BET=h0-0 ZUSAMMENFASSUNG=h0-0 STICHWORT=h0-0 (0&1) (0&2)"},
      {Comparison::Match, "~spam",
       "BET=h0-0 ZUSAMMENFASSUNG=h0-0 STICHWORT=h0-0 (0&1) (0&2)"},
      {Comparison::Match, "h0:spam",
       "BET=h0-0 ZUSAMMENFASSUNG=h0-0 STICHWORT=h0-0 (0&1) (0&2)"},
      {Comparison::Match, "h2:spam",
       "BET=h2-2 ZUSAMMENFASSUNG=h2-2 STICHWORT=h2-2 (0|1) (0|2)"},
      {Comparison::NoMatch, "h1:spam",
       "BET~h1-1 ZUSAMMENFASSUNG~h1-1 STICHWORT~h1-1 (0&1) (0&2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Condition condition;
    EXPECT_EQ(BuildLeaf(Parsing(), condition, kKeyXbet, c.comparison, 0, std::string_view(c.text)), 0);
    EXPECT_EQ(Dump(condition), c.dump);
  }
  // Built after another leaf, the bet leaf is the result and the steps name it.
  Condition condition;
  BuildLeaf(Parsing(), condition, kKeyAbs, Comparison::Match, 0, std::string_view("x"));
  // The caller gets index 1, the first of the three new leaves, because both steps keep their
  // result in their left operand. The steps must name 1, 2 and 3 and not 0 to 2, or they would
  // pull the ABS leaf into the rule.
  EXPECT_EQ(BuildLeaf(Parsing(), condition, kKeyXbet, Comparison::Match, 0, std::string_view("y")), 1);
  EXPECT_EQ(Dump(condition), "ABS= BET= ZUSAMMENFASSUNG= STICHWORT= (1|2) (1|3)");
}

// The needs tell which parts of a message must be read for a pattern. The quote keys are worked
// out from header and body together, so they ask for both besides the quote figures.
TEST_F(BuildLeafTest, NeedsTellWhichValuesThePatternUses) {
  struct Case {
    int key;
    uint8_t needs;
  } cases[] = {
      {kKeyBet, kNeedsHeader},
      {kKeyXposting, kNeedsHeader},
      {kKeyLastBez, kNeedsHeader},
      {kTestExtraKey, kNeedsHeader},
      {kKeyBody, kNeedsBody},
      {kKeyBodyI, kNeedsBody},
      {kKeyQuoteAnteil, kNeedsHeader | kNeedsBody | kNeedsQuote},
      {kKeyQuoteZeilen, kNeedsHeader | kNeedsBody | kNeedsQuote},
      {kKeyGruppen, kNeedsHeader},
      {kKeyInAdrbuch, kNeedsHeader | kNeedsAddressBook},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Condition condition;
    // A number given for a text key and a text that is no number for a numeric key both stop the
    // run, so each kind of key gets the form it accepts.
    if (IsNumericKey(c.key)) {
      BuildLeaf(Parsing(), condition, c.key, Comparison::Greater, 5, std::nullopt);
    } else {
      BuildLeaf(Parsing(), condition, c.key, Comparison::Match, 0, std::string_view("1"));
    }
    EXPECT_EQ(condition.needs, c.needs);
  }
  Condition both;
  BuildLeaf(Parsing(), both, kKeyBet, Comparison::Match, 0, std::string_view("x"));
  BuildLeaf(Parsing(), both, kKeyBody, Comparison::Match, 0, std::string_view("x"));
  // The needs of all leaves in one condition add up: a header leaf must not wipe out what a body
  // leaf asked for, or the other way round.
  EXPECT_EQ(both.needs, kNeedsHeader | kNeedsBody);
}

// Each row must stop with its own message number. The bounds are tried at their edges: "z>65534"
// would need 65535 as its lower bound and "z<65536" the same as its upper one, and "h<0" would
// need a bound below zero. On numeric keys any prefix is refused with 91, even "12:30", which a
// body condition takes as plain text.
TEST_F(BuildLeafTest, ErrorsStopTheRunWithThePatternLocation) {
  struct Case {
    const char* label;
    int key;  // -1: the key count (unknown)
    Comparison comparison;
    std::optional<const char*> text;
    // The number in brackets as it stands in the printed error message.
    const char* number;
  } cases[] = {
      {"unknown key", -1, Comparison::Match, "x", "[37]"},
      {"number on a text key", kKeyBet, Comparison::Match, std::nullopt, "[40]"},
      {"greater on a text key", kKeyBet, Comparison::Greater, "x", "[41]"},
      {"less on a text key", kKeyAbs, Comparison::Less, "x", "[41]"},
      {"not numeric", kKeyLen, Comparison::Greater, "k2", "[19]"},
      {"two tildes on a number", kKeyLen, Comparison::Match, "~~5", "[19]"},
      {"empty number", kKeyLen, Comparison::Match, "", "[19]"},
      {"tilde with less", kKeyLen, Comparison::Less, "~5", "[50]"},
      {"prefix on numeric key", kKeyLen, Comparison::Match, "z1:5", "[91]"},
      {"any prefix characters on numeric key", kKeyGruppen, Comparison::Match, "12:30", "[91]"},
      {"second range", kKeyBody, Comparison::Match, "z3:z4:x", "[92]"},
      {"second frequency", kKeyBody, Comparison::Match, "h3:H4:x", "[93]"},
      {"lower above upper", kKeyBet, Comparison::Match, "z5-2:x", "[90]"},
      {"bound too high", kKeyBet, Comparison::Match, "z65535:x", "[90]"},
      {"upper bound too high", kKeyBet, Comparison::Match, "h1-65535:x", "[90]"},
      {"above too high", kKeyBet, Comparison::Match, "z>65534:x", "[90]"},
      {"below too high", kKeyBet, Comparison::Match, "z<65536:x", "[90]"},
      {"below zero", kKeyBet, Comparison::Match, "h<0:x", "[90]"},
      {"negative", kKeyBet, Comparison::Match, "z-1:x", "[90]"},
      {"further dash", kKeyBet, Comparison::Match, "z1-2-3:x", "[90]"},
      {"further less", kKeyBet, Comparison::Match, "z1<2:x", "[90]"},
      {"no range", kKeyBet, Comparison::Match, "z:x", "[90]"},
      {"two letters", kKeyBet, Comparison::Match, "zh1:x", "[90]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // BuildLeaf does not return on these inputs but ends the run, so the call is wrapped and
    // judged by what it printed. The condition is made inside, as nothing of it is looked at
    // afterwards.
    std::string output = StopOutput([&] {
      FilterContext& ctx = context();
      Condition condition;
      std::optional<std::string_view> text;
      if (c.text) text = *c.text;
      // The key count is the first index behind the table, and it is also what LookupKeyByName
      // returns for an unknown name.
      int key = c.key < 0 ? ctx.key_table.Count() : c.key;
      BuildLeaf(Parsing(), condition, key, c.comparison, 0, text);
    });
    EXPECT_EQ(ReportedNumber(output), c.number) << output;
    // The location comes from the parsing state handed to BuildLeaf, so every error has to name
    // the pattern file and line, whichever check found it.
    EXPECT_NE(output.find("Fehler in der Datei 'TEST.MUS' im Muster vor der Zeile 7"),
              std::string::npos)
        << output;
  }
}

TEST_F(BuildLeafTest, RefusedNegationStepStopsWithMessage50) {
  Condition condition;
  BuildLeaf(Parsing(), condition, kKeyBet, Comparison::Match, 0, std::string_view("x"));
  // This step is accepted and returns its left operand, so the stop checked below comes from the
  // Not step alone.
  EXPECT_EQ(AddStep(Report(), condition, 0, 0, StepOperator::And), 0);
  std::string output = StopOutput([&] { AddStep(Report(), condition, 0, 0, StepOperator::Not); });
  EXPECT_EQ(ReportedNumber(output), "[50]") << output;
}

TEST_F(BuildLeafTest, AddStepReturnsItsLeftOperand) {
  Condition condition;
  for (int i = 0; i < 3; ++i) {
    BuildLeaf(Parsing(), condition, kKeyBet, Comparison::Match, 0, std::string_view("x"));
  }
  // The result of a step is known by its left operand. The next call can therefore use 2 as "leaf
  // 2 or leaf 1" and name it as an operand of its own.
  EXPECT_EQ(AddStep(Report(), condition, 2, 1, StepOperator::Or), 2);
  EXPECT_EQ(AddStep(Report(), condition, 0, 2, StepOperator::And), 0);
  EXPECT_EQ(Dump(condition), "BET= BET= BET= (2|1) (0&2)");
}

// Leaves and steps are referred to by 16-bit signed indices. 32767 leaves take the indices 0 to
// 32766, and one more ends the run as if memory had run out instead of letting an index wrap to a
// negative number.
TEST_F(BuildLeafTest, IndicesBeyondSixteenBitsAreOutOfMemory) {
  Condition condition;
  for (int i = 0; i < 32767; ++i) {
    // Numeric leaves serve here because they need no search text compiled, which keeps the 32767
    // rounds cheap.
    BuildLeaf(Parsing(), condition, kKeyLen, Comparison::Greater, i, std::nullopt);
  }
  EXPECT_EQ(condition.LeafCount(), 32767);
  EXPECT_EQ(ReportedNumber(StopOutput([&] {
              BuildLeaf(Parsing(), condition, kKeyLen, Comparison::Greater, 0, std::nullopt);
            })),
            "[2]");
  // Steps have a limit of their own, counted apart from the leaves. The right operand runs from 0
  // to 32766, so every step names a leaf that exists.
  for (int i = 0; i < 32767; ++i) AddStep(Report(), condition, 0, i, StepOperator::Or);
  EXPECT_EQ(ReportedNumber(StopOutput([&] { AddStep(Report(), condition, 0, 1, StepOperator::Or); })),
            "[2]");
}

// A name that is not found gives the table's count, an index no key has. Neither a shortened "be"
// nor a lengthened "bett" may hit "bet".
TEST(KeyLookup, NamesIgnoreCaseAndMustBeWhole) {
  FilterContext& context = PatternTestContext();
  const KeyTable& table = context.key_table;
  EXPECT_EQ(LookupKeyByName(table, "bet"), kKeyBet);
  EXPECT_EQ(LookupKeyByName(table, "BeT"), kKeyBet);
  EXPECT_EQ(LookupKeyByName(table, "body-i"), kKeyBodyI);
  EXPECT_EQ(LookupKeyByName(table, "x-foo"), kTestExtraKey);
  EXPECT_EQ(LookupKeyByName(table, "be"), table.Count());
  EXPECT_EQ(LookupKeyByName(table, "bett"), table.Count());
  EXPECT_EQ(LookupKeyByName(table, ""), table.Count());
}

TEST(KeyLookup, NumericKeysAreTheFive) {
  int numeric = 0;
  // Runs one key past the built-in ones, so a key added by a header is checked as well. The total
  // of five and the five named keys below together leave no room for a further numeric key.
  for (int key = 0; key < kBuiltinKeyCount + 1; ++key) numeric += IsNumericKey(key) ? 1 : 0;
  EXPECT_EQ(numeric, 5);
  for (int key : {kKeyLen, kKeyQuoteAnteil, kKeyGruppen, kKeyGruppenKop, kKeyQuoteZeilen}) {
    EXPECT_TRUE(IsNumericKey(key)) << key;
  }
}

}  // namespace
