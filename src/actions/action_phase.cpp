// The pattern side of the message loop: feeding values to the patterns, the
// action phase, the debug prompt, the once-lists and the end of the run.
#include "actions/action_phase.h"

#include <string>
#include <utility>
#include <vector>

#include "actions/board_actions.h"
#include "actions/header_edits.h"
#include "actions/send_import.h"
#include "run/filter_context.h"
#include "batch/batch_run.h"
#include "batch/export.h"
#include "run/messages.h"
#include "run/key_table.h"
#include "host/board_init.h"
#include "pattern/evaluation.h"
#include "run/current_message.h"
#include "message/personal.h"
#include "message/rewrite.h"
#include "pattern/duplicate_cache.h"
#include "pattern/pattern_file.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/keyboard.h"
#include "report/detailed.h"
#include "report/probelauf.h"
#include "util/cp437.h"

namespace {

bool AllRemoved(RecipientList& recipients) {
  int count = recipients.GetSize();
  for (int i = 0; i < count; ++i) {
    if (!(recipients.GetAt(i)->flags & RF_REMOVED)) return false;
  }
  return true;
}

// Where the run's report entries go: true with `stream` null for the
// screen (verbose), true with the work file, false when no report is kept.
bool ReportTarget(FilterContext& context, File*& stream) {
  stream = context.settings.verbose ? nullptr : context.report_stream;
  return context.settings.verbose || stream != nullptr;
}

// The run's report entry for an acting pattern, when a report is kept.
void ReportPattern(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  File* stream;
  if (ReportTarget(context, stream)) WriteReportEntry(context, message, true, stream, pattern);
}

// The run's report note for a pattern that PERSOENLICH kept from acting.
void ReportRefusal(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  File* stream;
  if (ReportTarget(context, stream)) WriteRefusalEntry(context, message, stream, pattern);
}

// The actions before the board action, in their fixed order.
void RunMessageActions(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  if (pattern.exports.GetSize() > 0) ExportMessage(pattern, message, context);
  if (pattern.batches.GetSize() > 0) RunBatch(pattern, false, context);
  if (pattern.sends.GetSize() > 0) SendFiles(context, message, pattern);
  if (pattern.imports.GetSize() > 0) ImportFiles(context, message, pattern);
  if (pattern.reimport) PrepareReimport(context, pattern);
  if (pattern.flags & kFlagArchiv) ArchiveMessage(context, message, pattern);
  if (pattern.mark) AddMarking(context, pattern);
  if (pattern.header_edit_keys.GetSize() > 0) ApplyHeaderEdits(context, pattern);
}

// At most one board action: the first that applies.
void RunBoardAction(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  MessageChanges& changes = context.changes;
  if (pattern.flags & kFlagVerschieben) {
    MoveMessage(context, message, pattern);
    changes.recipients_changed = true;
  } else if (pattern.flags & kFlagLoeschen) {
    RemoveRecipients(context, message, pattern, false);
    changes.recipients_changed = true;
    if (pattern.flags2 & kFlag2DeleteMessage) {
      pattern.deleted_bytes += static_cast<uint32_t>(message.len + message.header_bytes);
    }
  } else if (pattern.flags & kFlagBeziehen) {
    WriteReferences(context, message, pattern);
  } else if (pattern.flags & kFlagPhys) {
    CopyPhysically(context, message, pattern);
    changes.recipients_changed = true;
  } else if (pattern.boards.GetSize() > 0) {
    bool added = AddBoards(context, message, pattern);
    if (!(pattern.flags2 & kFlag2Lowprio) || added) changes.recipients_changed = true;
  }
}

// The pattern that ends the file of `pattern`: the first from it on that is
// marked as the last of its file (null at the end of the list).
PatternRecord* LastOfFile(PatternRecord* pattern) {
  while (pattern != nullptr && !(pattern->flags & kFlagLastInFile)) pattern = pattern->next;
  return pattern;
}


}  // namespace

void StartPatterns(FilterContext& context) { StartMessageAll(context); }

void FeedHeaderValue(FilterContext& context, int key, std::string_view lower,
                     std::string_view as_written) {
  FeedValueToPatterns(context, key, lower, as_written);
}

void PreCheckPatterns(FilterContext& context) { PreCheckAll(context); }


