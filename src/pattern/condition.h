// The compiled conditions of one pattern: leaves that test one search key
// each, and steps that combine two leaf results with OR or AND.
//
// BuildLeaf turns a key, a comparison and a search text (or a number) into
// a leaf, reading the occurrence prefixes ("z" range, "h" frequency) on the
// way; AddStep records one combination. The search-expression parser and
// the pattern loader call them while a pattern file is read; the
// evaluation runs the leaves and then the steps, in creation order, for
// every message. Every error found while building stops the run with a
// message that names the pattern file and line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "match/search_text.h"
#include "run/messages.h"
#include "util/arrays.h"

class KeyTable;
struct FilterContext;
struct SearchPattern;

// How a leaf compares the values of its key.
enum class Comparison : uint8_t {
  Match = 1,
  NoMatch = 2,
  Greater = 3,
  Less = 4,
};

// How a step combines two results. Not is the negation that search
// expressions refuse; AddStep stops the run when it sees it.
enum class StepOperator : uint8_t {
  Or = 1,
  And = 2,
  Not = 3,
};

// Bits of Condition::needs: which values the pattern must be handed.
constexpr uint8_t kNeedsHeader = 0x01;       // header values and derived values
constexpr uint8_t kNeedsBody = 0x02;         // body lines (body, body-i)
constexpr uint8_t kNeedsQuote = 0x04;        // the quote statistics
constexpr uint8_t kNeedsAddressBook = 0x08;  // in-adrbuch

// One test of one search key.
struct ConditionLeaf {
  ConditionLeaf() = default;
  ConditionLeaf(const ConditionLeaf&) = delete;
  ConditionLeaf& operator=(const ConditionLeaf&) = delete;
  ~ConditionLeaf();

  int16_t key = 0;
  // The operand: for a text key the compiled search text (owned by the
  // leaf), for a numeric key the number.
  SearchPattern* pattern = nullptr;
  int32_t number = 0;
  Comparison comparison = Comparison::Match;
  // Current truth value; steps write their outcome into their left leaf.
  uint16_t result = 0;
  uint16_t precheck_result = 0;
  // Up to 15 distinct matched texts of the current message and the key of
  // each; created on first use, none (null) otherwise.
  std::unique_ptr<StrArray> hit_texts;
  std::unique_ptr<IntArray> hit_keys;
  // Occurrences of the key that are searched (from 1).
  uint16_t range_low = 1;
  uint16_t range_high = 65535;
  // How many searched occurrences must match (inclusive bounds).
  uint16_t frequency_low = 1;
  uint16_t frequency_high = 65535;
  // Counted occurrences in the current message.
  uint16_t hits = 0;
  // For the Probelauf's reasons: the operand as the pattern wrote it, and
  // the first value of the current message the leaf was tested on.
  std::string written;
  std::optional<std::string> tested;
};

// One combination of two leaf results; the outcome goes into `left`.
struct ConditionStep {
  int16_t left = 0;
  int16_t right = 0;
  StepOperator op = StepOperator::And;
};

// A pattern's leaves and steps. Leaf 0 is the first leaf built; every step
// leaves its outcome in its left leaf, so after all steps have run, leaf 0
// holds the value of the whole condition.
struct Condition {
  Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // Frees every leaf (with its hit lists and search text) and every step.
  ~Condition();

  int LeafCount() const { return leaves.GetSize(); }
  int StepCount() const { return steps.GetSize(); }
  ConditionLeaf& Leaf(int index) { return *static_cast<ConditionLeaf*>(leaves.GetAt(index)); }
  ConditionStep& Step(int index) { return *static_cast<ConditionStep*>(steps.GetAt(index)); }

  PtrArray leaves;  // of ConditionLeaf, owned by the Condition
  PtrArray steps;   // of ConditionStep, owned by the Condition
  uint8_t needs = 0;
};

// What the pattern parser needs of the run: the key table, the reporter
// (its errors name the pattern file and line being read) and the mode in
// which it compiles search texts. Nothing else of the run reaches it.
struct PatternParsing {
  const KeyTable& keys;
  Reporter report;
  SearchCompileMode search_mode;
};
// The run's key table, reporter and search mode.
PatternParsing PatternParsingOf(FilterContext& context);

// Builds one leaf on `key` and returns its index. A text key takes `text`
// (with its occurrence prefixes and "~" toggles); a numeric key takes
// `text` when given ("~", digits, a trailing "k") and `number` otherwise.
// `xbet` builds three leaves (bet, zusammenfassung, stichwort) and two
// steps and returns the bet leaf. Errors stop the run (messages 19, 37, 40,
// 41, 50, 90-93 and the compile errors of search texts).
int BuildLeaf(const PatternParsing& parsing, Condition& condition, int key, Comparison comparison,
              int32_t number, std::optional<std::string_view> text);

// Appends the step (left, right, op) and returns left. StepOperator::Not
// stops the run with message 50.
int AddStep(const Reporter& report, Condition& condition, int left, int right, StepOperator op);

// The key number of `name` in `table` (whole name, case of A-Z ignored,
// searched in key-number order), or the key count when there is no such
// key.
int LookupKeyByName(const KeyTable& table, std::string_view name);

// True for the five numeric keys (len, quote-anteil, gruppen, gruppen-kop,
// quote-zeilen).
bool IsNumericKey(int key);
