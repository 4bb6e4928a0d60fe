// Condition evaluation and pattern variables.
//
// Every value of a message (header lines, derived values, body lines) is
// handed to every pattern as it is read. A pattern updates the results of its
// condition leaves, counts occurrences and hits, remembers matched texts for
// the report and fills its variables $0 to $9; after the header it can rule
// itself out, and after the body it combines the leaf results into its
// verdict. The same module expands $0 to $9 in action texts.
//
// Calling order per message: StartMessage; FeedValue for every header line
// and derived value; PreCheck; FeedBodyLine per body line; FeedValue for the
// quote values; Evaluate before the pattern's actions run. Nothing of one
// message survives into the next, except the debug answers of the pattern.
//
// The message loop feeds the body through the body index instead of calling
// FeedBodyLine for every pattern: PlanBodyLines looks at the whole body
// once for the literals that every match of a body condition needs, and
// FeedPlannedBodyLine then evaluates on each line only the conditions that
// can change there. The outcome is that of FeedBodyLine on every line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct CurrentMessage;
struct FilterContext;
struct PatternRecord;

// Longest text ExpandVariables produces.
inline constexpr size_t kMaxExpandedLength = 8190;

// Clears the per-message state of the pattern: hit lists, hits, result slots
// (1 when the leaf's lower frequency bound is 0), match state and the
// current variable values.
void StartMessage(PatternRecord& pattern);

// One header value or pseudo-header value of key `key`. text is the value as
// searched (lower-cased for header keys); base is the same value unchanged,
// at the same offsets (same length). The occurrence number compared with a
// leaf's range is the key's counter in the context's KeyCounters.
void FeedValue(FilterContext& context, int key, std::string_view text, std::string_view base,
               PatternRecord& pattern);

// One body line without its CR, as written and lower-cased (same length).
void FeedBodyLine(FilterContext& context, std::string_view line, std::string_view lower,
                  PatternRecord& pattern);

// The conditions of all patterns: header conditions and variables by key,
// body conditions by the literals every match of them needs (one scan finds
// them all).
struct ConditionIndex;

// Builds the condition index over the loaded patterns (context.patterns).
// The routines below build it when there is none or the list has another
// first record; the list is loaded once per run, so they do not walk it for
// every message: whoever changes the list behind its first record drops
// the index (context.condition_index.reset()).
void BuildConditionIndex(FilterContext& context);

// FeedValue of one header or derived value to every pattern whose
// conditions or variables take its key (in-adrbuch only to the patterns
// whose conditions use it), through the index by key.
void FeedValueToPatterns(FilterContext& context, int key, std::string_view text,
                         std::string_view base);

// StartMessage of every pattern, and PreCheck of every pattern, for the
// message loop. With the index only the patterns that the last message
// reached are started again (with their PreCheck at once), and only those
// the header values of this one reached are checked again: the others
// stand as a message that reaches none of their conditions leaves them.
void StartMessageAll(FilterContext& context);
void PreCheckAll(FilterContext& context);

// The first pattern from `pattern` on, in list order, that Evaluate may say
// yes to; null when there is none. It passes over the patterns that would
// surely be refused: no value of the message reached them, and at rest they
// refuse every message. Through the index it finds them without touching
// the records passed over.
PatternRecord* NextPatternToEvaluate(FilterContext& context, PatternRecord* pattern);

// After PreCheck of every pattern: chooses what the body lines of the
// current message are handed to, in context.body_line_patterns and
// context.body_lower_wanted. `body` is the whole body when all of it could
// be looked at before its lines are needed (whole_body), else empty. Returns
// whether any body line needs to be handed over at all. With
// context.condition_index_used false, every pattern that takes body lines
// gets every line (the plain evaluation the index must agree with).
bool PlanBodyLines(FilterContext& context, std::string_view body, bool whole_body);

// One body line as for FeedBodyLine, `offset` being where it starts in the
// body, to the patterns PlanBodyLines chose. Through the index the line
// is lower-cased here (into the copy line buffer), and only when it is
// handed to a pattern; `lower` is then not read.
void FeedPlannedBodyLine(FilterContext& context, size_t offset, std::string_view line,
                         std::string_view lower);

// Of `ahead`, the body from `offset` on: how many bytes at its start are
// whole lines, each with its LF and at most max_line bytes long, that
// FeedPlannedBodyLine would pass over as they are; their number goes to
// `lines`. 0 unless the plan holds the literals of the whole body and no
// pattern takes every line.
size_t PlannedLinesToPass(const FilterContext& context, size_t offset, std::string_view ahead, size_t max_line,
                          size_t& lines);

// After the header values and before the first body line: rules the pattern
// out when its conditions can no longer hold, whatever the body holds.
void PreCheck(PatternRecord& pattern);

// The verdict: true when the pattern's conditions hold for `message`. On
// the way the message's MID enters the pattern's DOPPELT cache, and when
// PERSOENLICH alone refused the message, pattern.not_personal says why.
bool Evaluate(FilterContext& context, CurrentMessage& message, PatternRecord& pattern);

// Whether an EMP value may become a variable value: always with checkdisc
// off, for mail addresses, and for names of boards QP knows.
bool RecipientAccepted(FilterContext& context, std::string_view value);

// text with $0 to $9 replaced by the pattern's current variable values; "\$"
// gives "$" and "\\" one backslash. At most kMaxExpandedLength characters:
// a value that does not fit ends the expansion. literal_values: the text
// becomes a search text, and a value (which comes from a message) is to be
// found as it stands, so its characters that a search text would read as
// operators get a backslash.
std::string ExpandVariables(std::string_view text, const PatternRecord& pattern,
                            bool literal_values = false);

// Position of the first "$" followed by a digit and not preceded by a
// backslash.
std::optional<size_t> FindVariableReference(std::string_view text);
