// Condition evaluation: how a pattern takes one message's values, rules
// itself out after the header, arrives at its verdict, and fills and expands
// its variables.
#include "pattern/evaluation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "run/filter_context.h"
#include "run/key_table.h"
#include "match/search_text.h"
#include "pattern/condition.h"
#include "pattern/pattern_file.h"
#include "util/cp437.h"

namespace {

// The members are filled by position in the tests, so their order matters: after the number come
// the two frequency bounds, then the two range bounds. The defaults ask for at least one hit in
// any occurrence of the key.
struct LeafShape {
  int key;
  Comparison comparison = Comparison::Match;
  std::string text;  // search text, already lower-cased where the loader would
  int32_t number = 0;
  uint16_t frequency_low = 1;
  uint16_t frequency_high = 65535;
  uint16_t range_low = 1;
  uint16_t range_high = 65535;
};

// Plays the run's part for a single pattern: NewMessage resets the counters and the pattern,
// Header feeds the header values, RuledOut stands for the check between header and body, Body
// feeds the lines and Verdict asks for the result. Leaves and variables are put into the pattern
// directly, so no pattern text is parsed and the tests depend on the evaluation alone.
class EvaluationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_unique<FilterContext>();
    context_->key_table.AddBuiltinKeys();
    // The index is built over the names already in the table, so it follows the adding of the
    // keys.
    context_->key_table.BuildIndex();
    pattern_ = std::make_unique<PatternRecord>(1);
    NewMessage();
  }

  // Takes the text as it is, without the lower-casing, prefixes or "~" handling of BuildLeaf. For
  // keys searched in lower case the test must therefore pass lower-case text, and absence is asked
  // for with frequency bounds 0 and 0. Returns the index that AddStep and Leaf expect.
  int AddLeaf(const LeafShape& shape) {
    auto leaf = std::make_unique<ConditionLeaf>();
    leaf->key = static_cast<int16_t>(shape.key);
    leaf->comparison = shape.comparison;
    if (IsNumericKey(shape.key)) {
      leaf->number = shape.number;
    } else {
      leaf->pattern = CompileSearchText(*context_, shape.text);
    }
    leaf->frequency_low = shape.frequency_low;
    leaf->frequency_high = shape.frequency_high;
    leaf->range_low = shape.range_low;
    leaf->range_high = shape.range_high;
    leaf->result = shape.frequency_low == 0 ? 1 : 0;  // as the leaf builder leaves it
    Condition& condition = pattern_->condition;
    // Only the two body keys wait for the body; the others are settled once the header has been
    // read.
    condition.needs |= (shape.key == kKeyBody || shape.key == kKeyBodyI) ? kNeedsBody : kNeedsHeader;
    // The condition owns the leaf from here on, hence the release.
    return condition.leaves.Add(leaf.release());
  }

  void AddStep(int left, int right, StepOperator op) {
    auto step = std::make_unique<ConditionStep>();
    step->left = static_cast<int16_t>(left);
    step->right = static_cast<int16_t>(right);
    step->op = op;
    pattern_->condition.steps.Add(step.release());
  }

  void DefineVariable(int index, int key, const char* expression, int subexpression) {
    // The array is made on the first definition and has room for every variable, so a pattern
    // without variables keeps a null pointer here and the flag unset.
    if (!pattern_->variables) {
      pattern_->variables = std::make_unique<PatternVariable[]>(kPatternVariableCount);
    }
    PatternVariable& variable = pattern_->variables[index];
    variable.key = static_cast<int16_t>(key);
    variable.expression = expression ? CompileSearchText(*context_, expression) : nullptr;
    variable.subexpression = static_cast<uint8_t>(subexpression);
    pattern_->flags2 |= kFlag2HasVariables;
  }

  void NewMessage() {
    // There is one counter for each built-in key and they are indexed by key, so Header must not
    // be given a key beyond the built-in ones.
    context_->current.key_counters.assign(static_cast<size_t>(kBuiltinKeyCount), 0);
    StartMessage(*pattern_);
  }

  // One header line as the header pass hands it: counted, then fed in lower
  // case and as written.
  void Header(int key, const std::string& as_written) {
    // Counted before the value is fed, since a range compares with the number of the current
    // occurrence: the first BET line has to arrive as number 1, not 0.
    ++context_->current.key_counters[static_cast<size_t>(key)];
    std::string lower = Cp437Lower(as_written);
    FeedValue(*context_, key, lower, as_written, *pattern_);
  }

  void Body(const std::string& line) {
    // One line is an occurrence of both body keys, since they look at the same line, once as
    // written and once in lower case.
    ++context_->current.key_counters[kKeyBody];
    ++context_->current.key_counters[kKeyBodyI];
    std::string lower = Cp437Lower(line);
    // Mind the order: FeedBodyLine takes the line as written first, FeedValue takes the lower-case
    // form first. Both are strings, so the compiler would not notice a swap.
    FeedBodyLine(*context_, line, lower, *pattern_);
  }

  bool Verdict() { return Evaluate(*context_, context_->current, *pattern_); }
  // More than a question: PreCheck marks the pattern, and a pattern marked as ruled out takes no
  // further body lines. Call it after the last header line and before the first body line.
  bool RuledOut() {
    PreCheck(*pattern_);
    return pattern_->match_state & kMatchRuledOut;
  }
  ConditionLeaf& Leaf(int index) { return pattern_->condition.Leaf(index); }

  std::vector<std::string> Hits(int index) {
    std::vector<std::string> texts;
    // The list is missing until there is something to put in it, which is reported as no hits.
    if (Leaf(index).hit_texts) {
      for (int i = 0; i < Leaf(index).hit_texts->GetSize(); ++i) {
        texts.emplace_back(Leaf(index).hit_texts->GetAt(i));
      }
    }
    return texts;
  }

  std::unique_ptr<FilterContext> context_;
  std::unique_ptr<PatternRecord> pattern_;
};

