// Header edits collected in the action phase and the DISKUSSION-IN lines of
// the rewrite.
#include "actions/header_edits.h"

#include "run/filter_context.h"
#include "run/messages.h"
#include "run/key_table.h"
#include "pattern/evaluation.h"
#include "run/current_message.h"
#include "run/message_changes.h"
#include "pattern/pattern_file.h"
#include "util/cp437.h"

void ApplyHeaderEdits(FilterContext& context, PatternRecord& pattern) {
  PendingHeaderValues& pending = context.pending_values;
  int count = pattern.header_edit_keys.GetSize();
  for (int i = 0; i < count; ++i) {
    int key = pattern.header_edit_keys.GetAt(i);
    std::string_view edit = pattern.header_edit_values.GetAt(i);
    std::string value = ExpandVariables(edit, pattern);
    // An edit that sets a value stays one when its variables come out
    // empty (they are taken from the message): one blank, as for an edit
    // written without a value, never a removal of the line.
    if (!edit.empty() && value.empty()) value = " ";
    if (edit.empty() || context.key_table.Kind(key) == kKindOnce) {
      if (pending.HasValue(key) && !pending.ValueOf(key).empty()) {
        ReportWarning(context, kMsgHeaderAlreadySet, context.key_table.Name(key).c_str());
        continue;
      }
      pending.Set(key, value);
    } else {
      context.changes.additions.Add(key, value);
    }
  }
}

void CollectDiscussionValues(FilterContext& context, PatternRecord& pattern) {
  MessageChanges& changes = context.changes;
  if (pattern.new_discussion_in) {
    changes.new_discussion_values.Add(ExpandVariables(*pattern.new_discussion_in, pattern));
  }
  if (pattern.new_reply_to) {
    if (changes.new_reply_to) {
      ReportWarning(context, kMsgSecondReplyTo);
    } else {
      changes.new_reply_to = ExpandVariables(*pattern.new_reply_to, pattern);
    }
  }
}

void ChooseDiscussionTarget(FilterContext& context, CurrentMessage& message) {
  MessageChanges& changes = context.changes;
  RecipientList& recipients = message.recipients;
  changes.discussion_target.reset();
  int count = recipients.GetSize();
  if (!context.settings.checkdisc) {
    if (count > 0) changes.discussion_target = recipients.GetAt(0)->address;
    return;
  }
  StrArray& boards = context.board_list;
  int board_count = boards.GetSize();
  for (int b = 0; b < board_count; ++b) {
    std::string_view board = boards.GetAt(b);
    for (int i = 0; i < count; ++i) {
      if (EqualsIgnoringAsciiCase(board, recipients.GetAt(i)->address)) {
        changes.discussion_target = std::string(board);
        return;
      }
    }
  }
}

