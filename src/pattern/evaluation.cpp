// Condition evaluation and pattern variables: how a pattern takes the values
// of one message and arrives at its verdict.
#include "pattern/evaluation.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "run/filter_context.h"
#include "run/messages.h"
#include "match/literal_scan.h"
#include "match/search_text.h"
#include "run/current_message.h"
#include "message/personal.h"
#include "pattern/condition.h"
#include "pattern/duplicate_cache.h"
#include "pattern/pattern_file.h"
#include "util/cp437.h"

#include <vector>
#include "run/key_table.h"
#include "match/regexpr/regexpr.h"

namespace {

constexpr int kMaxHitTexts = 15;

bool IsBodyKey(int key) { return key == kKeyBody || key == kKeyBodyI; }

// Hands `visit` each number of `always` (sorted) and of `hits` (the
// numbers found for one value, unsorted, each once) in ascending order and
// each once, that is in list order; `merged` is the caller's reused room.
template <typename Visit>
void ForEachInListOrder(const std::vector<uint32_t>& always, std::vector<uint32_t>& hits,
                        std::vector<uint32_t>& merged, Visit visit) {
  if (hits.empty()) {
    for (uint32_t number : always) visit(number);
    return;
  }
  std::sort(hits.begin(), hits.end());
  merged.clear();
  std::set_union(always.begin(), always.end(), hits.begin(), hits.end(), std::back_inserter(merged));
  for (uint32_t number : merged) visit(number);
}

unsigned KeyCounter(const FilterContext& context, int key) {
  const std::vector<uint16_t>& counters = context.current.key_counters;
  return key >= 0 && static_cast<size_t>(key) < counters.size() ? counters[static_cast<size_t>(key)] : 0;
}

// The decimal conversion of the standard library: leading white space and a
// sign accepted, reading stops at the first non-digit, 0 without digits. A
// number beyond 32 bits becomes the nearest 32-bit one: a LEN of 3 GB is
// larger than every length a condition can name, not a negative one.
int32_t LeadingNumber(std::string_view text) {
  std::string copy(text.substr(0, 40));
  const long long value = std::strtoll(copy.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Counts one occurrence. The count stops at 65535, the bound that means
// "no limit": were it to wrap, a message with 65536 matching lines would
// count as one without any, and a condition that holds for 65535 of them
// would fail for one more.
void CountHit(ConditionLeaf& leaf) {
  if (leaf.hits < std::numeric_limits<uint16_t>::max()) ++leaf.hits;
}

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
  int32_t value = LeadingNumber(text);
  if (context.settings.probelauf && !leaf.tested) leaf.tested = std::to_string(value);
  bool holds = false;
  switch (leaf.comparison) {
    case Comparison::Match: holds = value == leaf.number; break;
    case Comparison::NoMatch: holds = value != leaf.number; break;
    case Comparison::Greater: holds = value > leaf.number; break;
    case Comparison::Less: holds = value < leaf.number; break;
    default: ReportStop(context, kMsgInternalError);
  }
  leaf.result = holds ? 1 : 0;
  if (holds) RecordHit(leaf, key, text);
  CountHit(leaf);
}

void EvaluateTextLeaf(FilterContext& context, ConditionLeaf& leaf, int key, std::string_view text,
                      std::string_view base) {
  unsigned occurrence = KeyCounter(context, key);
  if (occurrence < leaf.range_low || occurrence > leaf.range_high) return;
  if (leaf.hits > leaf.frequency_high) return;
  // Blanks are spaces only: a TAB at either end of a value is searched
  // like any other character.
  if (!IsBodyKey(key)) {
    size_t skip = 0;
    while (skip < text.size() && text[skip] == ' ') ++skip;
    text.remove_prefix(skip);
    base.remove_prefix(skip);
  }
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\r')) --end;
  text = text.substr(0, end);
  base = base.substr(0, end);

  if (context.settings.probelauf && !leaf.tested) leaf.tested = std::string(base.substr(0, 200));
  SearchPattern& searched = *leaf.pattern;
  bool found = SearchText(context, searched, text) != 0;
  if (searched.inverted) found = !found;
  bool counts = leaf.comparison == Comparison::NoMatch ? !found : found;
  if (!counts) return;
  CountHit(leaf);
  leaf.result = (leaf.hits >= leaf.frequency_low && leaf.hits <= leaf.frequency_high) ? 1 : 0;
  if (leaf.comparison == Comparison::Match) RecordHit(leaf, key, RegisterText(searched, 0, base));
}

// True when searching the leaf's pattern in `text` (or in any part of it)
// is sure to find nothing, so that the leaf would stay as it is: none of
// the literals every match needs occurs in the text, and the engine could
// not have run out on it. It saves the whole search for most body lines.
inline bool SurelyLeftAsItIs(const ConditionLeaf& leaf, std::string_view text) {
  const SearchPattern* searched = leaf.pattern;
  if (leaf.comparison != Comparison::Match || searched == nullptr || searched->mode != kSearchRegex ||
      searched->inverted) {
    return false;
  }
  const PatternBuffer* engine = searched->engine.get();
  if (engine == nullptr || !engine->fastmap_valid || engine->required_keys.empty() ||
      text.size() > engine->required_max_size) {
    return false;
  }
  const std::string& keys = engine->required_keys;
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
      default: ReportStop(context, kMsgInternalError);
    }
  }
}

}  // namespace

