// Summary report: the board tally and the report message.
#include "report/summary.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "run/filter_context.h"
#include "run/messages.h"
#include "pattern/pattern_file.h"
#include "platform/fs.h"
#include "report/framing.h"
#include "util/cp437.h"

namespace {

// "w5": right-aligned in five characters; a longer number takes its room.
std::string W5(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%5" PRIu64, value);
  return text;
}

// A number with a plus sign when it is above zero.
std::string Signed(int64_t value) {
  char text[32];
  // Only the plus sign needs its own format; the minus comes with the number, and zero prints as
  // plain "0".
  std::snprintf(text, sizeof text, value > 0 ? "+%" PRId64 : "%" PRId64, value);
  return text;
}

// Texts of the report in code page 437, converted once from the sources.
struct Texts {
  std::string deleted_row = Utf8ToCp437(" Nachr. gelöscht (");
  std::string deleted_word = Utf8ToCp437("gelöscht  ");
  std::string size_line = Utf8ToCp437("Größenänderung des Puffer: ca. ");
  std::string default_board = Utf8ToCp437("/»Netzanruf");
};

const Texts& T() {
  // Built at the first call, so the conversion does not run during static initialization.
  static const Texts texts;
  return texts;
}

std::string PatternReference(const PatternRecord& pattern) {
  if (pattern.name) return "*" + *pattern.name + "*";
  return std::to_string(pattern.number);
}

// What the run did, summed over the patterns.
struct Totals {
  uint64_t moved = 0, deleted = 0, referenced = 0, copied = 0;
  uint64_t deleted_bytes = 0;
  uint64_t recipients_deleted = 0, exported = 0, batch = 0, sent = 0, imported = 0;
  uint64_t reimported = 0, marked = 0, archived = 0, discussion_in = 0, header_edits = 0;
  uint64_t attributes = 0, reply_to = 0;
};

// Adds up hits per pattern, not messages: a message that two patterns acted on enters the sums
// twice.
Totals SumPatterns(const LoadedPatterns& patterns) {
  Totals t;
  for (PatternRecord* p = patterns.First(); p != nullptr; p = p->next) {
    uint64_t h = p->acted_count;
    if (h == 0) continue;
    // These four cases exclude each other, so a pattern counts in at most one of them; one that
    // moves to boards is not also counted as copying. The tests after the chain are independent,
    // and one pattern may add to several of them.
    if (p->flags & kFlagVerschieben) {
      t.moved += h;
    } else if (p->flags2 & kFlag2DeleteMessage) {
      t.deleted += h;
      t.deleted_bytes += p->deleted_bytes;
    } else if (p->flags & kFlagBeziehen) {
      t.referenced += h;
    } else if (p->boards.GetSize() > 0) {
      t.copied += h;
    }
    // Counts removal of single recipients only; patterns that delete the whole message are left
    // out here.
    if (p->delete_texts.GetSize() > 0 && (p->flags2 & kFlag2DeleteMessage) == 0) t.recipients_deleted += h;
    if (p->exports.GetSize() > 0) t.exported += h;
    if (p->batches.GetSize() > 0) t.batch += h;
    if (p->sends.GetSize() > 0) t.sent += h;
    if (p->imports.GetSize() > 0) t.imported += h;
    if (p->reimport) t.reimported += h;
    if (p->mark) t.marked += h;
    if (p->flags & kFlagArchiv) t.archived += h;
    if (p->new_discussion_in) t.discussion_in += h;
    if (p->header_edit_keys.GetSize() > 0) t.header_edits += h;
    if (p->attributes != 0) t.attributes += h;
    if (p->new_reply_to) t.reply_to += h;
  }
  return t;
}

void Line(std::string& out, std::string_view text) {
  out += text;
  out += "\r\n";
}

void WriteCountLines(FilterContext& context, std::string& out) {
  Totals t = SumPatterns(context.patterns);
  Line(out, W5(context.messages_read) + " Nachr. im Puffer");
  if (context.messages_acted_on > 0) {
    Line(out, W5(context.messages_acted_on) + " Nachr. insgesamt bearbeitet");
    if (t.copied > 0) Line(out, W5(t.copied) + " Nachr. kopiert");
    if (t.moved > 0) Line(out, W5(t.moved) + " Nachr. verschoben");
    if (t.deleted > 0) {
      // The division rounds down: 2047 deleted bytes show as 1 KB.
      Line(out, W5(t.deleted) + T().deleted_row +
                    std::to_string(t.deleted_bytes / 1024) + " KB)");
    }
    struct Row {
      uint64_t count;
      const char* text;
    };
    const Row rows[] = {
        {t.referenced, " Nachr. Bezug erstellt"},
        {t.exported, " Nachr. exportiert"},
        {t.batch, " Nachr. startete(n) Batch"},
        {t.sent, " Nachr. sendete(n) eine Datei"},
        {t.imported, " Nachr. importierten eine Datei"},
        {t.reimported, " Nachr. reimportiert"},
        {t.archived, " Nachr. archiviert"},
        {t.marked, " Nachr. markiert"},
        {t.discussion_in, " Nachr. bearbeitet mit N-DISKUSSION-IN"},
        {t.header_edits, " Nachr. bearbeitet mit N-HEADER"},
        {t.reply_to, " Nachr. bearbeitet mit N-ANTWORT-AN"},
        {t.recipients_deleted, " Nachr. ggf. bearbeitet mit LOESCHEN=..."},
        {t.attributes, " Nachr. mit ATTRIBUT versehen"},
    };
    // Rows appear in the order of the table, and a kind of action that did not occur leaves no
    // line.
    for (const Row& row : rows) {
      if (row.count > 0) Line(out, W5(row.count) + row.text);
    }
    Line(out, "");
    Line(out, "---");
    Line(out, "");
  } else {
    Line(out, "");
    Line(out, "Keine Nachrichten bearbeitet.");
  }
}

void WriteBoardLines(ReportCounters& counters, std::string& out) {
  int count = counters.board_names.GetSize();
  // Without any tallied board the separator is left out as well.
  if (count == 0) return;
  for (int i = 0; i < count; ++i) {
    // The counts are 16-bit; read them back as the unsigned tally they are.
    uint64_t n = static_cast<uint16_t>(counters.board_counts.GetAt(i));
    Line(out, W5(n) + " Nachr. in Brett " + counters.board_names.GetAt(i));
  }
  Line(out, "");
  Line(out, "---");
  Line(out, "");
}

void WritePatternLines(const LoadedPatterns& patterns, std::string& out) {
  for (PatternRecord* p = patterns.First(); p != nullptr; p = p->next) {
    if (p->acted_count == 0) continue;
    std::string status;
    // Each status is ten characters wide in code page 437, padded where the word is shorter, so
    // that "von Muster" stays in one column for counts of up to five digits.
    if (p->flags2 & kFlag2DeleteMessage) {
      status = T().deleted_word;
    } else if (p->flags & kFlagVerschieben) {
      status = "verschoben";
    } else if (p->flags & kFlagBeziehen) {
      status = "Bezug     ";
    } else if (p->boards.GetSize() > 0) {
      status = "kopiert   ";
    } else {
      status = "bearbeitet";
    }
    std::string line = W5(p->acted_count) + " Nachr. " + status + " von Muster " + PatternReference(*p);
    if (p->flags2 & kFlag2DeleteMessage) line += " (" + std::to_string(p->deleted_bytes / 1024) + " KB)";
    Line(out, line);
  }
}

}  // namespace