TEST_F(EvaluationTest, AbsenceConditionHoldsUntilTheFirstMatchingLineAndNeverReturns) {
  // Frequency 0 to 0, so the result starts at 1. The first matching line takes it to 0 and no
  // later line can bring it back, since hits never become fewer.
  AddLeaf({kKeyBody, Comparison::Match, "werbung", 0, 0, 0});
  Header(kKeyBet, "Angebot");
  EXPECT_FALSE(RuledOut());
  Body("erste Zeile");
  EXPECT_EQ(Leaf(0).result, 1);
  Body("hier ist werbung drin");
  EXPECT_EQ(Leaf(0).result, 0);
  Body("noch mehr werbung");
  Body("und sauber");
  EXPECT_FALSE(Verdict());
}

TEST_F(EvaluationTest, EveryOccurrenceOfAKeyCountsAndARangeSelectsOne) {
  // With frequency 2 to 2 one hit is too few: the result is still 0 after the first line and turns
  // with the second.
  AddLeaf({kKeyBet, Comparison::Match, "x", 0, 2, 2});  // both lines must match
  Header(kKeyBet, "x eins");
  EXPECT_EQ(Leaf(0).result, 0);
  Header(kKeyBet, "x zwei");
  EXPECT_TRUE(Verdict());

  pattern_ = std::make_unique<PatternRecord>(2);
  AddLeaf({kKeyBet, Comparison::Match, "x", 0, 1, 65535, 2, 2});
  // Without this the counters would go on from the two BET lines above, "x eins" would be
  // occurrence 3 and the range 2 to 2 could no longer be reached.
  NewMessage();
  Header(kKeyBet, "x eins");
  EXPECT_EQ(Leaf(0).result, 0) << "occurrence 1 lies outside the range";
  Header(kKeyBet, "ohne");
  EXPECT_FALSE(Verdict());
  NewMessage();
  Header(kKeyBet, "ohne");
  Header(kKeyBet, "mit x");
  EXPECT_TRUE(Verdict());
  EXPECT_EQ(Hits(0), std::vector<std::string>{"x"});
}

TEST_F(EvaluationTest, NumericComparisonNeedsTheValue) {
  AddLeaf({kKeyLen, Comparison::Greater, "", 1000});
  Header(kKeyLen, "1500");
  EXPECT_TRUE(Verdict());
  // For a number the hit text is the value from the header, not the limit 1000 it was compared
  // with.
  EXPECT_EQ(Hits(0), std::vector<std::string>{"1500"});
  NewMessage();
  EXPECT_FALSE(Verdict()) << "without a LEN line the comparison stays false";
  NewMessage();
  Header(kKeyLen, "999");
  EXPECT_FALSE(Verdict());
}