void StartMessage(PatternRecord& pattern) {
  PtrArray& leaves = pattern.condition.leaves;
  int count = leaves.GetSize();
  for (int i = 0; i < count; ++i) {
    auto& leaf = *static_cast<ConditionLeaf*>(leaves.GetAt(i));
    // Emptied, not freed: the next message's hits reuse them.
    if (leaf.hit_texts) leaf.hit_texts->RemoveAll();
    if (leaf.hit_keys) leaf.hit_keys->RemoveAll();
    leaf.hits = 0;
    leaf.tested.reset();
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
  if ((pattern.flags2 & kFlag2HasVariables) && (key != kKeyEmp || RecipientAccepted(context, text))) {
    ExtractVariables(context, pattern, key, text, base);
  }
}

void FeedBodyLine(FilterContext& context, std::string_view line, std::string_view lower,
                  PatternRecord& pattern) {
  if (pattern.flags2 & kFlag2SwitchedOff) return;
  if ((pattern.condition.needs & kNeedsBody) && !(pattern.match_state & kMatchRuledOut)) {
    // One walk over the leaves serves both keys: a leaf's outcome depends
    // on nothing but its own key's value.
    PtrArray& leaves = pattern.condition.leaves;
    int count = leaves.GetSize();
    for (int i = 0; i < count; ++i) {
      auto& leaf = *static_cast<ConditionLeaf*>(leaves.GetAt(i));
      if (leaf.key == kKeyBody) {
        if (!SurelyLeftAsItIs(leaf, line)) EvaluateTextLeaf(context, leaf, kKeyBody, line, line);
      } else if (leaf.key == kKeyBodyI) {
        if (!SurelyLeftAsItIs(leaf, lower)) EvaluateTextLeaf(context, leaf, kKeyBodyI, lower, line);
      }
    }
  }
  if (pattern.flags2 & kFlag2HasVariables) ExtractVariables(context, pattern, kKeyBodyI, lower, line);
}

void PreCheck(PatternRecord& pattern) {
  pattern.match_state = static_cast<uint8_t>(pattern.match_state & ~kMatchRuledOut);
  Condition& condition = pattern.condition;
  PtrArray& leaves = condition.leaves;
  if (leaves.GetSize() == 0 && condition.steps.GetSize() == 0) {
    pattern.match_state |= kMatchRuledOut;
    return;
  }
  int count = leaves.GetSize();
  for (int i = 0; i < count; ++i) {
    auto& leaf = *static_cast<ConditionLeaf*>(leaves.GetAt(i));
    bool later = IsBodyKey(leaf.key) || leaf.key == kKeyQuoteAnteil || leaf.key == kKeyQuoteZeilen;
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
  if (count == 0 && condition.steps.GetSize() == 0) {
    return (pattern.flags2 & kFlag2Persoenlich) || pattern.duplicates;
  }
  for (int i = 0; i < count; ++i) {
    auto& leaf = *static_cast<ConditionLeaf*>(leaves.GetAt(i));
    if (leaf.result == 1 && (leaf.comparison == Comparison::NoMatch || leaf.hits == 0)) {
      RecordHit(leaf, leaf.key, "");
    }
  }
  // The first leaf that failed on its own, before the steps combine them.
  pattern.first_failed_leaf = -1;
  for (int i = 0; i < count; ++i) {
    if (static_cast<ConditionLeaf*>(leaves.GetAt(i))->result == 0) {
      pattern.first_failed_leaf = static_cast<int16_t>(i);
      break;
    }
  }
  RunSteps(context, condition, [](ConditionLeaf& leaf) -> auto& { return leaf.result; });
  if (count == 0) return false;
  return static_cast<ConditionLeaf*>(leaves.GetAt(0))->result != 0;
}

}  // namespace

namespace {
void LeaveRest(FilterContext& context, PatternRecord& pattern);
}  // namespace

bool Evaluate(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  LeaveRest(context, pattern);
  bool holds = SearchConditionsHold(context, pattern);
  // Every message the pattern examines enters its duplicate cache,
  // whatever its other conditions say; one it has switched off (DEBUG
  // "never") examines nothing more.
  if (pattern.duplicates && !(pattern.flags2 & kFlag2SwitchedOff)) {
    bool duplicate = ExamineMessageId(*pattern.duplicates, message.full_mid, context.messages_read);
    holds = holds && duplicate;
  }
  // PERSOENLICH is joined with AND whatever the pattern's operator: it
  // restricts the pattern, it never widens it. Its reason is kept only
  // when it alone kept the pattern from acting.
  if (holds && (pattern.flags2 & kFlag2Persoenlich)) {
    pattern.not_personal = NotPersonalReason(message);
    holds = pattern.not_personal.empty();
  }
  return holds;
}

bool RecipientAccepted(FilterContext& context, std::string_view value) {
  if (!context.settings.checkdisc) return true;
  if (value.find('@') != std::string_view::npos) return true;
  if (!value.empty() && value.front() == '/') value.remove_prefix(1);
  StrArray& boards = context.board_list;
  int count = boards.GetSize();
  for (int i = 0; i < count; ++i) {
    std::string_view board = boards.GetAt(i);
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
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '$' || text[i + 1] == '\\')) {
      c = text[++i];
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      int index = text[++i] - '0';
      std::string_view value;
      if (pattern.variables && pattern.variables[index].value) {
        value = *pattern.variables[index].value;
      }
      std::string escaped;
      if (literal_values) {
        for (char v : value) {
          if (std::string_view(".[]*+?^$()|\\~").find(v) != std::string_view::npos) escaped.push_back('\\');
          escaped.push_back(v);
        }
        value = escaped;
      }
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
    if (text[i] == '$' && text[i + 1] >= '0' && text[i + 1] <= '9' &&
        (i == 0 || text[i - 1] != '\\')) {
      return i;
    }
  }
  return std::nullopt;
}