void TallyBoard(const Settings& settings, ReportCounters& counters, std::string_view board) {
  // A Probelauf lists the boards at its end, with or without the report.
  if (!settings.log_board && !settings.probelauf) return;
  // Names and counts are two arrays that share an index. A new board is added to both in the same
  // step, and WriteBoardLines relies on that when it reads them side by side.
  int index = counters.board_names.Find(board);
  if (index < 0) {
    counters.board_names.Add(board);
    counters.board_counts.Add(1);
  } else {
    counters.board_counts.SetAt(index, counters.board_counts.GetAt(index) + 1);
  }
}

// Serves both the report message and the end of a Probelauf, so a change to these lines shows in
// both. Each part leaves itself out when it has nothing to tell, apart from the count of messages
// read.
std::string SummaryCountText(FilterContext& context) {
  std::string out;
  WriteCountLines(context, out);
  WriteBoardLines(context.counters, out);
  WritePatternLines(context.patterns, out);
  return out;
}

// Returns without writing anything when no report is wanted, when only runs that acted are to be
// reported and this one did not, or when the separate report file could not be opened.
void WriteSummaryReport(FilterContext& context, File& output) {
  if (!context.settings.log_board) return;
  if (context.settings.log_only_when_acted && context.messages_acted_on == 0) return;
  File* destination = &output;
  if (context.settings.log_directory) destination = &OpenReportFile(*context.settings.log_directory, context);
  if (!destination->IsOpen()) return;

  // The LEN line stands before the body, so the body is completed and measured in a work file
  // before the header goes out.
  File body;
  const std::string& body_path = context.host.swktmpii_path;
  if (!OpenWorkFile(context, body, body_path, File::Mode::kReadWrite)) ReportStop(context, kMsgCannotOpen, body_path.c_str());

  std::string out;
  Line(out, "");
  Line(out, "Sortwerk 1.41 - Bericht vom " + FormatTime(false, std::nullopt, false, context.host));
  Line(out, std::string(45, '-'));
  Line(out, "");
  Line(out, "Puffer: " + context.buffer_path + " (" + FormatTime(false, context.buffer_time, false, context.host) +
                ", " + std::to_string(context.buffer_size) + " Bytes)");
  Line(out, "");

  // Taken before any part of the report reaches output, so the report's own bytes do not count as
  // growth of the buffer.
  int64_t new_size = output.Tell();
  if (context.settings.report_board) new_size += context.report_work.IsOpen() ? context.report_work.Tell() : -1;
  int64_t change = new_size - context.buffer_size;
  // Adding 512 rounds growth to the nearest KB: 1536 bytes give 2048 / 1024 = "+2", while 1535
  // give "+1".
  std::string size_line = T().size_line + Signed((change + 512) / 1024) + " KB";
  // An empty buffer has no percentage and would divide by zero. Multiplying first keeps the
  // digits: 500 more bytes on 2000 give 50000 / 2000 = "+25%", where dividing first would give 0.
  if (context.buffer_size != 0) size_line += " (" + Signed(change * 100 / context.buffer_size) + "%)";
  Line(out, size_line);
  Line(out, "");

  out += SummaryCountText(context);
  // Added before the body is measured, so that LEN covers this text when it is drawn.
  if (RandomNumber(context) % 1000 == 0) out += HiddenText(kMsgFarewell);
  body.Write(out);
  body.Flush();
  // The position after the write is the body's size in bytes; it serves both as the LEN value and
  // as the count for the copy.
  int64_t length = body.Tell();

  WriteGeneratedHeader(*destination, context);
  // A log value that is set but empty still asks for the report and sends it to the default board.
  std::string board = context.settings.log_board->empty() ? T().default_board : *context.settings.log_board;
  std::string head = "EMP: " + board + "\r\n";
  head += "BET: " + FormatTime(false, std::nullopt, true, context.host) + " - Sortwerk - Bericht\r\n";
  // The second CR LF is the empty line that ends the header; the body must follow directly.
  head += "LEN: " + std::to_string(length) + "\r\n\r\n";
  destination->Write(head);
  destination->Flush();
  // The work file stands at its end after the write, so it has to be rewound or the copy would
  // find nothing to read.
  CopyStreamBytes(body, *destination, length, true, context);

  // Only a separate report file is closed here; output belongs to the caller and stays open.
  if (destination != &output) destination->Close();
  body.Close();
  RemoveWorkFile(context, body_path);
}
