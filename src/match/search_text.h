// Search texts: every text the user gives to be searched for becomes a
// SearchPattern, searched either as a plain byte string or with the
// regular-expression engine. This module decides which, compiles and
// searches, checks search texts for constructions that are almost certainly
// mistakes, and reports expression errors in the program's own words.
//
// Searches are case-sensitive; callers lower-case both sides for
// case-insensitive searching. All texts are code page 437.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "match/regexpr/regexpr.h"

class Reporter;
struct FilterContext;

constexpr int kSearchRegisterCount = 8;

enum SearchMode : uint8_t {
  kSearchRegex = 1,  // the engine's compiled expression
  kSearchPlain = 2,  // a plain byte string
};

// The most steps the engine may spend on one pattern in one message in
// searches without the memo (expressions with back references): three
// search budgets, 0.15 to 0.2 s of an optimised build. Ordinary searches
// with a back reference take far less (see kRegexSearchStepBudget).
// Searches with the memo are bounded by their text's length and not
// counted.
constexpr uint64_t kMessageStepLimit = 3 * uint64_t{kRegexSearchStepBudget};

constexpr uint32_t kNoSearchMessage = UINT32_MAX;

// A compiled search text. Created by CompileSearchText, freed by
// FreeSearchPattern.
struct SearchPattern {
  // 1 when every result of this pattern is to be inverted (set by the
  // condition builder).
  uint8_t inverted = 0;
  // The registers of the last successful search: register 0 the whole
  // match, 1 to 7 the parenthesised subexpressions. They are offsets into
  // the searched text, so they hold equally for any text at the same
  // offsets (the unchanged value of a lower-cased copy). -1 in both marks
  // a subexpression that took no part. A plain search sets register 0 only.
  int match_start[kSearchRegisterCount] = {};
  int match_end[kSearchRegisterCount] = {};
  uint8_t mode = 0;
  std::unique_ptr<PatternBuffer> engine;  // mode 1
  std::unique_ptr<MatchRegisters> engine_registers;  // mode 1
  std::string plain;  // mode 2: the text to look for, escapes removed
  // The engine's work on this pattern in one message: the number of the
  // message, and the steps its searches without the memo took there.
  // kNoSearchMessage stands for no message.
  uint32_t work_message = kNoSearchMessage;
  uint64_t work_in_message = 0;
  // The message in which a search of this pattern was last given up (it
  // warned then).
  uint32_t warned_in_message = kNoSearchMessage;
  // The message in which the work reached message_step_limit; the pattern
  // is not searched again within that message.
  uint32_t exhausted_in_message = kNoSearchMessage;
  uint64_t message_step_limit = kMessageStepLimit;  // tests lower it
};

// How search texts are compiled: plain texts (those without an operator)
// found without the engine, fast maps built for the engine's patterns.
struct SearchCompileMode {
  bool plain_texts = true;
  bool fast_maps = false;
};
// The run's mode (SetSearchMemoryMode).
SearchCompileMode SearchModeOf(const FilterContext& context);

// Compiles a search text into a new pattern owned by the caller. A compile
// error stops the run (message 75), so callers never see null. The first
// form compiles in the run's mode.
SearchPattern* CompileSearchText(FilterContext& context, std::string_view text);
SearchPattern* CompileSearchText(const Reporter& report, SearchCompileMode mode, std::string_view text);

// 1 when the pattern occurs in text, else 0; on success the registers
// describe the first match. When the engine gives up on one search (out of
// backtrack space or of its step budget) that search counts as not found;
// when the pattern's work in the current message reaches its
// message_step_limit, its remaining searches in that message count as not
// found. Either warns with message 11 naming the message, once per
// message and pattern.
int SearchText(FilterContext& context, SearchPattern& pattern, std::string_view text);

// The text of register `index` of the last successful search, taken from
// `base` (the searched text or one at the same offsets); empty for a
// register that took no part.
std::string_view RegisterText(const SearchPattern& pattern, int index, std::string_view base);

// Frees the pattern and everything it holds; null is ignored.
void FreeSearchPattern(SearchPattern* pattern);

// Position of the first occurrence of `c` in text that is neither preceded
// by a backslash nor inside a bracket expression, or npos.
size_t FindUnescaped(char c, std::string_view text);

// Warns (98, 108, 104, with the pattern file and line) about a search text
// that always or never matches or holds a "~" that is no operator.
void CheckSearchText(const Reporter& report, std::string_view text);

// Sets how later texts are compiled: with savemem, plain texts are allowed
// and no fast maps are built; without it, every text goes to the engine
// with a fast map. Until this is called, plain texts are allowed and no
// fast maps are built.
void SetSearchMemoryMode(FilterContext& context, bool savemem);

// Compiles the configured quote expression, or the default one when none
// is configured, into the context (replacing an earlier one).
void SetQuoteExpression(FilterContext& context, const std::optional<std::string>& configured);

// The default quote expression.
inline constexpr const char kDefaultQuoteExpression[] = "^ *.?.?.?[>|:]";
// The reply-prefix chain that delre removes from subjects.
inline constexpr const char kReplyPrefixExpression[] = "^([ \t]*([Rr][Ee](\\^[0-9]+)*: *)+)";
// What "&" stands for inside search texts and variable expressions.
inline constexpr const char kReplyPrefixText[] = "(re(\\^[0-9]+)*: *)";

// The compiled reply-prefix expression of the context (compiled on first
// use, as the fixed expressions are: plain texts allowed, no fast map).
SearchPattern& ReplyPrefixExpression(FilterContext& context);