// ---- The body index ----------------------------------------------------------

struct ConditionIndex {
  // A body leaf takes the lines of a message on which its pattern's body
  // conditions count (live): an indexed one the lines holding one of its
  // literals and the lines longer than the literals decide for, any other
  // every line.
  struct Leaf {
    ConditionLeaf* leaf = nullptr;
    uint32_t pattern = 0;  // in `patterns`
    bool lowered = false;  // body-i
    bool indexed = false;  // its literals are in a scanner
    // The longest line on which the absence of its literals shows that its
    // search would find nothing (and could not give up).
    uint32_t max_size = 0;
  };
  struct Pattern {
    PatternRecord* record = nullptr;
    uint32_t first_leaf = 0;  // its body leaves: leaves[first_leaf, end_leaf)
    uint32_t end_leaf = 0;
    bool body_variables = false;  // a variable taken from the body
    // Of its leaves: one is not indexed, one is body-i, indexed ones want
    // the hits over the text as written or lower-cased; the least max_size
    // of the indexed ones.
    bool unindexed_leaf = false;
    bool lowered_leaf = false;
    bool written_hits = false;
    bool lowered_hits = false;
    uint32_t smallest = std::numeric_limits<uint32_t>::max();
  };
  struct Hit {
    uint32_t start;
    uint32_t end;
    uint32_t leaf;
  };
  // A body with more literal hits than this is scanned again line by line.
  static constexpr size_t kMaxHits = 1 << 15;

  // A header condition or the variables of a pattern on one key.
  struct KeyEntry {
    PatternRecord* pattern;
    ConditionLeaf* leaf;  // null: the pattern's variables on the key
  };

  const PatternRecord* built_for = nullptr;  // the list's first record
  // What a value of one key is handed to, in the order in which FeedValue
  // would reach it pattern by pattern, with the literals of its text
  // conditions: a value is offered only to the conditions whose literals it
  // holds and to those that have none.
  struct Key {
    std::vector<KeyEntry> entries;
    LiteralScanner scanner;
    std::vector<uint32_t> literal_entry;  // literal number -> entry
    std::vector<uint32_t> always;         // entries offered every value
    // Values longer than this are offered to every entry.
    uint32_t max_size = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> stamp;  // the value in which an entry's literal occurs
    uint32_t current = 0;
  };
  std::vector<Key> by_key;  // per key number
  std::vector<uint32_t> key_hits;  // scratch
  std::vector<uint32_t> key_merged;
  LiteralScanner as_written;  // literals of body leaves
  LiteralScanner lowered;     // literals of body-i leaves, over lower-cased text
  std::vector<uint32_t> as_written_leaf;  // literal number -> leaf
  std::vector<uint32_t> lowered_leaf;
  std::vector<Leaf> leaves;
  std::vector<Pattern> patterns;

  // The plan of the current message.
  bool plain = false;  // every taker gets every line through FeedBodyLine
  bool whole = false;  // hits holds the literals of the whole body
  bool scan_as_written = false;  // lines are scanned one by one (not whole)
  bool scan_lowered = false;
  // Some taker may look at the lower-cased line: it is made when a line
  // is handed to one.
  bool lower_wanted = false;
  std::vector<uint8_t> live;         // per pattern: its body conditions count
  std::vector<uint32_t> always;      // patterns visited on every line, in order
  // Patterns visited on the lines longer than the given size (the least
  // max_size of their leaves), by that size; of those that would be when
  // live, all indexed and without body variables.
  std::vector<std::pair<uint32_t, uint32_t>> long_lines;
  std::vector<std::pair<uint32_t, uint32_t>> long_line_takers;
  std::vector<Hit> hits;             // by end
  size_t next_hit = 0;
  std::vector<uint32_t> leaf_stamp;  // the line on which a leaf's literal occurs
  std::vector<uint32_t> pattern_stamp;
  uint32_t stamp = 0;
  std::vector<uint32_t> visit;  // scratch: the patterns visited on one line
  std::vector<uint32_t> merged;

  // The patterns not at rest (PatternRecord::at_rest): reached by a value
  // of the current message or examined by Evaluate. Only they need
  // StartMessage before the next message, and only those reached by a
  // header value need PreCheck.
  std::vector<PatternRecord*> changed;

