// Export files. Entry point: ExportMessage.
#include "batch/export.h"

#include <algorithm>

#include "run/byte_copy.h"
#include "run/filter_context.h"
#include "run/messages.h"
#include "message/header.h"
#include "pattern/pattern_file.h"
#include "platform/fs.h"
#include "util/cp437.h"

namespace {

// Reads count bytes of the input, writing them to the export file unless
// discard is set; the body is shorter than its LEN only in a damaged
// buffer.
void CopyBody(int64_t count, bool discard, FilterContext& context) {
  CopyPolicy policy;
  policy.short_source_is_error = true;
  policy.source_name = context.buffer_path;
  CopyFileBytes(context, context.input, discard ? nullptr : &context.export_file, count, policy);
}

// Reads the header from the current input position up to the blank line, so the input then stands
// at the body. Without whole_message the lines are only passed over and nothing is written.
void WriteHeaderAgain(bool whole_message, CurrentMessage& message, FilterContext& context) {
  const std::string export_path = context.export_file.Path();
  for (;;) {
    HeaderLine line = ReadHeaderLine(context, message);
    if (context.input.Error()) ReportStop(context, kMsgReadError, context.buffer_path.c_str());
    std::string_view text = line.Text();
    // The line text can still end in a carriage return, so a lone "\r" counts as the blank line
    // too.
    bool empty = text.empty() || text == "\r";
    if (line.at_end || empty) break;
    if (whole_message) {
      if (!context.export_file.Write(text) || !context.export_file.PutChar('\n')) {
        ReportStop(context, kMsgWriteError, export_path.c_str());
      }
    }
    if (!line.has_line_feed) break;
  }
  // The loop stops before writing the blank line. It is added here, so the copied header ends the
  // same way whichever form the input had.
  if (whole_message && !context.export_file.Write("\r\n")) ReportStop(context, kMsgWriteError, export_path.c_str());
}

}  // namespace

void ExportMessage(ExportTargets targets, CurrentMessage& message, FilterContext& context) {
  bool whole_message = targets.flags & kFlagPuffer;
  std::optional<std::string_view> preferred;
  if (message.has_file) preferred = message.file;
  // Entries are taken in pairs, so an unpaired last entry is ignored.
  for (int pair = 0; pair + 1 < targets.exports.GetSize(); pair += 2) {
    std::optional<std::string> path =
        ExportTargetPath(targets, pair, message.bet, preferred, message.u_content_disposition, context);
    std::string shown = path ? *path : std::string(targets.exports.GetAt(pair));
    int entry = context.action_results.export_report.Add(shown);
    context.action_results.export_report.Add("dummy");
    File::Mode mode = (targets.flags & kFlagAnhaengen) ? File::Mode::kAppend : File::Mode::kWrite;
    // Must be asked before Open, which may create the file; only the probelauf line below uses the
    // answer.
    const bool existed = context.settings.probelauf && path && FileExists(*path);
    if (!path || !context.export_file.Open(*path, mode)) {
      ReportWarning(context, kMsgCannotOpen, shown.c_str());
      context.export_file.Close();
      context.action_results.export_report.Append(entry, " *Fehler*");
      continue;
    }
    // Each target reads the message afresh, because the previous one left the input behind the
    // body.
    if (!context.input.Seek(message.message_start)) ReportStop(context, kMsgSeekError);
    WriteHeaderAgain(whole_message, message, context);
    int64_t count = message.len;
    // The first kom bytes of a binary body are read but not written: with len 1000 and kom 200,
    // 800 bytes reach the file. A kom above len is cut to len, leaving 0.
    if (message.binary && message.kom > 0 && !whole_message) {
      int64_t comment = std::min<int64_t>(message.kom, count);
      CopyBody(comment, true, context);
      count -= comment;
    }
    CopyBody(count, false, context);
    // A failed Close stops the run before the path enters exported_files.
    if (!context.export_file.Close()) ReportStop(context, kMsgWriteError, path->c_str());
    // The batch programs and the later deletion get the file's host path,
    // which names it whatever case the target was written in.
    context.action_results.exported_files.Add(FullPath(*path).value_or(*path));
    if (context.settings.probelauf) {
      // A missing file counts as "neu" even in append mode.
      const char* how = !existed ? "neu" : mode == File::Mode::kAppend ? "angehängt" : "überschrieben";
      context.action_results.probe_lines.Add(Utf8ToCp437(std::string("Exportdatei ") +
                                                         FullPath(*path).value_or(*path) + " (" + how + ")"));
    }
  }
}

void ExportMessage(PatternRecord& pattern, CurrentMessage& message, FilterContext& context) {
  ExportMessage(ExportTargets{pattern.exports, pattern.export_numbers, pattern.flags}, message, context);
}
