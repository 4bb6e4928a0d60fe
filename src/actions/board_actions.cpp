// Board actions: recipients added, removed and moved, physical copies,
// reference messages, archive copies, the sender marking.
#include "actions/board_actions.h"

#include <algorithm>
#include <cctype>

#include "run/filter_context.h"
#include "run/messages.h"
#include "run/key_table.h"
#include "pattern/evaluation.h"
#include "match/search_text.h"
#include "message/header.h"
#include "run/message_changes.h"
#include "pattern/pattern_file.h"
#include "report/detailed.h"
#include "report/framing.h"
#include "run/byte_copy.h"
#include "report/summary.h"
#include "util/cp437.h"

namespace {

bool Lowprio(const PatternRecord& pattern) { return pattern.flags2 & kFlag2Lowprio; }

void Put(FilterContext& context, std::string_view text) {
  if (!context.output.Write(text)) ReportStop(context, kMsgWriteError, context.output.Path().c_str());
}

void PutLine(FilterContext& context, std::string_view text) {
  Put(context, OneLine(text));
  Put(context, "\r\n");
}

// A board value of the pattern with its variables expanded; an empty result
// becomes "/Junk" (message 77).
std::string ExpandedBoard(FilterContext& context, PatternRecord& pattern, int index) {
  std::string board = ExpandVariables(pattern.boards.GetAt(index), pattern);
  if (board.empty()) {
    board = "/Junk";
    ReportWarning(context, kMsgBadRecipientJunk);
  }
  return board;
}

void SeekMessageStart(FilterContext& context, const CurrentMessage& message) {
  // The first pass has already read past the body by the time the actions run, so a whole copy has
  // to start with a seek back to the position noted before the header was read.
  if (!context.input.Seek(message.message_start)) ReportStop(context, kMsgSeekError);
}

// The next header line read again, its CR removed; empty at the empty line
// that ends the header (or at the end of the input).
std::string_view NextHeaderLine(FilterContext& context, CurrentMessage& message) {
  HeaderLine read = ReadHeaderLine(context, message);
  // Checked before the text is used: the callers take an empty line as the end of the header, so a
  // read error must not pass for one.
  if (context.input.Error()) ReportStop(context, kMsgReadError, context.input.Path().c_str());
  std::string_view line = read.Text();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The key of a header line, compared without regard to case.
bool HasKey(std::string_view line, std::string_view key) {
  // The length test comes first, so that the colon lookup stays inside the line. With key EMP,
  // "emp: /A" matches, while "EMPX: /A" and a bare "EMP" do not.
  return line.size() > key.size() && line[key.size()] == ':' &&
         EqualsIgnoringAsciiCase(line.substr(0, key.size()), key);
}


// The message ID of an archive copy: the first run of letters, digits and
// punctuation of the MID, turned right by one character.
std::string RotatedMessageId(std::string_view mid) {
  // The casts to unsigned char are needed because isgraph is undefined for negative char values.
  // Example: " 123@ab " gives the run "123@ab" and the result "b123@a".
  size_t start = 0;
  while (start < mid.size() && !std::isgraph(static_cast<unsigned char>(mid[start]))) ++start;
  size_t end = start;
  while (end < mid.size() && std::isgraph(static_cast<unsigned char>(mid[end]))) ++end;
  std::string_view run = mid.substr(start, end - start);
  // back() and size() - 1 below need at least one character.
  if (run.empty()) return {};
  std::string rotated;
  rotated.reserve(run.size());
  rotated.push_back(run.back());
  rotated.append(run.substr(0, run.size() - 1));
  return rotated;
}

}  // namespace

bool AddBoards(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  MessageChanges& changes = context.changes;
  bool added = false;
  int count = pattern.boards.GetSize();
  for (int i = 0; i < count; ++i) {
    std::string board = ExpandedBoard(context, pattern, i);
    TallyBoard(context.settings, context.counters, board);
    RecipientEntry* entry = FindRecipient(message.recipients, board);
    // A new board of a normal pattern is a target at once. One of a low-priority pattern is
    // entered without RF_TARGET, and already marked removed if a normal action has deleted the
    // message before.
    if (entry == nullptr) {
      uint8_t flags = RF_TARGET;
      if (Lowprio(pattern)) {
        flags = RF_LOWPRIO;
        if (changes.deleted_by_normal_action) flags |= RF_REMOVED;
      }
      message.recipients.Append(board, flags);
      added = true;
    } else if (!Lowprio(pattern)) {
      // A normal pattern overrides whatever was decided before: even a recipient struck by a
      // delete text comes back, now as a target.
      entry->flags = static_cast<uint8_t>((entry->flags & ~(RF_REMOVED | RF_LOWPRIO | RF_DELETED)) |
                                          RF_TARGET);
    } else if (!changes.deleted_by_normal_action) {
      // A low-priority pattern lifts a plain removal, and that only while no normal action has
      // deleted the message. It does not bring back a recipient struck by a delete text.
      if (!(entry->flags & RF_DELETED)) entry->flags = static_cast<uint8_t>(entry->flags & ~RF_REMOVED);
    }
  }
  return added;
}

// Entries are only flagged and stay in the list, so the count and indexes hold throughout and
// AddBoards can take a mark back later.
void RemoveRecipients(FilterContext& context, CurrentMessage& message, PatternRecord& pattern, bool move) {
  RecipientList& recipients = message.recipients;
  int count = recipients.GetSize();
  if (move || (pattern.flags2 & kFlag2DeleteMessage)) {
    for (int i = 0; i < count; ++i) {
      RecipientEntry& entry = *recipients.GetAt(i);
      // Targets set by normal patterns survive both a later move and a later deletion of the whole
      // message.
      if (entry.flags & RF_TARGET) continue;
      // Low-priority moves add up: a later one leaves the boards of earlier ones alone. A normal
      // move, or a deletion, removes them.
      if (move && Lowprio(pattern) && (entry.flags & RF_LOWPRIO)) continue;
      entry.flags |= RF_REMOVED;
    }
    // Remembered for later patterns: from here on AddBoards lets low-priority boards neither undo
    // a removal nor enter unremoved.
    if (!Lowprio(pattern)) context.changes.deleted_by_normal_action = true;
    return;
  }
  int text_count = pattern.delete_texts.GetSize();
  for (int t = 0; t < text_count; ++t) {
    // A value from the message is looked for as it stands: it cannot turn
    // the delete text into another expression (or one that stops the run).
    std::string text = Cp437Upper(ExpandVariables(pattern.delete_texts.GetAt(t), pattern, true));
    std::string_view searched = text;
    bool inverted = false;
    // A leading "~" turns the test round: "~ /ABC" searches for "/ABC" and strikes the recipients
    // that do not contain it.
    if (!searched.empty() && searched.front() == '~') {
      inverted = true;
      searched.remove_prefix(1);
      while (!searched.empty() && std::isspace(static_cast<unsigned char>(searched.front()))) {
        searched.remove_prefix(1);
      }
    }
    SearchPattern* compiled = CompileSearchText(context, searched);
    if (compiled == nullptr) continue;
    for (int i = 0; i < count; ++i) {
      RecipientEntry& entry = *recipients.GetAt(i);
      // Already struck by an earlier text or pattern; skipping it keeps the address from being
      // added to the deleted boards again.
      if (entry.flags & RF_DELETED) continue;
      if ((entry.flags & RF_TARGET) && !(entry.flags & RF_LOWPRIO)) continue;
      std::string name = Cp437Upper(entry.address);
      bool found = SearchText(context, *compiled, name) != 0;
      // Strikes on a hit of a plain text or a miss of an inverted one. RF_DELETED goes with
      // RF_REMOVED so that a low-priority AddBoards cannot revive the entry.
      if (found != inverted) {
        entry.flags |= RF_REMOVED | RF_DELETED;
        context.action_results.deleted_boards.Add(entry.address);
      }
    }
    FreeSearchPattern(compiled);
  }
}

bool MoveMessage(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  // Removal goes first, so that AddBoards can clear the mark on a board that is already a
  // recipient. With header recipients /A and /B and a normal move to /B, both are marked, then /B
  // becomes a target again; the result is false, as nothing new was added.
  RemoveRecipients(context, message, pattern, true);
  return AddBoards(context, message, pattern);
}

bool CopyPhysically(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  MessageChanges& changes = context.changes;
  // Only the copy is limited to one per message; the move below runs for each PHYS pattern.
  if (!changes.phys_done) {
    changes.phys_done = true;
    SeekMessageStart(context, message);
    for (;;) {
      std::string_view line = NextHeaderLine(context, message);
      if (line.empty()) break;
      PutLine(context, line);
    }
    // The loop has consumed the empty line, so it is written anew. The input now stands at the
    // body, from which exactly LEN bytes follow.
    Put(context, "\r\n");
    CopyFileBytes(context, context.input, &context.output, message.len);
  }
  RemoveRecipients(context, message, pattern, true);
  return AddBoards(context, message, pattern);
}

void WriteReferences(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  MessageChanges& changes = context.changes;
  // The body is built in full before any header line goes out, because LEN is taken from its size,
  // the leading line end included.
  std::string body = "\r\n";
  WriteReasonBlock(body, pattern, context.settings, context.key_table);

  bool written = false;
  int count = pattern.boards.GetSize();
  for (int i = 0; i < count; ++i) {
    std::string board = ExpandedBoard(context, pattern, i);
    // Without kFlagGrund a board gets at most one reference per message, also across patterns and
    // for a board listed twice. With it each pattern writes its own.
    if (!(pattern.flags & kFlagGrund) && changes.referenced_boards.Find(board) >= 0) continue;
    changes.referenced_boards.Add(board);
    TallyBoard(context.settings, context.counters, board);
    PutLine(context, "EMP: " + board);
    written = true;
  }
  // The EMP lines already written open the header; if every board was skipped, nothing at all may
  // follow.
  if (written) {
    PutLine(context, "BET: >" + message.bet);
    PutLine(context, "LEN: " + std::to_string(body.size()));
    PutLine(context, "BEZ: " + message.mid);
    WriteGeneratedHeader(context.output, context);
    Put(context, "\r\n");
    Put(context, body);
    if (context.abort_requested) ReportStop(context, kMsgUserAbort);
  }
  if (context.settings.keepmails) changes.keep = true;
}

void ArchiveMessage(FilterContext& context, CurrentMessage& message, PatternRecord& /*pattern*/) {
  MessageChanges& changes = context.changes;
  if (changes.archive_done) return;
  changes.archive_done = true;
  SeekMessageStart(context, message);
  PutLine(context, "EMP: " + message.abs);
  // A non-personal copy gets the turned ID here, and its old MID line is skipped in the loop. A
  // personal one keeps its MID line as it stands.
  if (!message.personal) PutLine(context, "MID: " + RotatedMessageId(message.mid));
  for (;;) {
    std::string_view line = NextHeaderLine(context, message);
    if (line.empty()) break;
    if (HasKey(line, "EMP")) {
      if (!context.settings.nokop) {
        // HasKey has ensured the colon at index 3, so the rest starts at 4: "EMP: /A" becomes
        // "KOP: /A". With nokop the old recipients are dropped.
        Put(context, "KOP:");
        PutLine(context, line.substr(4));
      }
    } else if (!message.personal && HasKey(line, "MID")) {
      continue;
    } else {
      PutLine(context, line);
    }
  }
  // Ends the header in place of the empty line the loop consumed; the input stands at the body.
  Put(context, "X-QP-ARC:\r\n\r\n");
  CopyFileBytes(context, context.input, &context.output, message.len);
}

void AddMarking(FilterContext& context, PatternRecord& pattern) {
  MessageChanges& changes = context.changes;
  size_t width = context.host.mark_width;
  std::string marking = changes.marking + pattern.mark.value_or("");
  // Marks of several patterns add up, and the end is cut off. With a width of 10, 8 characters
  // plus a mark of 4 lose the last 2.
  if (marking.size() > width) {
    ReportWarning(context, kMsgMarkingTooLong);
    marking.resize(width);
  }
  changes.marking = std::move(marking);
  if (context.settings.keepmails) changes.keep = true;
}

