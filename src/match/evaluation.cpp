// Condition evaluation and pattern variables: how a pattern takes the values
// of one message and arrives at its verdict.
#include "match/evaluation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/filter_context.h"
#include "app/messages.h"
#include "match/search_text.h"
#include "message/header.h"
#include "message/personal.h"
#include "pattern/condition.h"
#include "pattern/pattern_file.h"
#include "util/cp437.h"

#include <vector>
#include "config/key_table.h"

namespace {

constexpr int kMaxHitTexts = 15;

bool IsBodyKey(int key) { return key == kKeyBody || key == kKeyBodyI; }

// A key outside the counter table counts as 0 occurrences, which a leaf accepts only if its range
// starts at 0.
unsigned KeyCounter(const FilterContext& context, int key) {
  const std::vector<uint16_t>& counters = context.current.key_counters;
  return key >= 0 && static_cast<size_t>(key) < counters.size() ? counters[static_cast<size_t>(key)] : 0;
}

// The decimal conversion of the standard library: leading white space and a
// sign accepted, reading stops at the first non-digit, 0 without digits.
int32_t LeadingNumber(std::string_view text) {
  // The copy supplies the terminating zero that strtol needs and a string_view lacks; 40
  // characters bound its cost.
  std::string copy(text.substr(0, 40));
  return static_cast<int32_t>(std::strtol(copy.c_str(), nullptr, 10));
}

// Both lists are created together and grow together, so index i in one belongs to index i in the
// other. A text already held in another letter case is not added again, and the key of its first
// hit stays.
void RecordHit(ConditionLeaf& leaf, int key, std::string_view text) {
  if (!leaf.hit_texts) {
    leaf.hit_texts = std::make_unique<StrArray>();
    leaf.hit_keys = std::make_unique<IntArray>();
  }
  StrArray& texts = *leaf.hit_texts;
  int count = texts.GetSize();
  if (count >= kMaxHitTexts) return;
  for (int i = 0; i < count; ++i) {
    std::string_view held = texts.GetAt(i);
    if (held.size() == text.size() && EqualsIgnoringAsciiCase(held, text)) return;
  }
  texts.Add(text);
  leaf.hit_keys->Add(key);
}

void EvaluateNumericLeaf(FilterContext& context, ConditionLeaf& leaf, int key,
                         std::string_view text) {
  // Each value overwrites the result, so the last one fed decides. With Greater and 10, "12 lines"
  // reads as 12 and holds; a following "7" turns the result back to 0.
  int32_t value = LeadingNumber(text);
  bool holds = false;
  switch (leaf.comparison) {
    case Comparison::Match: holds = value == leaf.number; break;
    case Comparison::NoMatch: holds = value != leaf.number; break;
    case Comparison::Greater: holds = value > leaf.number; break;
    case Comparison::Less: holds = value < leaf.number; break;
    default: ReportMessage(context, 8);
  }
  leaf.result = holds ? 1 : 0;
  if (holds) RecordHit(leaf, key, text);
  // Counts values seen, whether they hold or not, unlike the text leaves, where hits are values
  // that counted.
  ++leaf.hits;
}

// `text` is the form that is searched and `base` the form that is reported. Both must have the
// same length, since trimming and match positions found in one are applied to the other.
void EvaluateTextLeaf(FilterContext& context, ConditionLeaf& leaf, int key, std::string_view text,
                      std::string_view base) {
  unsigned occurrence = KeyCounter(context, key);
  if (occurrence < leaf.range_low || occurrence > leaf.range_high) return;
  // Once the hits exceed the upper bound the result is 0 for good and searching can stop. At
  // exactly the bound it must go on, because one more hit still changes the verdict: with 2 to 3
  // allowed, hits 2 and 3 give 1 and hit 4 gives 0.
  if (leaf.hits > leaf.frequency_high) return;
  // Blanks are spaces only: a TAB at either end of a value is searched
  // like any other character.
  if (!IsBodyKey(key)) {
    // Body lines keep their leading spaces, so a pattern can depend on indentation.
    size_t skip = 0;
    while (skip < text.size() && text[skip] == ' ') ++skip;
    text.remove_prefix(skip);
    base.remove_prefix(skip);
  }
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\r')) --end;
  text = text.substr(0, end);
  base = base.substr(0, end);

  SearchPattern& searched = *leaf.pattern;
  bool found = SearchText(context, searched, text) != 0;
  if (searched.inverted) found = !found;
  // Inversion and NoMatch each flip the outcome, so together they cancel out: an inverted pattern
  // under NoMatch counts when the text is found.
  bool counts = leaf.comparison == Comparison::NoMatch ? !found : found;
  if (!counts) return;
  ++leaf.hits;
  leaf.result = (leaf.hits >= leaf.frequency_low && leaf.hits <= leaf.frequency_high) ? 1 : 0;
  // The hit is kept even while the lower bound is not yet reached. Register 0 is cut from `base`,
  // so the text keeps its original spelling.
  if (leaf.comparison == Comparison::Match) RecordHit(leaf, key, RegisterText(searched, 0, base));
}

// True when searching the leaf's pattern in `text` (or in any part of it)
// is sure to find nothing, so that the leaf would stay as it is: none of
// the literals every match needs occurs in the text, and the engine could
// not have run out on it. It saves the whole search for most body lines.
inline bool SurelyLeftAsItIs(const ConditionLeaf& leaf, std::string_view text) {
  const SearchPattern* searched = leaf.pattern;
  // Under NoMatch or inversion, finding nothing is what counts as a hit, so such a leaf has to go
  // through the full search.
  if (leaf.comparison != Comparison::Match || searched == nullptr || searched->mode != kSearchRegex ||
      searched->inverted) {
    return false;
  }
  const PatternBuffer* engine = searched->engine.get();
  // Without required keys the loop below would find no objection and wrongly skip the search, so
  // an empty list must be turned away here.
  if (engine == nullptr || !engine->fastmap_valid || engine->required_keys.empty() ||
      text.size() > engine->required_max_size) {
    return false;
  }
  const std::string& keys = engine->required_keys;
  // The keys are read in pairs of bytes, one pair per literal. With "abxy", the text "axe" has a
  // without b and x without y, so the search is skipped; "bxa" has both a and b and is searched.
  // Order is ignored, which can cost a needless search but not lose a match.
  for (size_t i = 0; i + 1 < keys.size(); i += 2) {
    if (std::memchr(text.data(), static_cast<unsigned char>(keys[i]), text.size()) != nullptr &&
        std::memchr(text.data(), static_cast<unsigned char>(keys[i + 1]), text.size()) != nullptr) {
      return false;
    }
  }
  return true;
}

void EvaluateLeavesOfKey(FilterContext& context, PatternRecord& pattern, int key,
                         std::string_view text, std::string_view base) {
  PtrArray& leaves = pattern.condition.leaves;
  int count = leaves.GetSize();
  for (int i = 0; i < count; ++i) {
    auto& leaf = *static_cast<ConditionLeaf*>(leaves.GetAt(i));
    if (leaf.key != key) continue;
    if (IsNumericKey(key)) {
      EvaluateNumericLeaf(context, leaf, key, text);
    } else {
      EvaluateTextLeaf(context, leaf, key, text, base);
    }
  }
}

void ExtractVariables(FilterContext& context, PatternRecord& pattern, int key, std::string_view text,
                      std::string_view base) {
  if (!pattern.variables) return;
  for (int v = 0; v < kPatternVariableCount; ++v) {
    PatternVariable& variable = pattern.variables[v];
    // The first value that fits wins; later ones are ignored until StartMessage clears the
    // variable. An empty text also counts as a value.
    if (variable.key != key || variable.value) continue;
    if (variable.expression == nullptr) {
      variable.value = std::string(base);
      continue;
    }
    SearchPattern& expression = *variable.expression;
    if (!SearchText(context, expression, text)) continue;
    variable.value = std::string(RegisterText(expression, variable.subexpression, base));
  }
}

// Runs the steps of the condition on one of the two result slots.
template <typename Slot>
void RunSteps(FilterContext& context, Condition& condition, Slot slot) {
  // Each step overwrites the slot of its left leaf, so the steps must run in list order and the
  // total ends up in leaf 0. With leaves 0, 1, 1 and the steps "1 And 2", "0 Or 1", leaf 1 stays 1
  // and leaf 0 becomes 1.
  PtrArray& leaves = condition.leaves;
  PtrArray& steps = condition.steps;
  int count = steps.GetSize();
  for (int i = 0; i < count; ++i) {
    auto& step = *static_cast<ConditionStep*>(steps.GetAt(i));
    auto& left = *static_cast<ConditionLeaf*>(leaves.GetAt(step.left));
    auto& right = *static_cast<ConditionLeaf*>(leaves.GetAt(step.right));
    switch (step.op) {
      case StepOperator::Or: slot(left) = (slot(left) || slot(right)) ? 1 : 0; break;
      case StepOperator::And: slot(left) = (slot(left) && slot(right)) ? 1 : 0; break;
      default: ReportMessage(context, 8);
    }
  }
}

}  // namespace