  // The action phase's way through the list: every record in list order,
  // its place there, and the places of those that at rest are not
  // refused. For the current message (made when first asked after
  // StartMessageAll): the places of the patterns to evaluate, these and
  // those not at rest, in order; `changed` up to changed_taken is in it.
  std::vector<PatternRecord*> records;
  std::unordered_map<const PatternRecord*, uint32_t> place;
  std::vector<uint32_t> not_refused_at_rest;
  std::vector<uint32_t> to_evaluate;
  bool to_evaluate_made = false;
  size_t changed_taken = 0;
};

void ConditionIndexDeleter::operator()(ConditionIndex* index) const { std::unique_ptr<ConditionIndex> owned(index); }

namespace {

// A Probelauf reports the value every condition was tested on, so there
// every value reaches every condition.
bool IndexUsed(const FilterContext& context) {
  return context.condition_index_used && !context.settings.probelauf;
}

// The literals of which every match of the leaf's search contains one, and
// the longest line for which their absence decides; none (false) when the
// leaf's outcome on a line may not follow from them.
bool LeafLiterals(const ConditionLeaf& leaf, std::vector<std::string_view>& literals,
                  uint32_t& max_size) {
  literals.clear();
  const SearchPattern* searched = leaf.pattern;
  if (leaf.comparison != Comparison::Match || searched == nullptr || searched->inverted) return false;
  if (searched->mode == kSearchPlain) {
    if (searched->plain.empty()) return false;
    literals.push_back(searched->plain);
    max_size = std::numeric_limits<uint32_t>::max();
    return true;
  }
  if (searched->mode != kSearchRegex) return false;
  const PatternBuffer* engine = searched->engine.get();
  if (engine == nullptr || !engine->fastmap_valid || engine->can_be_empty == 1 ||
      engine->required_literals.empty()) {
    return false;
  }
  for (const PatternBuffer::RequiredLiteral& required : engine->required_literals) {
    if (required.text.empty()) return false;
    literals.push_back(required.text);
  }
  max_size = engine->required_max_size;
  return true;
}

void LeaveRest(ConditionIndex& index, PatternRecord& pattern) {
  if (!pattern.at_rest) return;
  pattern.at_rest = false;
  index.changed.push_back(&pattern);
}

void LeaveRest(FilterContext& context, PatternRecord& pattern) {
  if (pattern.at_rest) LeaveRest(*context.condition_index, pattern);
}

// Whether Evaluate says no for a message that reached none of the
// pattern's conditions, and leaves nothing of that for a report: the leaf
// results StartMessage sets, combined by the steps, give no, and neither
// the duplicate cache nor PERSOENLICH needs to see the message.
bool RefusedAtRest(PatternRecord& pattern) {
  if (pattern.duplicates || (pattern.flags2 & kFlag2Persoenlich)) return false;
  Condition& condition = pattern.condition;
  const int count = condition.LeafCount();
  if (count == 0) return condition.StepCount() == 0;
  std::vector<uint8_t> results(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) results[static_cast<size_t>(i)] = condition.Leaf(i).frequency_low == 0 ? 1 : 0;
  for (int i = 0; i < condition.StepCount(); ++i) {
    const ConditionStep& step = condition.Step(i);
    if (step.left < 0 || step.left >= count || step.right < 0 || step.right >= count) return false;
    uint8_t& left = results[static_cast<size_t>(step.left)];
    const uint8_t right = results[static_cast<size_t>(step.right)];
    switch (step.op) {
      case StepOperator::Or: left = (left || right) ? 1 : 0; break;
      case StepOperator::And: left = (left && right) ? 1 : 0; break;
      default: return false;  // Evaluate reports it
    }
  }
  return results[0] == 0;
}

ConditionIndex& EnsureConditionIndex(FilterContext& context) {
  if (!context.condition_index || context.condition_index->built_for != context.patterns.First()) {
    BuildConditionIndex(context);
  }
  return *context.condition_index;
}

// No body piece is longer than this.
constexpr uint32_t kMaxLineLength = kLineBufferSize;

// Whether some line of the body (up to an LF) has more than `size` bytes.
// Each step looks back from `size` bytes ahead for the last LF, so that the
// search moves on by about `size` bytes, not by a line.
bool HasLineLongerThan(std::string_view body, size_t size) {
  size_t start = 0;
  while (body.size() - start > size) {
    const void* at = memrchr(body.data() + start, '\n', size + 1);
    if (at == nullptr) return true;
    start = static_cast<size_t>(static_cast<const char*>(at) - body.data()) + 1;
  }
  return false;
}

// The LFs in `text`. Counted in blocks of at most 255 bytes into one byte,
// which cannot overflow there, so that the compiler compares and adds a
// vector of bytes at a time instead of widening every byte to a counter.
size_t CountLineFeeds(std::string_view text) {
  size_t total = 0;
  for (size_t start = 0; start < text.size(); start += 255) {
    const size_t end = std::min(text.size(), start + 255);
    uint8_t count = 0;
    for (size_t i = start; i < end; ++i) count = static_cast<uint8_t>(count + (text[i] == '\n'));
    total += count;
  }
  return total;
}

void VisitPattern(FilterContext& context, ConditionIndex& index, uint32_t number, std::string_view line,
                  std::string_view lower) {
  const ConditionIndex::Pattern& entry = index.patterns[number];
  PatternRecord& pattern = *entry.record;
  LeaveRest(index, pattern);
  if (index.live[number]) {
    for (uint32_t i = entry.first_leaf; i < entry.end_leaf; ++i) {
      const ConditionIndex::Leaf& body_leaf = index.leaves[i];
      if (body_leaf.indexed && index.leaf_stamp[i] != index.stamp && line.size() <= body_leaf.max_size) {
        continue;
      }
      if (body_leaf.lowered) {
        EvaluateTextLeaf(context, *body_leaf.leaf, kKeyBodyI, lower, line);
      } else {
        EvaluateTextLeaf(context, *body_leaf.leaf, kKeyBody, line, line);
      }
    }
  }
  if (entry.body_variables) ExtractVariables(context, pattern, kKeyBodyI, lower, line);
}

}  // namespace

