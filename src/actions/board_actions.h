// Board actions: where a message ends up in QP.
//
// They work on the RecipientList of the current message and on the
// per-message changes (keep flag, marking, attribute bits, the flags that
// let PHYS and ARCHIV run once). PHYS, ARCHIV and BEZIEHEN write whole extra
// messages at the output's current position, in front of the rewritten
// message. The rewrite turns the recipients into EMP and KOP lines.
#pragma once

#include <string>
#include <string_view>

struct CurrentMessage;
struct FilterContext;
struct PatternRecord;

// BRETT: adds (or confirms) the pattern's boards as recipients. True when a
// new recipient was added.
bool AddBoards(FilterContext& context, CurrentMessage& message, PatternRecord& pattern);
// LOESCHEN (move = false) and the removal step of a move (move = true).
void RemoveRecipients(FilterContext& context, CurrentMessage& message, PatternRecord& pattern, bool move);
// VERSCHIEBEN: the result of AddBoards.
bool MoveMessage(FilterContext& context, CurrentMessage& message, PatternRecord& pattern);
// PHYS: an unchanged copy of the message (once per message), then a move.
bool CopyPhysically(FilterContext& context, CurrentMessage& message, PatternRecord& pattern);
// BEZIEHEN: one reference message to the pattern's boards.
void WriteReferences(FilterContext& context, CurrentMessage& message, PatternRecord& pattern);
// ARCHIV: an archive copy addressed to the sender (once per message).
void ArchiveMessage(FilterContext& context, CurrentMessage& message, PatternRecord& pattern);
// MARKIEREN: appends the pattern's mark to the message's marking.
void AddMarking(FilterContext& context, PatternRecord& pattern);