// A value beyond 32 bits (a LEN of several GB) compares as the largest
// 32-bit number, not as what is left of it after a wrap.
TEST_F(EvaluationTest, NumberBeyond32BitsComparesAsTheLargest) {
  // Cut down to 32 bits, 3000000000 would turn negative and 4294967396, which is 2^32 + 100, would
  // become 100, so both would fail against 1000000. The last value does not even fit into 64 bits.
  AddLeaf({kKeyLen, Comparison::Greater, "", 1000000});
  for (const char* len : {"3000000000", "4294967396", "99999999999999999999999"}) {
    // Each length gets its own message, otherwise a hit from the first value could make the later
    // ones pass.
    NewMessage();
    Header(kKeyLen, len);
    EXPECT_TRUE(Verdict()) << len;
  }
  pattern_ = std::make_unique<PatternRecord>(2);
  AddLeaf({kKeyLen, Comparison::Match, "", 100});
  NewMessage();
  Header(kKeyLen, "4294967396");
  EXPECT_FALSE(Verdict()) << "2^32 + 100 is not 100";
}

TEST_F(EvaluationTest, NotEqualNumberHoldsOnceTheValueWasSeen) {
  AddLeaf({kKeyLen, Comparison::NoMatch, "", 100});
  // No LEN line has been fed yet. "Not equal to 100" is not fulfilled by a missing value, so the
  // verdict is false.
  EXPECT_FALSE(Verdict());
  NewMessage();
  Header(kKeyLen, "101");
  EXPECT_TRUE(Verdict());
  NewMessage();
  Header(kKeyLen, "100");
  EXPECT_FALSE(Verdict());
}

TEST_F(EvaluationTest, PreCheckCountsBodyConditionsAsPossiblyTrue) {
  int bet = AddLeaf({kKeyBet, Comparison::Match, "a"});
  int body = AddLeaf({kKeyBody, Comparison::Match, "b"});
  AddStep(bet, body, StepOperator::Or);
  Header(kKeyBet, "zzz");
  // The BET leaf has failed, but the body leaf may still come true and Or needs only one of them,
  // so the pattern has to stay in play.
  EXPECT_FALSE(RuledOut());
  Body("b");
  EXPECT_TRUE(Verdict());
}

TEST_F(EvaluationTest, RuledOutPatternSearchesNoBodyLine) {
  int bet = AddLeaf({kKeyBet, Comparison::Match, "a"});
  int body = AddLeaf({kKeyBody, Comparison::Match, "b"});
  AddStep(bet, body, StepOperator::And);
  Header(kKeyBet, "zzz");
  EXPECT_TRUE(RuledOut());
  Body("b");
  // With And the failed BET leaf settles the matter, so the line is not searched although it would
  // match. The hit count shows this, which the verdict alone would not.
  EXPECT_EQ(Leaf(body).hits, 0);
  EXPECT_FALSE(Verdict());
}

TEST_F(EvaluationTest, PatternWithoutConditionsIsRuledOutAndNeverMatches) {
  EXPECT_TRUE(RuledOut());
  EXPECT_FALSE(Verdict());
}

TEST_F(EvaluationTest, HitTextsIgnoreCaseDuplicates) {
  AddLeaf({kKeyBodyI, Comparison::Match, "wort"});
  Body("WORT");
  Body("wort");
  Body("Wort");
  // Case does not make a new hit text, and the form seen first is kept. The hit count, which the
  // frequency bounds are held against, still rises with all three lines.
  EXPECT_EQ(Hits(0), std::vector<std::string>{"WORT"});
  EXPECT_EQ(Leaf(0).hits, 3);
}

TEST_F(EvaluationTest, SixteenDifferentMatchingLinesLeaveFifteenHitTexts) {
  AddLeaf({kKeyBodyI, Comparison::Match, "nr[0-9]+"});
  // The lines run from Nr10 to Nr25. The list of hit texts ends at 15 entries, so Nr24 is the last
  // one kept, while the hit count goes on to 16.
  for (int i = 0; i < 16; ++i) Body("Nr" + std::to_string(10 + i));
  std::vector<std::string> hits = Hits(0);
  ASSERT_EQ(hits.size(), 15u);
  EXPECT_EQ(hits.front(), "Nr10");
  EXPECT_EQ(hits.back(), "Nr24");
  EXPECT_EQ(Leaf(0).hits, 16);
}