void RunActionPhase(FilterContext& context, CurrentMessage& message) {
  MessageChanges& changes = context.changes;
  changes.Reset();

  bool acted = false;
  // A Probelauf lists the message (or only the one it picks); for the one
  // message it also names why each other pattern did not act.
  const bool listed = ProbeShowsMessage(context, message);
  const bool reasons = listed && ProbeShowsOneMessage(context);
  if (reasons) ListProbeMessage(context, message);
  PatternRecord* pattern = NextPatternToEvaluate(context, context.patterns.First());
  while (pattern != nullptr) {
    PatternRecord& current = *pattern;
    PatternRecord* following = pattern->next;
    if (!Evaluate(context, message, current)) {
      if (!current.not_personal.empty()) ReportRefusal(context, message, current);
      if (reasons) {
        ListProbeSkipped(context, current,
                         current.not_personal.empty() ? std::string() : "PERSOENLICH: " + current.not_personal);
      }
      pattern = NextPatternToEvaluate(context, following);
      continue;
    }
    if (current.once_file && OnceCheck(message, current)) {
      if (reasons) {
        std::string listed_in = (current.flags2 & kFlag2OnceTilde) ? " steht nicht in " : " steht schon in ";
        ListProbeSkipped(context, current,
                         "EINMAL: " + ReplyAddress(message) + listed_in + *current.once_file);
      }
      pattern = NextPatternToEvaluate(context, following);
      continue;
    }
    if ((current.flags2 & kFlag2Debug) && !DebugPrompt(context, message, current)) {
      pattern = NextPatternToEvaluate(context, following);
      continue;
    }
    ++current.acted_count;
    if (!acted) {
      acted = true;
      if (!context.output.Seek(message.output_start)) {
        // Moving back writes out what the two passes left in the buffer;
        // when that fails, the output could not be written, which is a
        // write error, not a failed seek.
        if (context.output.Error()) ReportStop(context, kMsgWriteError, context.output.Path().c_str());
        ReportStop(context, kMsgSeekError);
      }
      ChooseDiscussionTarget(context, message);
      ++context.messages_acted_on;
      if (listed && !reasons) ListProbeMessage(context, message);
    }
    context.action_results.Clear();

    RunMessageActions(context, message, current);
    if (current.once_file) {
      bool entered = !(current.flags2 & kFlag2OnceTilde) &&
                     (current.sends.GetSize() == 0 || SentJobCount(context.action_results.files_sent) > 0) &&
                     RecordOnceSender(message, current);
      if (listed) ListProbeOnce(context, message, current, entered);
    }
    RunBoardAction(context, message, current);
    if (current.flags2 & kFlag2Erhalten) changes.keep = true;
    changes.attribute_bits = static_cast<uint16_t>(changes.attribute_bits | current.attributes);
    if (!(current.flags & kFlagBeziehen) && !message.binary) {
      WriteReasonBlock(changes.insert, current, context.settings, context.key_table);
    }
    ReportPattern(context, message, current);
    if (listed) ListProbePattern(context, message, current);
    CollectDiscussionValues(context, current);
    if (current.flags & kFlagDel) {
      StrArray& exported = context.action_results.exported_files;
      for (int i = 0; i < exported.GetSize(); ++i) changes.files_to_delete.Add(exported.GetAt(i));
    }
    // With the detailed report on the screen the entry has overwritten the
    // progress line.
    if (context.settings.verbose) ShowProgress(context, false, true);

    PatternRecord* resume = following;
    const char* ended_by = nullptr;
    if (context.settings.abort) {
      resume = nullptr;
      ended_by = "-a (abort)";
    } else if (current.flags & kFlagStop) {
      PatternRecord* last = LastOfFile(pattern);
      resume = last != nullptr ? last->next : nullptr;
      ended_by = "STOP";
    } else if (current.flags2 & kFlag2Abbruch) {
      resume = nullptr;
      ended_by = "ABBRUCH";
    }
    if (reasons && ended_by != nullptr) {
      for (PatternRecord* skipped = following; skipped != resume; skipped = skipped->next) {
        ListProbeSkipped(context, *skipped,
                         Utf8ToCp437("übersprungen nach ") + ended_by + " in Muster " +
                             (current.name ? "*" + *current.name + "*" : "Nr. " + std::to_string(current.number)));
      }
    }
    pattern = NextPatternToEvaluate(context, resume);
  }

  // The listing shows where the message went after the rewrite, with the
  // header lines the rewrite changed.
  const bool none_left = AllRemoved(message.recipients);
  if (acted) {
    RecipientList& recipients = message.recipients;
    if (AllRemoved(recipients) && !changes.keep) {
      context.pending_values.Clear();
    } else {
      if (AllRemoved(recipients)) {
        // The kept message goes back to the recipients of its header. A
        // board an action added (and a later delete removed) is not one of
        // them: it stays removed.
        int count = recipients.GetSize();
        for (int i = 0; i < count; ++i) {
          RecipientEntry& entry = *recipients.GetAt(i);
          if (entry.flags & RF_FROM_HEADER) entry.flags = RF_FROM_HEADER;
        }
        changes.insert += context.settings.prefix.value_or("##");
        changes.insert += Utf8ToCp437("  Nachricht wäre gelöscht worden\r\n\r\n");
      }
      CreateRecipientBoards(context, recipients);
      if (listed) changes.header_lines.emplace();
      WriteMessage(context, message, &changes.insert, changes.recipients_changed,
                   changes.new_discussion_values, changes.new_reply_to);
    }
  }
  if (listed && (acted || reasons)) {
    ListProbeOutcome(context, message, none_left && !changes.keep, none_left && changes.keep);
  }

  int count = changes.files_to_delete.GetSize();
  for (int i = 0; i < count; ++i) RemoveFile(changes.files_to_delete.GetAt(i));
  changes.files_to_delete.RemoveAll();
  changes.insert.clear();
  changes.new_reply_to.reset();
}

