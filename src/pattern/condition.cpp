// Building the leaves and steps of a pattern's condition.
//
// The one entry point with real work is BuildLeaf: it validates the key and
// comparison, reads the occurrence prefixes, turns the search text into a
// number or a compiled SearchPattern and picks the default frequency.
#include "pattern/condition.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "run/filter_context.h"
#include "run/messages.h"
#include "run/key_table.h"
#include "match/search_text.h"
#include "util/cp437.h"
#include "util/char_class.h"

namespace {

// Largest bound a range or frequency may name; 65535 stands for "no limit".
constexpr long kMaxBound = 65534;

// Leaf and step indices are 16-bit; a condition that would need more is
// treated as running out of memory, as it would have long before.
constexpr int kMaxListEntries = 32767;

constexpr std::string_view kPrefixCharacters = "<>-1234567890zZhH";



// The part of `text` before its next colon qualifies as a prefix by its
// characters alone: non-empty, only range characters, letters and blanks.
bool QualifiesByCharacters(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (!IsSpaceOrTab(c) && kPrefixCharacters.find(c) == std::string_view::npos) return false;
  }
  return true;
}

size_t SkipBlanks(std::string_view text, size_t pos) {
  while (pos < text.size() && IsSpaceOrTab(text[pos])) ++pos;
  return pos;
}

// Reads a decimal number at pos; false when there is no digit. Values are
// capped well above every valid bound so that long digit runs cannot
// overflow.
bool ReadNumber(std::string_view text, size_t& pos, long& value) {
  if (pos >= text.size() || !IsAsciiDigit(text[pos])) return false;
  value = 0;
  while (pos < text.size() && IsAsciiDigit(text[pos])) {
    if (value < 1000000) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return true;
}

// One range of a prefix (the text between the letter and the colon): n,
// n-m, <n or >n, blanks around the parts. Stops with message 90 when the
// range is malformed or out of bounds.
void ReadRange(const Reporter& report, std::string_view range, uint16_t& low, uint16_t& high) {
  size_t pos = SkipBlanks(range, 0);
  long first = 0;
  long second = 0;
  bool open_above = false;
  if (pos < range.size() && (range[pos] == '<' || range[pos] == '>')) {
    char form = range[pos];
    pos = SkipBlanks(range, pos + 1);
    long n = 0;
    if (!ReadNumber(range, pos, n)) report.Stop(kMsgRangeSyntax | kPatternLocation);
    if (form == '<') {
      first = 0;
      second = n - 1;
    } else {
      first = n + 1;
      second = 65535;
      open_above = true;
    }
  } else {
    if (!ReadNumber(range, pos, first)) report.Stop(kMsgRangeSyntax | kPatternLocation);
    second = first;
    pos = SkipBlanks(range, pos);
    if (pos < range.size() && range[pos] == '-') {
      pos = SkipBlanks(range, pos + 1);
      if (!ReadNumber(range, pos, second)) report.Stop(kMsgRangeSyntax | kPatternLocation);
    }
  }
  // Anything after the range (a further "-", "<", ">", a digit or a letter)
  // is malformed.
  if (SkipBlanks(range, pos) != range.size()) report.Stop(kMsgRangeSyntax | kPatternLocation);
  if (first < 0 || second < 0 || first > kMaxBound || (second > kMaxBound && !open_above) ||
      first > second) {
    report.Stop(kMsgRangeSyntax | kPatternLocation);
  }
  low = static_cast<uint16_t>(first);
  high = static_cast<uint16_t>(second);
}

}  // namespace

ConditionLeaf::~ConditionLeaf() {
  if (pattern != nullptr) FreeSearchPattern(pattern);
}

Condition::~Condition() {
  for (int i = 0; i < leaves.GetSize(); ++i) delete static_cast<ConditionLeaf*>(leaves.GetAt(i));
  for (int i = 0; i < steps.GetSize(); ++i) delete static_cast<ConditionStep*>(steps.GetAt(i));
}