TEST_F(EvaluationTest, VariableTakesTheSelectedGroupInItsWrittenForm) {
  DefineVariable(1, kKeyBet, "\\[(.*)\\]", 1);
  Header(kKeyBet, "Re: [Wichtig] Treffen [Heute]");
  // The group is greedy and runs to the last "]", not to the first. The search uses the lower-case
  // form, but the value is cut from the line as written.
  EXPECT_EQ(ExpandVariables("Thema: $1", *pattern_), "Thema: Wichtig] Treffen [Heute");
}

TEST_F(EvaluationTest, NoMatchConditionReportsAnEmptyHit) {
  // Frequency 0 to 0 is fulfilled because nothing was found. There is no matching text to show,
  // yet the fulfilled leaf still reports one entry.
  AddLeaf({kKeyBet, Comparison::Match, "spam", 0, 0, 0});
  Header(kKeyBet, "harmlos");
  EXPECT_TRUE(Verdict());
  EXPECT_EQ(Hits(0), std::vector<std::string>{""});
}

TEST_F(EvaluationTest, HeaderValuesAreSearchedWithoutSurroundingBlanks) {
  AddLeaf({kKeyBet, Comparison::Match, "wort"});
  // Leading blanks, trailing blanks and the CR all go before the search.
  Header(kKeyBet, "   Wort  \r");
  EXPECT_TRUE(Verdict());
  EXPECT_EQ(Hits(0), std::vector<std::string>{"Wort"}) << "the hit keeps the case as written";
}

TEST_F(EvaluationTest, SwitchedOffPatternTakesNoValues) {
  AddLeaf({kKeyBet, Comparison::Match, "x"});
  pattern_->flags2 |= kFlag2SwitchedOff;
  Header(kKeyBet, "x");
  EXPECT_EQ(Leaf(0).hits, 0);
}

TEST_F(EvaluationTest, VariableWithoutExpressionTakesTheFirstValueUnchanged) {
  DefineVariable(2, kKeyAbs, nullptr, 0);
  Header(kKeyAbs, "Hans@Example.ORG (Hans)");
  // A second ABS line does not overwrite the variable: the first value stays until the next
  // message starts.
  Header(kKeyAbs, "zweiter@x");
  EXPECT_EQ(ExpandVariables("von $2", *pattern_), "von Hans@Example.ORG (Hans)");
  NewMessage();
  EXPECT_EQ(ExpandVariables("von $2", *pattern_), "von ") << "values do not reach the next message";
}

TEST_F(EvaluationTest, VariableOnEmpTakesOnlyAcceptedRecipientsWithCheckdisc) {
  context_->settings.checkdisc = true;
  context_->board_list.Add("/BEKANNT");
  DefineVariable(0, kKeyEmp, nullptr, 0);
  Header(kKeyEmp, "/Unbekannt");
  // The refused recipient must leave the variable open. If it used up the first place, the known
  // board in the next line could no longer be taken.
  EXPECT_EQ(ExpandVariables("$0", *pattern_), "");
  Header(kKeyEmp, "/Bekannt");
  EXPECT_EQ(ExpandVariables("$0", *pattern_), "/Bekannt");
}

TEST_F(EvaluationTest, RecipientAcceptedRules) {
  // Without checkdisc every recipient passes, whatever the board list holds.
  EXPECT_TRUE(RecipientAccepted(*context_, "/irgendwas"));
  context_->settings.checkdisc = true;
  context_->board_list.Add("/A/B");
  // An address with "@" is no board and is not looked up. Boards are compared without regard to
  // case, and a missing leading slash does no harm, so "a/b" finds "/A/B".
  EXPECT_TRUE(RecipientAccepted(*context_, "user@host"));
  EXPECT_TRUE(RecipientAccepted(*context_, "/a/b"));
  EXPECT_TRUE(RecipientAccepted(*context_, "a/b"));
  EXPECT_FALSE(RecipientAccepted(*context_, "/a/c"));
}