// Has to run before the first value of a message. Header values then go through FeedValue,
// PreCheck may rule the pattern out, body lines follow through FeedBodyLine, and Evaluate forms
// the verdict from what the leaves have gathered.
void StartMessage(PatternRecord& pattern) {
  PtrArray& leaves = pattern.condition.leaves;
  int count = leaves.GetSize();
  for (int i = 0; i < count; ++i) {
    auto& leaf = *static_cast<ConditionLeaf*>(leaves.GetAt(i));
    leaf.hit_texts.reset();
    leaf.hit_keys.reset();
    leaf.hits = 0;
    // A lower bound of 0 is met without any hit, so such a leaf begins as true and turns false
    // only if later values make it so.
    leaf.result = leaf.frequency_low == 0 ? 1 : 0;
    leaf.precheck_result = leaf.result;
  }
  pattern.match_state = 0;
  pattern.not_personal.clear();
  if (pattern.variables) {
    for (int v = 0; v < kPatternVariableCount; ++v) pattern.variables[v].value.reset();
  }
}

void FeedValue(FilterContext& context, int key, std::string_view text, std::string_view base,
               PatternRecord& pattern) {
  if (pattern.flags2 & kFlag2SwitchedOff) return;
  if (pattern.condition.needs & kNeedsHeader) {
    EvaluateLeavesOfKey(context, pattern, key, text, base);
  }
  // The recipient check guards the variables alone; the conditions above have already seen the
  // value.
  if ((pattern.flags2 & kFlag2HasVariables) && (key != kKeyEmp || RecipientAccepted(context, text))) {
    ExtractVariables(context, pattern, key, text, base);
  }
}