bool DebugPrompt(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  if (pattern.flags2 & kFlag2DebugAlways) return true;
  // A dry run asks nothing: the pattern acts as after the answer 'a'.
  if (context.settings.probelauf) return true;
  if (pattern.flags2 & kFlag2SwitchedOff) return false;
  ClearConsoleScreen(context, 0, 0);
  ConsoleWrite(ConsoleStream::kOut, MessageText(94));
  WriteReportEntry(context, message, false, nullptr, pattern);
  ConsoleWrite(ConsoleStream::kOut, MessageText(95));
  ConsoleFlush(ConsoleStream::kOut);

  std::string_view answers = MessageText(96);
  for (;;) {
    WaitForKey(-1);
    if (context.abort_requested) break;
    int key = ReadKey();
    if (key < 0) break;
    size_t at = answers.find(static_cast<char>(key));
    if (at == std::string_view::npos || at >= 10) continue;
    switch (at / 2) {
      case 0: return true;
      case 1: return false;
      case 2:
        pattern.flags2 |= kFlag2DebugAlways;
        return true;
      case 3:
        pattern.flags2 |= kFlag2SwitchedOff;
        return false;
      default: break;
    }
    break;
  }
  ConsoleLineEnd(ConsoleStream::kOut);
  ReportStop(context, kMsgAbortedBufferUnchanged);
  return false;
}

bool OnceCheck(const CurrentMessage& message, PatternRecord& pattern) {
  std::string sender = ReplyAddress(message);
  bool listed = pattern.once_list.Find(sender) >= 0;
  return (pattern.flags2 & kFlag2OnceTilde) ? !listed : listed;
}

bool RecordOnceSender(const CurrentMessage& message, PatternRecord& pattern) {
  std::string sender = ReplyAddress(message);
  if (sender.empty() || pattern.once_list.Find(sender) >= 0) return false;
  pattern.once_list.Add(sender);
  return true;
}

void EndOfRun(FilterContext& context, CurrentMessage& message) {
  context.buffer_size = context.input.IsOpen() ? context.input.Tell() : 0;
  ShowProgress(context, false, true);

  message.bet.clear();
  message.file.clear();
  message.has_file = false;
  message.abs.clear();
  message.mid.clear();
  message.eda.clear();
  message.x_qp_fto.clear();

  // No message is current: the macros and default recipients of the
  // end-of-run sends must not come from the last one.
  message.recipients.RemoveAll();
  message.antwort_an.clear();
  message.has_antwort_an = false;

  const bool listed = context.settings.probelauf && !ProbeShowsOneMessage(context);
  bool first_listed = true;
  for (PatternRecord* pattern = context.patterns.First(); pattern != nullptr; pattern = pattern->next) {
    if (!(pattern->flags & kFlagAmende)) continue;
    // What the last message's acting pattern did is not this pattern's.
    context.action_results.Clear();
    if (listed) ListProbeEndOfRun(std::exchange(first_listed, false));
    if (pattern->batches.GetSize() > 0) RunBatch(*pattern, true, context);
    if (pattern->sends.GetSize() > 0) SendFiles(context, message, *pattern);
    if (pattern->imports.GetSize() > 0) ImportFiles(context, message, *pattern);
    if (listed) ListProbePattern(context, message, *pattern);
  }

  for (PatternRecord* pattern = context.patterns.First(); pattern != nullptr; pattern = pattern->next) {
    if (!pattern->once_file || pattern->once_file->empty()) continue;
    File list;
    if (!context.staging.Open(list, *pattern->once_file, Staging::Kind::kReplace)) {
      ReportWarning(context, kMsgCannotOpen, pattern->once_file->c_str());
      continue;
    }
    int count = pattern->once_list.GetSize();
    for (int i = 0; i < count; ++i) {
      list.Write(pattern->once_list.GetAt(i));
      list.Write("\r\n");
    }
    if (!list.Close()) {
      // A list cut short is not put in place: the old one stays.
      context.staging.Forget(*pattern->once_file);
      ReportWarning(context, kMsgCannotOpen, pattern->once_file->c_str());
    }
  }

  // The duplicate caches go with the once-lists: what the run has seen
  // counts as seen only when the run has come this far.
  for (PatternRecord* pattern = context.patterns.First(); pattern != nullptr; pattern = pattern->next) {
    if (pattern->duplicates) SaveDuplicateCache(context, *pattern->duplicates);
  }
}
