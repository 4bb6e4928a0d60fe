// The listing of a Probelauf (-P): for every message a pattern acts on,
// the message, each acting pattern with its place, actions and triggers
// (the lines of the detailed report and the actions' own probe lines, all
// written from the run's record of what it did), and what becomes of the
// message: its boards, the text put before its body and the header lines
// the rewrite changed, as the rewrite noted them. At the end the counts of
// the summary report and the hits per pattern. It goes to standard output
// in the console's encoding.
#pragma once

#include <string>

struct CurrentMessage;
struct FilterContext;
struct PatternRecord;

// Whether `message` is listed: every message, or the one that -P<Nr> or
// -P<MID> picks.
bool ProbeShowsMessage(FilterContext& context, const CurrentMessage& message);
// Whether the one message is picked (then the patterns that do not act on
// it are listed too, with their reason).
bool ProbeShowsOneMessage(const FilterContext& context);

// The head of a listed message.
void ListProbeMessage(FilterContext& context, const CurrentMessage& message);
// A pattern that did not act on the one message: reason is a text in code
// page 437; empty: the first condition of the pattern that did not hold.
void ListProbeSkipped(FilterContext& context, PatternRecord& pattern, const std::string& reason);
// After the actions of one pattern on `message` (at the end of the run an
// empty one).
void ListProbePattern(FilterContext& context, const CurrentMessage& message, PatternRecord& pattern);
// What EINMAL decided for a pattern that acts: the sender it found (not)
// in its list, and whether the sender was entered. A line of the pattern's
// listing.
void ListProbeOnce(FilterContext& context, const CurrentMessage& message, PatternRecord& pattern, bool entered);
// After the action phase: where the message goes. deleted: no recipient is
// left; kept: ERHALTEN keeps it all the same, with the note in its body.
void ListProbeOutcome(FilterContext& context, CurrentMessage& message, bool deleted, bool kept);
// Before the actions of the first AMENDE pattern: the head of the
// end-of-run block.
void ListProbeEndOfRun(bool first);
// After the last message (and the end-of-run actions).
void ListProbeTotals(FilterContext& context);