void FeedBodyLine(FilterContext& context, std::string_view line, std::string_view lower,
                  PatternRecord& pattern) {
  if (pattern.flags2 & kFlag2SwitchedOff) return;
  // Being ruled out spares the condition search only. The variables below are still filled from
  // the line.
  if ((pattern.condition.needs & kNeedsBody) && !(pattern.match_state & kMatchRuledOut)) {
    // One walk over the leaves serves both keys: a leaf's outcome depends
    // on nothing but its own key's value.
    PtrArray& leaves = pattern.condition.leaves;
    int count = leaves.GetSize();
    for (int i = 0; i < count; ++i) {
      auto& leaf = *static_cast<ConditionLeaf*>(leaves.GetAt(i));
      if (leaf.key == kKeyBody) {
        // The check sees the untrimmed line, which is sound: a byte missing there is also missing
        // after trimming.
        if (!SurelyLeftAsItIs(leaf, line)) EvaluateTextLeaf(context, leaf, kKeyBody, line, line);
      } else if (leaf.key == kKeyBodyI) {
        if (!SurelyLeftAsItIs(leaf, lower)) EvaluateTextLeaf(context, leaf, kKeyBodyI, lower, line);
      }
    }
  }
  // The search runs on the lower-case form while the value is cut from the original line, so
  // variables keep the letter case of the message.
  if (pattern.flags2 & kFlag2HasVariables) ExtractVariables(context, pattern, kKeyBodyI, lower, line);
}

void PreCheck(PatternRecord& pattern) {
  Condition& condition = pattern.condition;
  PtrArray& leaves = condition.leaves;
  // With no search conditions the body has nothing to decide. The mark does not settle the
  // verdict, as Evaluate does not read it.
  if (leaves.GetSize() == 0 && condition.steps.GetSize() == 0) {
    pattern.match_state |= kMatchRuledOut;
    return;
  }
  int count = leaves.GetSize();
  for (int i = 0; i < count; ++i) {
    auto& leaf = *static_cast<ConditionLeaf*>(leaves.GetAt(i));
    // Leaves whose value is still to come are assumed true. And and Or cannot turn a true input
    // into a false total, so a total of 0 here is final. A header leaf at 0 joined by And with a
    // body leaf gives 0 and rules the pattern out; joined by Or it gives 1 and the body is still
    // searched.
    bool later = IsBodyKey(leaf.key) || leaf.key == kKeyQuoteAnteil || leaf.key == kKeyQuoteZeilen;
    // A separate slot is used so that combining the steps early leaves the real results intact for
    // Evaluate.
    leaf.precheck_result = later ? 1 : leaf.result;
  }
  // The steps cannot fail here: their operators were checked when the
  // verdict of an earlier message was formed or will be when it is formed.
  PtrArray& steps = condition.steps;
  int step_count = steps.GetSize();
  for (int i = 0; i < step_count; ++i) {
    auto& step = *static_cast<ConditionStep*>(steps.GetAt(i));
    auto& left = *static_cast<ConditionLeaf*>(leaves.GetAt(step.left));
    auto& right = *static_cast<ConditionLeaf*>(leaves.GetAt(step.right));
    if (step.op == StepOperator::Or) {
      left.precheck_result = (left.precheck_result || right.precheck_result) ? 1 : 0;
    } else if (step.op == StepOperator::And) {
      left.precheck_result = (left.precheck_result && right.precheck_result) ? 1 : 0;
    }
  }
  auto& first = *static_cast<ConditionLeaf*>(leaves.GetAt(0));
  if (first.precheck_result == 0) pattern.match_state |= kMatchRuledOut;
}

