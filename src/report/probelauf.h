// The listing of a Probelauf (-P): for every message a pattern acts on,
// the message, each acting pattern with its place, actions and triggers
// (the lines of the detailed report, written from the run's own record of
// what it did), and what becomes of the message; at the end the counts of
// the summary report and the hits per pattern. It goes to standard output
// in the console's encoding.
#pragma once

struct FilterContext;
struct PatternRecord;

// Before the first acting pattern of the current message.
void ListProbeMessage(FilterContext& context);
// After the actions of one pattern on the current message.
void ListProbePattern(FilterContext& context, PatternRecord& pattern);
// After the action phase: where the message goes. deleted: no recipient is
// left; kept: ERHALTEN keeps it all the same, with the note in its body.
void ListProbeOutcome(FilterContext& context, bool deleted, bool kept);
// After the last message (and the end-of-run actions).
void ListProbeTotals(FilterContext& context);