void BuildConditionIndex(FilterContext& context) {
  std::unique_ptr<ConditionIndex, ConditionIndexDeleter> index(new ConditionIndex);
  index->built_for = context.patterns.First();
  std::vector<std::string_view> literals;
  for (PatternRecord* record = context.patterns.First(); record != nullptr; record = record->next) {
    // Their state is not known here: the next message starts them all.
    record->at_rest = false;
    record->refused_at_rest = RefusedAtRest(*record);
    index->changed.push_back(record);
    const auto place = static_cast<uint32_t>(index->records.size());
    index->place.emplace(record, place);
    if (!record->refused_at_rest) index->not_refused_at_rest.push_back(place);
    index->records.push_back(record);
    ConditionIndex::Pattern entry;
    entry.record = record;
    entry.first_leaf = static_cast<uint32_t>(index->leaves.size());
    if ((record->flags2 & kFlag2HasVariables) && record->variables) {
      for (int v = 0; v < kPatternVariableCount; ++v) {
        if (record->variables[v].key == kKeyBodyI) entry.body_variables = true;
      }
    }
    const uint32_t number = static_cast<uint32_t>(index->patterns.size());
    PtrArray& leaves = record->condition.leaves;
    for (int i = 0; i < leaves.GetSize(); ++i) {
      auto* leaf = static_cast<ConditionLeaf*>(leaves.GetAt(i));
      if (!IsBodyKey(leaf->key)) continue;
      ConditionIndex::Leaf body_leaf;
      body_leaf.leaf = leaf;
      body_leaf.pattern = number;
      body_leaf.lowered = leaf->key == kKeyBodyI;
      body_leaf.indexed = LeafLiterals(*leaf, literals, body_leaf.max_size);
      entry.lowered_leaf = entry.lowered_leaf || body_leaf.lowered;
      if (body_leaf.indexed) {
        entry.smallest = std::min(entry.smallest, body_leaf.max_size);
        (body_leaf.lowered ? entry.lowered_hits : entry.written_hits) = true;
      } else {
        entry.unindexed_leaf = true;
      }
      const uint32_t leaf_number = static_cast<uint32_t>(index->leaves.size());
      for (std::string_view literal : literals) {
        if (body_leaf.lowered) {
          index->lowered.Add(literal);
          index->lowered_leaf.push_back(leaf_number);
        } else {
          index->as_written.Add(literal);
          index->as_written_leaf.push_back(leaf_number);
        }
      }
      index->leaves.push_back(body_leaf);
    }
    entry.end_leaf = static_cast<uint32_t>(index->leaves.size());
    if (entry.end_leaf > entry.first_leaf || entry.body_variables) {
      if (!entry.body_variables && !entry.unindexed_leaf && entry.smallest < kMaxLineLength) {
        index->long_line_takers.emplace_back(entry.smallest, number);
      }
      index->patterns.push_back(entry);
    } else {
      index->leaves.resize(entry.first_leaf);
    }
  }
  for (PatternRecord* record = context.patterns.First(); record != nullptr; record = record->next) {
    auto entry_for = [&index](int key) -> std::vector<ConditionIndex::KeyEntry>& {
      if (static_cast<size_t>(key) >= index->by_key.size()) index->by_key.resize(static_cast<size_t>(key) + 1);
      return index->by_key[static_cast<size_t>(key)].entries;
    };
    PtrArray& leaves = record->condition.leaves;
    for (int i = 0; i < leaves.GetSize(); ++i) {
      auto* leaf = static_cast<ConditionLeaf*>(leaves.GetAt(i));
      if (leaf->key >= 0 && !IsBodyKey(leaf->key)) entry_for(leaf->key).push_back({record, leaf});
    }
    if ((record->flags2 & kFlag2HasVariables) && record->variables) {
      for (int v = 0; v < kPatternVariableCount; ++v) {
        const int key = record->variables[v].key;
        if (key < 0) continue;
        std::vector<ConditionIndex::KeyEntry>& entries = entry_for(key);
        // One entry per pattern and key: ExtractVariables takes all of them.
        if (entries.empty() || entries.back().pattern != record || entries.back().leaf != nullptr) {
          entries.push_back({record, nullptr});
        }
      }
    }
  }
  for (size_t key = 0; key < index->by_key.size(); ++key) {
    ConditionIndex::Key& entry_list = index->by_key[key];
    for (uint32_t e = 0; e < entry_list.entries.size(); ++e) {
      const ConditionLeaf* leaf = entry_list.entries[e].leaf;
      uint32_t max_size = 0;
      if (leaf == nullptr || IsNumericKey(static_cast<int>(key)) || !LeafLiterals(*leaf, literals, max_size)) {
        entry_list.always.push_back(e);
        continue;
      }
      entry_list.max_size = std::min(entry_list.max_size, max_size);
      for (std::string_view literal : literals) {
        entry_list.scanner.Add(literal);
        entry_list.literal_entry.push_back(e);
      }
    }
    entry_list.scanner.Build(nullptr);
    entry_list.stamp.assign(entry_list.entries.size(), 0);
  }
  // Without the index every value reaches every pattern.
  context.keys_taken.clear();
  if (IndexUsed(context)) {
    context.keys_taken.assign(std::max(index->by_key.size(), static_cast<size_t>(context.key_table.Count()) + 1), 0);
    for (size_t key = 0; key < index->by_key.size(); ++key) {
      if (!index->by_key[key].entries.empty()) context.keys_taken[key] = 1;
    }
  }
  unsigned char fold[256];
  for (int b = 0; b < 256; ++b) fold[b] = static_cast<unsigned char>(Cp437ToLower(static_cast<char>(b)));
  index->as_written.Build(nullptr);
  index->lowered.Build(fold);
  std::sort(index->long_line_takers.begin(), index->long_line_takers.end());
  index->leaf_stamp.assign(index->leaves.size(), 0);
  index->live.assign(index->patterns.size(), 0);
  index->pattern_stamp.assign(index->patterns.size(), 0);
  context.condition_index = std::move(index);
}