namespace {

// The verdict of the search conditions alone. A pattern without any holds
// when it has a condition on the message as a whole (PERSOENLICH).
bool SearchConditionsHold(FilterContext& context, PatternRecord& pattern) {
  Condition& condition = pattern.condition;
  PtrArray& leaves = condition.leaves;
  int count = leaves.GetSize();
  if (count == 0 && condition.steps.GetSize() == 0) return (pattern.flags2 & kFlag2Persoenlich) != 0;
  for (int i = 0; i < count; ++i) {
    auto& leaf = *static_cast<ConditionLeaf*>(leaves.GetAt(i));
    // A text leaf under NoMatch records no text while it is fed, and a leaf without hits has none,
    // so a holding one gets an empty entry. This must precede RunSteps, which replaces the leaves'
    // own results with combined ones.
    if (leaf.result == 1 && (leaf.comparison == Comparison::NoMatch || leaf.hits == 0)) {
      RecordHit(leaf, leaf.key, "");
    }
  }
  RunSteps(context, condition, [](ConditionLeaf& leaf) -> auto& { return leaf.result; });
  if (count == 0) return false;
  return static_cast<ConditionLeaf*>(leaves.GetAt(0))->result != 0;
}

}  // namespace

// Call it once per message, after the last value: the steps overwrite the leaf results, and
// StartMessage is what restores them.
bool Evaluate(FilterContext& context, PatternRecord& pattern) {
  bool holds = SearchConditionsHold(context, pattern);
  // PERSOENLICH is joined with AND whatever the pattern's operator: it
  // restricts the pattern, it never widens it. Its reason is kept only
  // when it alone kept the pattern from acting.
  if (holds && (pattern.flags2 & kFlag2Persoenlich)) {
    pattern.not_personal = NotPersonalReason(context.current);
    holds = pattern.not_personal.empty();
  }
  return holds;
}

bool RecipientAccepted(FilterContext& context, std::string_view value) {
  if (!context.settings.checkdisc) return true;
  if (value.find('@') != std::string_view::npos) return true;
  // The first character is dropped on both sides, so the board "/NEWS" accepts "/news" as well as
  // "news".
  if (!value.empty() && value.front() == '/') value.remove_prefix(1);
  StrArray& boards = context.board_list;
  int count = boards.GetSize();
  for (int i = 0; i < count; ++i) {
    std::string_view board = boards.GetAt(i);
    // substr(1) throws on an empty view, so empty entries must be passed over.
    if (board.empty()) continue;
    if (EqualsIgnoringAsciiCase(board.substr(1), value)) return true;
  }
  return false;
}

std::string ExpandVariables(std::string_view text, const PatternRecord& pattern, bool literal_values) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // "\$" and "\\" yield the second character alone; a backslash before anything else is copied.
    // With variable 1 set to "abc", "$1: \$5" becomes "abc: $5".
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '$' || text[i + 1] == '\\')) {
      c = text[++i];
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      int index = text[++i] - '0';
      std::string_view value;
      if (pattern.variables && pattern.variables[index].value) {
        value = *pattern.variables[index].value;
      }
      // Declared outside the branch because `value` is a view that may point into it until the
      // append.
      std::string escaped;
      if (literal_values) {
        for (char v : value) {
          // Escaping makes the value match itself when the result is used as an expression: "a.b"
          // becomes "a\.b".
          if (std::string_view(".[]*+?^$()|\\~").find(v) != std::string_view::npos) escaped.push_back('\\');
          escaped.push_back(v);
        }
        value = escaped;
      }
      // A value is inserted whole or not at all. One that would pass the limit ends the expansion,
      // and the rest of the text is dropped.
      if (result.size() + value.size() > kMaxExpandedLength) break;
      result.append(value);
      continue;
    }
    if (result.size() < kMaxExpandedLength) result.push_back(c);
  }
  return result;
}

std::optional<size_t> FindVariableReference(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    // Returns the position of the "$" itself and passes over one directly behind a backslash: "\$1
    // $2" gives 4.
    if (text[i] == '$' && text[i + 1] >= '0' && text[i + 1] <= '9' &&
        (i == 0 || text[i - 1] != '\\')) {
      return i;
    }
  }
  return std::nullopt;
}
