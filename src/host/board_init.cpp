// Init mails for boards QP does not have yet.
#include "host/board_init.h"

#include <string>
#include <string_view>

#include "run/filter_context.h"
#include "run/messages.h"
#include "message/generated.h"
#include "run/current_message.h"
#include "pattern/evaluation.h"
#include "pattern/pattern_file.h"
#include "platform/console.h"
#include "platform/file.h"
#include "util/cp437.h"

namespace {

// Makes missing boards by writing each a short init mail. CreateRecipientBoards and
// CreateConfiguredBoards choose the names, and CreateBoard looks each up in context.board_list,
// writes the mail and then adds the name. ReadBoardDatabase stores into that list from index 0, so
// it has to run before boards are created here.
constexpr const char* kInitFileName = "SWKINIT.ZER";
// The body is announced by a fixed LEN; the two must stay in step.
constexpr std::string_view kInitBody = "Brett angelegt von Sortwerk V1.41\r\n";
// 33 characters of text plus CR and LF; a changed text does not compile until this number is
// changed too.
static_assert(kInitBody.size() == 35);

// Drops one slash at most, so "/A" and "A" compare equal, but "//A" becomes "/A". The result
// points into the argument's text.
std::string_view WithoutLeadingSlash(std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

// Searched from the end: boards created in this run are found first.
bool BoardKnown(StrArray& boards, std::string_view board) {
  std::string_view wanted = WithoutLeadingSlash(board);
  for (int i = boards.GetSize() - 1; i >= 0; --i) {
    if (EqualsIgnoringAsciiCase(WithoutLeadingSlash(boards.GetAt(i)), wanted)) return true;
  }
  return false;
}

// The empty line after the generated header separates it from the body. Write errors are left for
// the caller to test through Error().
void WriteInitMail(File& stream, std::string_view board, FilterContext& context) {
  std::string head = "EMP: ";
  head.append(board).append("\r\nBET: Initmail\r\nLEN: ");
  head += std::to_string(kInitBody.size());
  head += "\r\nX-QP_F: 2\r\n";
  stream.Write(head);
  WriteGeneratedHeader(stream, context);
  stream.Write("\r\n");
  stream.Write(kInitBody);
}

}  // namespace

void CreateBoard(std::string_view board, FilterContext& context) {
  if (BoardKnown(context.board_list, board)) return;
  if (context.settings.check) {
    std::string path = context.host.autoexec_directory + kInitFileName;
    File init;
    if (!context.staging.Open(init, path, Staging::Kind::kAppend)) ReportStop(context, kMsgCannotOpen, path.c_str());
    WriteInitMail(init, board, context);
    // Close comes second because buffered data may fail only when it is written out.
    if (init.Error() || !init.Close()) ReportStop(context, kMsgWriteError, path.c_str());
    if (!context.settings.quiet) {
      std::string line = "Brett <";
      line.append(board).append("> angelegt.");
      ConsoleWrite(ConsoleStream::kOut, line);
      ConsoleLineEnd(ConsoleStream::kOut);
    }
  } else {
    WriteInitMail(context.output, board, context);
    // The output stays open, since the message that needs the board follows in it.
    if (context.output.Error()) ReportStop(context, kMsgWriteError, context.output.Path().c_str());
  }
  context.board_list.Add(board);
}

void CreateRecipientBoards(FilterContext& context, RecipientList& recipients) {
  if (!context.settings.init) return;
  int recipient_count = recipients.GetSize();
  int remaining = 0;
  for (int i = 0; i < recipient_count; ++i) {
    // Counts non-target recipients too: one target and one other remaining make 2, so the target's
    // board is still created.
    if (!(recipients.GetAt(i)->flags & RF_REMOVED)) ++remaining;
  }
  if (remaining < 2) return;
  for (int i = 0; i < recipient_count; ++i) {
    RecipientEntry& entry = *recipients.GetAt(i);
    if ((entry.flags & RF_TARGET) && !(entry.flags & RF_REMOVED)) CreateBoard(entry.address, context);
  }
}

void CreateConfiguredBoards(FilterContext& context) {
  for (PatternRecord* pattern = context.patterns.First(); pattern != nullptr; pattern = pattern->next) {
    int count = pattern->boards.GetSize();
    for (int i = 0; i < count; ++i) {
      // A copy: CreateBoard adds to a list, and the text must outlive that.
      std::string board = pattern->boards.GetAt(i);
      if (!FindVariableReference(board)) CreateBoard(board, context);
    }
  }
  const Settings& settings = context.settings;
  // A log value of ":C:\OUT" is split into an empty board and a directory, so being set is not
  // enough.
  if (settings.log_board && !settings.log_board->empty()) CreateBoard(*settings.log_board, context);
  if (settings.report_board && !settings.report_board->empty()) {
    CreateBoard(*settings.report_board, context);
  }
}