void StartMessageAll(FilterContext& context) {
  if (!IndexUsed(context)) {
    for (PatternRecord* pattern = context.patterns.First(); pattern != nullptr; pattern = pattern->next) {
      StartMessage(*pattern);
    }
    return;
  }
  ConditionIndex& index = EnsureConditionIndex(context);
  // PreCheck right away: a pattern no header value reaches keeps what it
  // says at rest.
  for (PatternRecord* pattern : index.changed) {
    StartMessage(*pattern);
    PreCheck(*pattern);
    pattern->at_rest = true;
  }
  index.changed.clear();
  index.to_evaluate_made = false;
}

void PreCheckAll(FilterContext& context) {
  if (!IndexUsed(context) || !context.condition_index) {
    for (PatternRecord* pattern = context.patterns.First(); pattern != nullptr; pattern = pattern->next) {
      PreCheck(*pattern);
    }
    return;
  }
  for (PatternRecord* pattern : context.condition_index->changed) PreCheck(*pattern);
}

PatternRecord* NextPatternToEvaluate(FilterContext& context, PatternRecord* pattern) {
  ConditionIndex* indexed = context.condition_index.get();
  if (pattern == nullptr || !IndexUsed(context) || indexed == nullptr ||
      indexed->built_for != context.patterns.First() || indexed->place.count(pattern) == 0) {
    while (pattern != nullptr && pattern->at_rest && pattern->refused_at_rest) pattern = pattern->next;
    return pattern;
  }
  ConditionIndex& index = *indexed;
  std::vector<uint32_t>& places = index.to_evaluate;
  if (!index.to_evaluate_made) {
    places.clear();
    for (const PatternRecord* record : index.changed) places.push_back(index.place.at(record));
    std::sort(places.begin(), places.end());
    const size_t changed_end = places.size();
    places.insert(places.end(), index.not_refused_at_rest.begin(), index.not_refused_at_rest.end());
    std::inplace_merge(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(changed_end), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    index.changed_taken = index.changed.size();
    index.to_evaluate_made = true;
  }
  // Evaluate takes a pattern from rest too; any other that has left it
  // since joins the way.
  for (; index.changed_taken < index.changed.size(); ++index.changed_taken) {
    const uint32_t place = index.place.at(index.changed[index.changed_taken]);
    const auto at = std::lower_bound(places.begin(), places.end(), place);
    if (at == places.end() || *at != place) places.insert(at, place);
  }
  const auto next = std::lower_bound(places.begin(), places.end(), index.place.at(pattern));
  return next == places.end() ? nullptr : index.records[*next];
}

void FeedValueToPatterns(FilterContext& context, int key, std::string_view text,
                         std::string_view base) {
  if (!IndexUsed(context)) {
    const bool address_book = key == kKeyInAdrbuch;
    for (PatternRecord* pattern = context.patterns.First(); pattern != nullptr; pattern = pattern->next) {
      if (address_book && !(pattern->condition.needs & kNeedsAddressBook)) continue;
      FeedValue(context, key, text, base, *pattern);
    }
    return;
  }
  ConditionIndex& index = EnsureConditionIndex(context);
  if (key < 0 || static_cast<size_t>(key) >= index.by_key.size()) return;
  ConditionIndex::Key& entries = index.by_key[static_cast<size_t>(key)];
  const bool address_book = key == kKeyInAdrbuch;
  int accepted = -1;  // RecipientAccepted, asked once per value
  auto offer = [&](const ConditionIndex::KeyEntry& entry) {
    PatternRecord& pattern = *entry.pattern;
    if (address_book && !(pattern.condition.needs & kNeedsAddressBook)) return;
    if (pattern.flags2 & kFlag2SwitchedOff) return;
    if (entry.leaf != nullptr) {
      if (!(pattern.condition.needs & kNeedsHeader)) return;
      LeaveRest(index, pattern);
      if (IsNumericKey(key)) {
        EvaluateNumericLeaf(context, *entry.leaf, key, text);
      } else {
        EvaluateTextLeaf(context, *entry.leaf, key, text, base);
      }
      return;
    }
    if (key == kKeyEmp) {
      if (accepted < 0) accepted = RecipientAccepted(context, text) ? 1 : 0;
      if (accepted == 0) return;
    }
    LeaveRest(index, pattern);
    ExtractVariables(context, pattern, key, text, base);
  };
  if (entries.scanner.Empty() || text.size() > entries.max_size) {
    for (const ConditionIndex::KeyEntry& entry : entries.entries) offer(entry);
    return;
  }
  if (++entries.current == 0) {
    std::fill(entries.stamp.begin(), entries.stamp.end(), 0);
    entries.current = 1;
  }
  std::vector<uint32_t>& hits = index.key_hits;
  hits.clear();
  entries.scanner.Scan(text, [&](int literal, size_t) {
    const uint32_t entry = entries.literal_entry[static_cast<size_t>(literal)];
    if (entries.stamp[entry] != entries.current) {
      entries.stamp[entry] = entries.current;
      hits.push_back(entry);
    }
    return true;
  });
  ForEachInListOrder(entries.always, hits, index.key_merged,
                     [&](uint32_t entry) { offer(entries.entries[entry]); });
}

bool PlanBodyLines(FilterContext& context, std::string_view body, bool whole_body) {
  ConditionIndex& index = EnsureConditionIndex(context);
  std::vector<PatternRecord*>& takers = context.body_line_patterns;
  takers.clear();
  context.body_lower_wanted = false;
  index.plain = !IndexUsed(context);
  if (index.plain) {
    for (PatternRecord* pattern = context.patterns.First(); pattern != nullptr; pattern = pattern->next) {
      // FeedBodyLine would do nothing for the others.
      if (pattern->flags2 & kFlag2SwitchedOff) continue;
      const bool conditions = (pattern->condition.needs & kNeedsBody) && !(pattern->match_state & kMatchRuledOut);
      const bool variables = (pattern->flags2 & kFlag2HasVariables) != 0;
      if (!conditions && !variables) continue;
      takers.push_back(pattern);
      if (variables) context.body_lower_wanted = true;
      PtrArray& leaves = pattern->condition.leaves;
      for (int i = 0; i < leaves.GetSize() && conditions; ++i) {
        if (static_cast<ConditionLeaf*>(leaves.GetAt(i))->key == kKeyBodyI) context.body_lower_wanted = true;
      }
    }
    return !takers.empty();
  }

  index.whole = whole_body;
  index.scan_as_written = index.scan_lowered = false;
  index.always.clear();
  index.long_lines.clear();
  index.hits.clear();
  index.next_hit = 0;
  bool lower = false;
  bool written_hits_wanted = false;
  bool lowered_hits_wanted = false;
  for (uint32_t p = 0; p < index.patterns.size(); ++p) {
    const ConditionIndex::Pattern& entry = index.patterns[p];
    const PatternRecord& pattern = *entry.record;
    const bool on = !(pattern.flags2 & kFlag2SwitchedOff);
    const bool live = on && (pattern.condition.needs & kNeedsBody) && !(pattern.match_state & kMatchRuledOut);
    const bool variables = on && entry.body_variables;
    index.live[p] = live ? 1 : 0;
    if (variables || (live && entry.unindexed_leaf)) {
      index.always.push_back(p);
      if (variables || (live && entry.lowered_leaf)) lower = true;
    } else if (live && entry.smallest < kMaxLineLength && entry.lowered_leaf) {
      lower = true;
    }
    if (live) {
      written_hits_wanted = written_hits_wanted || entry.written_hits;
      lowered_hits_wanted = lowered_hits_wanted || entry.lowered_hits;
    }
  }
  // In the order of their sizes, as they were sorted when the index was built.
  for (const auto& taker : index.long_line_takers) {
    if (index.live[taker.second]) index.long_lines.push_back(taker);
  }

  if (whole_body) {
    bool overflow = false;
    auto collect = [&](const LiteralScanner& scanner, const std::vector<uint32_t>& leaf_of) {
      const size_t before = index.hits.size();
      scanner.Scan(body, [&](int literal, size_t end) {
        const uint32_t leaf = leaf_of[static_cast<size_t>(literal)];
        if (!index.leaves[leaf].indexed || !index.live[index.leaves[leaf].pattern]) return true;
        if (index.hits.size() >= ConditionIndex::kMaxHits) {
          overflow = true;
          return false;
        }
        const size_t size = scanner.LiteralSize(literal);
        index.hits.push_back({static_cast<uint32_t>(end - size), static_cast<uint32_t>(end), leaf});
        return true;
      });
      return index.hits.size() > before;
    };
    if (written_hits_wanted) collect(index.as_written, index.as_written_leaf);
    const size_t written_end = index.hits.size();
    if (lowered_hits_wanted && !overflow && collect(index.lowered, index.lowered_leaf)) lower = true;
    if (overflow) return PlanBodyLines(context, std::string_view(), false);
    if (written_end > 0 && written_end < index.hits.size()) {
      std::inplace_merge(index.hits.begin(), index.hits.begin() + static_cast<std::ptrdiff_t>(written_end),
                         index.hits.end(),
                         [](const ConditionIndex::Hit& a, const ConditionIndex::Hit& b) { return a.end < b.end; });
    }
  } else {
    index.scan_as_written = written_hits_wanted;
    index.scan_lowered = lowered_hits_wanted;
    if (lowered_hits_wanted) lower = true;
  }
  // FeedPlannedBodyLine lower-cases a line itself, and only one that it
  // hands on.
  index.lower_wanted = lower;
  context.body_lower_wanted = false;
  if (!index.always.empty() || !index.hits.empty() || index.scan_as_written || index.scan_lowered) return true;
  // Only lines too long for the literals to decide could change a leaf.
  return !index.long_lines.empty() && (!whole_body || HasLineLongerThan(body, index.long_lines.front().first));
}

size_t PlannedLinesToPass(const FilterContext& context, size_t offset, std::string_view ahead, size_t max_line,
                          size_t& lines) {
  lines = 0;
  const ConditionIndex* planned = context.condition_index.get();
  if (planned == nullptr || planned->plain || !planned->whole || !planned->always.empty()) return 0;
  const ConditionIndex& index = *planned;
  // Lines up to the one that holds the last byte of the next literal hit
  // (which may lie wholly in it).
  const std::vector<ConditionIndex::Hit>& hits = index.hits;
  size_t k = index.next_hit;
  while (k < hits.size() && hits[k].end <= offset) ++k;
  size_t limit = ahead.size();
  if (k < hits.size() && hits[k].end - offset - 1 < limit) {
    const void* before = memrchr(ahead.data(), '\n', hits[k].end - offset - 1);
    limit = before == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(before) - ahead.data()) + 1;
  }
  // A line longer than the literals decide for is handed to a pattern
  // whatever it holds: every line passed has its LF within `window` bytes
  // of its start, found from the back of each window (most windows hold
  // several lines).
  size_t window = max_line;
  if (!index.long_lines.empty()) window = std::min<size_t>(window, index.long_lines.front().first + 1);
  size_t passed = 0;
  while (passed < limit) {
    const void* at = memrchr(ahead.data() + passed, '\n', std::min(window, limit - passed));
    if (at == nullptr) break;
    passed = static_cast<size_t>(static_cast<const char*>(at) - ahead.data()) + 1;
  }
  lines = CountLineFeeds(ahead.substr(0, passed));
  return passed;
}

