// Header edits: N-HEADER, N-STICHWORT, the subject of TITEL, N-DISKUSSION-IN
// and N-ANTWORT-AN, and the DISKUSSION-IN lines a moved board message gets.
//
// The action phase collects the changes into the pending header values, the
// header additions, the new DISKUSSION-IN values and the new ANTWORT-AN
// value of the current message; the rewrite applies them.
#pragma once

struct CurrentMessage;
struct FilterContext;
struct PatternRecord;
class StrArray;

// N-HEADER (with N-STICHWORT and the subject of TITEL): the pattern's
// header edits, expanded, into the pending values or the additions.
void ApplyHeaderEdits(FilterContext& context, PatternRecord& pattern);
// N-DISKUSSION-IN and N-ANTWORT-AN of an acting pattern.
void CollectDiscussionValues(FilterContext& context, PatternRecord& pattern);
// Chosen when the first pattern acts on a message, while the recipients are
// still those of the header.
void ChooseDiscussionTarget(FilterContext& context, CurrentMessage& message);