TEST_F(EvaluationTest, ExpansionEscapesAndUnknownVariables) {
  DefineVariable(1, kKeyBet, nullptr, 0);
  Header(kKeyBet, "Thema");
  EXPECT_EQ(ExpandVariables("Thema: $1", *pattern_), "Thema: Thema");
  EXPECT_EQ(ExpandVariables("\\$1", *pattern_), "$1");
  // A backslash escapes only another backslash or a "$"; in front of any other character it stays
  // in the text.
  EXPECT_EQ(ExpandVariables("a\\\\b\\c", *pattern_), "a\\b\\c");
  // A variable that was never defined expands to nothing, while a "$" without a digit behind it is
  // ordinary text.
  EXPECT_EQ(ExpandVariables("$5|$", *pattern_), "|$");
  PatternRecord without(3);
  EXPECT_EQ(ExpandVariables("x$1y", without), "xy");
}

TEST_F(EvaluationTest, LiteralExpansionEscapesOperatorsOfValuesOnly) {
  DefineVariable(1, kKeyBet, nullptr, 0);
  Header(kKeyBet, "a.b*(c)|~d");
  // Only the inserted value is escaped, so that its characters count as plain text in a search
  // expression. The "^" and "." of the surrounding text keep their meaning as operators.
  EXPECT_EQ(ExpandVariables("^x.$1", *pattern_, true), "^x.a\\.b\\*\\(c\\)\\|\\~d");
  EXPECT_EQ(ExpandVariables("^x.$1", *pattern_), "^x.a.b*(c)|~d");
}

TEST_F(EvaluationTest, ExpansionEndsBeforeAValueThatDoesNotFit) {
  DefineVariable(1, kKeyBet, nullptr, 0);
  Header(kKeyBet, std::string(100, 'v'));
  std::string text(8100, 'a');
  // A value goes in whole or not at all: 8100 + 100 = 8200 is over the limit, so the expansion
  // ends there and "tail", which would fit, is left out as well. 8090 + 100 = 8190 just fits, and
  // plain text is cut at the limit.
  EXPECT_EQ(ExpandVariables(text + "$1tail", *pattern_), text) << "8100 + 100 exceeds 8190";
  std::string fits(8090, 'a');
  EXPECT_EQ(ExpandVariables(fits + "$1", *pattern_).size(), 8190u);
  EXPECT_EQ(ExpandVariables(std::string(9000, 'b'), *pattern_).size(), kMaxExpandedLength);
}

TEST(FindVariableReferenceTest, FirstUnescapedDollarDigit) {
  EXPECT_EQ(FindVariableReference("abc $1"), 4u);
  // The escaped "$" at position 1 is passed over, and the next one stands at position 8.
  EXPECT_EQ(FindVariableReference("\\$1 und $2"), 8u);
  EXPECT_EQ(FindVariableReference("$ 1 $x"), std::nullopt);
  EXPECT_EQ(FindVariableReference("$"), std::nullopt);
}