void FeedPlannedBodyLine(FilterContext& context, size_t offset, std::string_view line,
                         std::string_view lower) {
  ConditionIndex& index = *context.condition_index;
  if (index.plain) {
    for (PatternRecord* pattern : context.body_line_patterns) FeedBodyLine(context, line, lower, *pattern);
    return;
  }
  if (++index.stamp == 0) {
    std::fill(index.leaf_stamp.begin(), index.leaf_stamp.end(), 0);
    std::fill(index.pattern_stamp.begin(), index.pattern_stamp.end(), 0);
    index.stamp = 1;
  }
  std::vector<uint32_t>& visit = index.visit;
  visit.clear();
  auto mark = [&index, &visit](uint32_t leaf) {
    if (!index.leaves[leaf].indexed || !index.live[index.leaves[leaf].pattern]) return;
    index.leaf_stamp[leaf] = index.stamp;
    const uint32_t pattern = index.leaves[leaf].pattern;
    if (index.pattern_stamp[pattern] != index.stamp) {
      index.pattern_stamp[pattern] = index.stamp;
      visit.push_back(pattern);
    }
  };
  if (index.whole) {
    // A literal counts for the line only when it lies wholly inside it.
    const size_t start = offset;
    const size_t end = offset + line.size();
    std::vector<ConditionIndex::Hit>& hits = index.hits;
    size_t k = index.next_hit;
    while (k < hits.size() && hits[k].end <= start) ++k;
    index.next_hit = k;
    for (; k < hits.size() && hits[k].end <= end; ++k) {
      if (hits[k].start >= start) mark(hits[k].leaf);
    }
  } else {
    if (index.scan_as_written) {
      index.as_written.Scan(line, [&](int literal, size_t) {
        mark(index.as_written_leaf[static_cast<size_t>(literal)]);
        return true;
      });
    }
    if (index.scan_lowered) {
      index.lowered.Scan(line, [&](int literal, size_t) {
        mark(index.lowered_leaf[static_cast<size_t>(literal)]);
        return true;
      });
    }
  }
  for (const auto& [size, pattern] : index.long_lines) {
    if (line.size() <= size) break;
    if (index.pattern_stamp[pattern] != index.stamp) {
      index.pattern_stamp[pattern] = index.stamp;
      visit.push_back(pattern);
    }
  }
  if (visit.empty() && index.always.empty()) return;
  if (index.lower_wanted) {
    char* lowered = context.line_buffers.copy.get();
    Cp437LowerCopy(line.data(), lowered, line.size());
    lower = std::string_view(lowered, line.size());
  }
  // The patterns visited on every line and those with a literal on this one.
  ForEachInListOrder(index.always, visit, index.merged,
                     [&](uint32_t pattern) { VisitPattern(context, index, pattern, line, lower); });
}