PatternParsing PatternParsingOf(FilterContext& context) {
  return PatternParsing{context.key_table, Reporter(context), SearchModeOf(context)};
}

int LookupKeyByName(const KeyTable& table, std::string_view name) {
  for (int key = 0; key < table.Count(); ++key) {
    if (EqualsIgnoringAsciiCase(table.Name(key), name)) return key;
  }
  return table.Count();
}

bool IsNumericKey(int key) {
  return key == kKeyLen || key == kKeyQuoteAnteil || key == kKeyQuoteZeilen ||
         key == kKeyGruppen || key == kKeyGruppenKop;
}

int AddStep(const Reporter& report, Condition& condition, int left, int right, StepOperator op) {
  if (op == StepOperator::Not) report.Stop(kMsgSyntaxError | kPatternLocation);
  if (condition.StepCount() >= kMaxListEntries) report.Stop(kMsgOutOfMemory | kPatternLocation);
  auto* step = new ConditionStep;
  step->left = static_cast<int16_t>(left);
  step->right = static_cast<int16_t>(right);
  step->op = op;
  condition.steps.Add(step);
  return left;
}

int BuildLeaf(const PatternParsing& parsing, Condition& condition, int key, Comparison comparison,
              int32_t number, std::optional<std::string_view> text) {
  const KeyTable& table = parsing.keys;
  if (key < 0 || key >= table.Count()) parsing.report.Stop(kMsgUnknownSearchKey | kPatternLocation);
  const bool numeric = IsNumericKey(key);
  if (!numeric && !text) parsing.report.Stop(kMsgKeyNotNumeric | kPatternLocation);
  if (!numeric && (comparison == Comparison::Greater || comparison == Comparison::Less)) {
    parsing.report.Stop(kMsgOrderOnlyNumeric | kPatternLocation);
  }

  if (key == kKeyXbet) {
    int bet = BuildLeaf(parsing, condition, kKeyBet, comparison, number, text);
    int summary = BuildLeaf(parsing, condition, kKeyZusammenfassung, comparison, number, text);
    int keyword = BuildLeaf(parsing, condition, kKeyStichwort, comparison, number, text);
    // The text must be missing from all three when the keyword leaf says
    // "occurs nowhere"; otherwise one of the three suffices.
    const ConditionLeaf& last = condition.Leaf(keyword);
    bool absent = (last.comparison == Comparison::Match && last.frequency_low == 0 &&
                   last.frequency_high == 0) ||
                  last.comparison == Comparison::NoMatch;
    StepOperator op = absent ? StepOperator::And : StepOperator::Or;
    AddStep(parsing.report, condition, bet, summary, op);
    AddStep(parsing.report, condition, bet, keyword, op);
    return bet;
  }

  auto leaf = std::make_unique<ConditionLeaf>();
  leaf->key = static_cast<int16_t>(key);
  leaf->written = text ? std::string(*text) : std::to_string(number);
  bool frequency_set = false;

  std::string value;
  if (text) value = (key == kKeyBody) ? std::string(*text) : Cp437Lower(*text);

  if (text) {
    // Occurrence prefixes: "z" range and "h" frequency, each at most once.
    std::string_view rest = value;
    size_t pos = 0;
    bool range_seen = false;
    bool prefix_read = false;
    for (;;) {
      size_t colon = rest.find(':', pos);
      if (colon == std::string_view::npos) break;
      std::string_view part = rest.substr(pos, colon - pos);
      bool by_characters = QualifiesByCharacters(part);
      if (numeric) {
        if (by_characters) parsing.report.Stop(kMsgRangeOnNumeric | kPatternLocation);
        break;
      }
      size_t letter_pos = SkipBlanks(part, 0);
      if (!by_characters || letter_pos >= part.size()) break;
      char letter = part[letter_pos];
      if (letter == 'Z') letter = 'z';
      if (letter == 'H') letter = 'h';
      if (letter != 'z' && letter != 'h') break;
      std::string_view range = part.substr(letter_pos + 1);
      if (letter == 'z') {
        if (range_seen) parsing.report.Stop(kMsgSecondRange | kPatternLocation);
        range_seen = true;
        ReadRange(parsing.report, range, leaf->range_low, leaf->range_high);
      } else {
        if (frequency_set) parsing.report.Stop(kMsgSecondCount | kPatternLocation);
        frequency_set = true;
        ReadRange(parsing.report, range, leaf->frequency_low, leaf->frequency_high);
      }
      prefix_read = true;
      pos = colon + 1;
    }
    if (prefix_read) pos = SkipBlanks(rest, pos);
    value.erase(0, pos);
    CheckSearchText(parsing.report, value);
  }

  if (numeric) {
    if (text) {
      size_t pos = 0;
      if (!value.empty() && value[0] == '~') {
        if (comparison == Comparison::Greater || comparison == Comparison::Less) parsing.report.Stop(kMsgSyntaxError | kPatternLocation);
        comparison = comparison == Comparison::Match ? Comparison::NoMatch : Comparison::Match;
        pos = 1;
      }
      if (pos >= value.size() || !IsAsciiDigit(value[pos])) parsing.report.Stop(kMsgNotNumeric | kPatternLocation, value.c_str());
      int64_t parsed = 0;
      while (pos < value.size() && IsAsciiDigit(value[pos])) {
        parsed = (parsed * 10 + (value[pos] - '0')) & 0xFFFFFFFF;
        ++pos;
      }
      char last = value.back();
      if (last == 'k' || last == 'K') parsed = (parsed * 1024) & 0xFFFFFFFF;
      number = static_cast<int32_t>(static_cast<uint32_t>(parsed));
    }
    leaf->number = number;
  } else {
    size_t pos = 0;
    bool inverted = false;
    for (; pos < value.size(); ++pos) {
      char c = value[pos];
      if (c == '~') {
        comparison = comparison == Comparison::Match ? Comparison::NoMatch : Comparison::Match;
      } else if (static_cast<unsigned char>(c) == 0xFF) {
        inverted = true;
      } else {
        break;
      }
    }
    // Every "&" stands for a reply prefix such as "re: " or "re^2:".
    std::string search = value.substr(pos);
    const std::string_view reply_prefix = kReplyPrefixText;
    size_t from = 0;
    for (;;) {
      size_t found = FindUnescaped('&', std::string_view(search).substr(from));
      if (found == std::string_view::npos) break;
      search.replace(from + found, 1, reply_prefix);
      from += found + reply_prefix.size();
    }
    leaf->pattern = CompileSearchText(parsing.report, parsing.search_mode, search);
    leaf->pattern->inverted = inverted ? 1 : 0;
  }

  if (!frequency_set) {
    if (!numeric && comparison == Comparison::NoMatch) {
      comparison = Comparison::Match;
      leaf->frequency_low = 0;
      leaf->frequency_high = 0;
    } else {
      leaf->frequency_low = 1;
      leaf->frequency_high = 65535;
    }
  }
  leaf->comparison = comparison;
  leaf->result = leaf->frequency_low == 0 ? 1 : 0;

  if (key == kKeyBody || key == kKeyBodyI) {
    condition.needs |= kNeedsBody;
  } else {
    condition.needs |= kNeedsHeader;
  }
  if (key == kKeyQuoteAnteil || key == kKeyQuoteZeilen) {
    condition.needs |= kNeedsHeader | kNeedsBody | kNeedsQuote;
  }
  if (key == kKeyInAdrbuch) condition.needs |= kNeedsAddressBook;

  if (condition.LeafCount() >= kMaxListEntries) parsing.report.Stop(kMsgOutOfMemory | kPatternLocation);

  return condition.leaves.Add(leaf.release());
}