// Body lines that hold none of the literals a condition's matches need are
// not searched at all. The leaves must end up exactly as when every line is
// searched (without fast maps nothing is skipped): results, counts and hit
// texts, for every kind of comparison and bound.
TEST(BodyLineSkipTest, SameLeavesAsSearchingEveryLine) {
  struct Shape {
    int key;
    Comparison comparison;
    const char* text;
    uint16_t frequency_low, frequency_high, range_low, range_high;
    bool inverted;
  };
  const Shape shapes[] = {
      {kKeyBodyI, Comparison::Match, "ab|ca", 1, 65535, 1, 65535, false},
      {kKeyBody, Comparison::Match, "^> .*abc", 1, 65535, 1, 65535, false},
      {kKeyBodyI, Comparison::Match, "(b.|c)abx", 2, 3, 1, 65535, false},
      {kKeyBody, Comparison::NoMatch, "ab|ca", 1, 65535, 1, 65535, false},
      {kKeyBodyI, Comparison::Match, "b*cab", 0, 0, 2, 9, false},
      {kKeyBody, Comparison::Match, "x(ab|cd)", 1, 65535, 1, 65535, true},
      {kKeyBodyI, Comparison::Match, "a[bc]+xab", 1, 2, 3, 65535, false},
  };
  // The fixed seed gives the same messages in each run, so a failure can be repeated.
  std::mt19937 random(31);
  for (const Shape& shape : shapes) {
    std::unique_ptr<FilterContext> contexts[2];
    std::unique_ptr<PatternRecord> patterns[2];
    for (int skip = 0; skip < 2; ++skip) {
      contexts[skip] = std::make_unique<FilterContext>();
      contexts[skip]->key_table.AddBuiltinKeys();
      contexts[skip]->key_table.BuildIndex();
      // Index 0 runs without fast maps and so searches every line; index 1 may skip. The mode is
      // set before the search text is compiled.
      SetSearchMemoryMode(*contexts[skip], skip == 0);
      patterns[skip] = std::make_unique<PatternRecord>(1);
      auto leaf = std::make_unique<ConditionLeaf>();
      leaf->key = static_cast<int16_t>(shape.key);
      leaf->comparison = shape.comparison;
      leaf->pattern = CompileSearchText(*contexts[skip], shape.text);
      leaf->pattern->inverted = shape.inverted ? 1 : 0;
      leaf->frequency_low = shape.frequency_low;
      leaf->frequency_high = shape.frequency_high;
      leaf->range_low = shape.range_low;
      leaf->range_high = shape.range_high;
      patterns[skip]->condition.needs |= kNeedsBody;
      patterns[skip]->condition.leaves.Add(leaf.release());
    }
    // Without required literals nothing could be skipped, and both sides would agree without
    // testing anything.
    ASSERT_FALSE(patterns[1]->condition.Leaf(0).pattern->engine->required_literals.empty()) << shape.text;
    for (int message = 0; message < 300; ++message) {
      for (int i = 0; i < 2; ++i) {
        contexts[i]->current.key_counters.assign(static_cast<size_t>(kBuiltinKeyCount), 0);
        StartMessage(*patterns[i]);
      }
      const int lines = static_cast<int>(random() % 12);
      for (int n = 0; n < lines; ++n) {
        // Every fourth line starts like a quote, so that the shape anchored at "> " gets lines it
        // can match.
        std::string line = n % 4 == 0 ? "> " : "";
        const size_t length = random() % 20;
        // Even messages hold neither "a" nor "d", and every shape needs one of them, so no line
        // matches there and skipping has the most to do. Odd messages mix hits and misses in both
        // cases.
        const char* letters = message % 2 == 0 ? "bBx> .c" : "aAbBcCx> .";
        for (size_t k = 0; k < length; ++k) line.push_back(letters[random() % std::strlen(letters)]);
        if (random() % 4 == 0) line += "  \t";
        const std::string lower = Cp437Lower(line);
        for (int i = 0; i < 2; ++i) {
          // Both sides count the line before it is fed, whether it is searched or not, since
          // ranges such as 2 to 9 go by the line's number in the body.
          ++contexts[i]->current.key_counters[kKeyBody];
          ++contexts[i]->current.key_counters[kKeyBodyI];
          FeedBodyLine(*contexts[i], line, lower, *patterns[i]);
        }
        const ConditionLeaf& searched = patterns[0]->condition.Leaf(0);
        const ConditionLeaf& skipped = patterns[1]->condition.Leaf(0);
        // Compared after each line and not only at the end of the message, so a difference shows
        // up with the line that caused it, even if a later line would even it out.
        ASSERT_EQ(searched.result, skipped.result) << shape.text << " after '" << line << "'";
        ASSERT_EQ(searched.hits, skipped.hits) << shape.text << " after '" << line << "'";
        ASSERT_EQ(searched.hit_texts == nullptr, skipped.hit_texts == nullptr) << shape.text;
        if (searched.hit_texts) {
          // Equal sizes are required first, as the loop below uses the indices of one list on the
          // other.
          ASSERT_EQ(searched.hit_texts->GetSize(), skipped.hit_texts->GetSize()) << shape.text;
          for (int h = 0; h < searched.hit_texts->GetSize(); ++h) {
            // Wrapped as string views so that the characters are compared; the two contexts keep
            // their texts at different addresses.
            ASSERT_EQ(std::string_view(searched.hit_texts->GetAt(h)), std::string_view(skipped.hit_texts->GetAt(h))) << shape.text;
          }
        }
      }
    }
  }
}

}  // namespace
