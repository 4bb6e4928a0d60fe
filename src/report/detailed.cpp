// Detailed report: entries, action and trigger sections, the reason block
// and the report message.
#include "report/detailed.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "run/filter_context.h"
#include "run/messages.h"
#include "pattern/evaluation.h"
#include "run/current_message.h"
#include "pattern/pattern_file.h"
#include "platform/console.h"
#include "report/framing.h"
#include "util/cp437.h"

namespace {

// Must equal the five blanks written out in the EMP, BET, ABS and MID lines of the entries, or the
// action and trigger lines no longer align with the header excerpt.
constexpr int kEntryIndent = 5;
// Caps the configured prefix in front of trigger lines only; the heading line of the reason block
// carries the prefix at full length.
constexpr size_t kReasonPrefixWidth = 10;

// Texts of the report in code page 437, converted once from the sources.
struct Texts {
  // The bracket stays open here; WriteActionLines adds the byte count and closes it with "
  // Bytes)".
  std::string geloescht = Utf8ToCp437("Gelöscht (");
  std::string auf_loeschen = Utf8ToCp437("'löschen' ");
  std::string export_deleted = Utf8ToCp437("Exportdateien wieder gelöscht");
  std::string emp_deleted = Utf8ToCp437("EMP gelöscht:");
  std::string passt = Utf8ToCp437(" paßt auf Nachricht Nr. ");
  std::string wirkt_nicht = Utf8ToCp437(" wirkt nicht auf Nachricht Nr. ");
  std::string nicht_persoenlich = Utf8ToCp437(": nicht persönlich");
  std::string ausloeser = Utf8ToCp437(" o Auslöser:");
  std::string geloescht_suffix = Utf8ToCp437(" gelöscht");
  std::string detailed_subject = Utf8ToCp437(" - Sortwerk - Ausführl. Bericht");
  std::string default_board = Utf8ToCp437("/»Netzanruf");
};

// The texts are converted on the first call and live until the program ends, so references to them
// may be kept. Being local to the function, they do not depend on the initialization order of
// other files' statics.
const Texts& T() {
  static const Texts texts;
  return texts;
}

// A count of zero or less adds nothing. The test must stay ahead of the cast, which would turn a
// negative count into a huge size.
void Blanks(std::string& out, int count) {
  if (count > 0) out.append(static_cast<size_t>(count), ' ');
}

std::string PatternReference(const PatternRecord& pattern) {
  if (pattern.name) return "*" + *pattern.name + "*";
  return std::to_string(pattern.number);
}

std::string Expand(std::string_view text, PatternRecord& pattern) { return ExpandVariables(text, pattern); }

// Writes the action lines one after the other; the first line gets the
// indent only when the caller asked for it.
class ActionWriter {
 public:
  // Keeps references to the output string and the context, so a writer must not outlive either of
  // them.
  ActionWriter(std::string& out, int indent, bool indent_first_line, FilterContext& context)
      : out_(out), indent_(indent), indent_first_line_(indent_first_line), context_(context) {}

  void Line(std::string_view text) {
    Blanks(out_, IndentFirst() ? indent_ : 0);
    out_ += text;
    out_ += "\r\n";
    written_ = true;
  }

  // An empty list writes nothing, so growth of the output decides whether a line was written.
  // Setting written_ unconditionally would indent the next line although it is still the first
  // one.
  void List(StrArray& list, const std::string& title, bool pairs, bool expand, PatternRecord* pattern) {
    size_t before = out_.size();
    WriteStrArray(out_, list, title.c_str(), indent_, pairs, IndentFirst(), expand, pattern, context_);
    if (out_.size() != before) written_ = true;
  }

  bool Written() const { return written_; }

 private:
  // With indent 5 and indent_first_line false, the first line starts where the caller's text ended
  // and every later line gets five blanks.
  bool IndentFirst() const { return written_ || indent_first_line_; }

  std::string& out_;
  int indent_;
  bool indent_first_line_;
  FilterContext& context_;
  bool written_ = false;
};

}  // namespace

// Continuation lines are padded by the indent, the title's length and one blank: indent 5 with
// "Kopiert nach" (12 characters) gives 18. That padding stays the same when the first line is not
// indented, so the caller must already have filled the first indent columns. The null check comes
// first because expansion dereferences the pattern.
void WriteStrArray(std::string& out, StrArray& list, const char* title, int indent, bool pairs,
                   bool indent_first_line, bool expand, PatternRecord* pattern,
                   FilterContext& context) {
  if (expand && pattern == nullptr) ReportStop(context, kMsgInternalErrorText, "WriteStrArray");
  std::string_view heading(title);
  // In a paired list the second element of each pair is skipped: of four elements, 0 and 2 are
  // written.
  int step = pairs ? 2 : 1;
  int size = list.GetSize();
  for (int i = 0; i < size; i += step) {
    std::string_view element = list.GetAt(i);
    // Declared outside the if block because element may become a view of it and is still read when
    // the line is appended.
    std::string expanded;
    if (expand) {
      expanded = Expand(element, *pattern);
      element = expanded;
    }
    if (i == 0) {
      if (indent != 0 && indent_first_line) Blanks(out, indent);
      out += heading;
      out += ' ';
    } else {
      Blanks(out, indent + static_cast<int>(heading.size()) + 1);
    }
    out += element;
    out += "\r\n";
  }
}

void WriteActionLines(std::string& out, PatternRecord& pattern, int indent, bool indent_first_line,
                      bool executed, const CurrentMessage& message, FilterContext& context) {
  const Texts& texts = T();
  ActionWriter w(out, indent, indent_first_line, context);

  // The first matching case wins, so at most one of these outcomes is reported. A pattern that has
  // boards but also deletes the message shows only the deletion with its size, here body length
  // plus header bytes: 1200 and 300 give 1500.
  if (pattern.flags & kFlagBeziehen) {
    w.List(pattern.boards, "Bezug erstellt in", false, true, &pattern);
  } else if (pattern.flags2 & kFlag2DeleteMessage) {
    w.Line(texts.geloescht + std::to_string(message.len + message.header_bytes) + " Bytes)");
  } else if (pattern.flags & kFlagVerschieben) {
    w.List(pattern.boards, "Verschoben nach", false, true, &pattern);
  } else if (pattern.boards.GetSize() > 0) {
    w.List(pattern.boards, "Kopiert nach", false, true, &pattern);
  }

  // Each attribute word brings its own trailing blank, so any combination joins up: halten and
  // gelesen give "Auf 'halten' 'gelesen' gesetzt".
  if (pattern.attributes != 0) {
    std::string line = "Auf ";
    if (pattern.attributes & kAttributeHalten) line += "'halten' ";
    if (pattern.attributes & kAttributeLoeschen) line += texts.auf_loeschen;
    if (pattern.attributes & kAttributeGelesen) line += "'gelesen' ";
    if (pattern.attributes & kAttributeFarbig) line += "'farbig' ";
    line += "gesetzt";
    w.Line(line);
  }

  // The pattern's own list decides whether the section appears, while after execution its content
  // comes from action_results. Those results are written as they stand, hence no expansion and no
  // pattern. If they are empty, no line appears. Batches, sends, imports and deleted recipients
  // follow the same scheme.
  if (pattern.exports.GetSize() > 0) {
    if (executed) {
      w.List(context.action_results.export_report, "Exportiert nach", true, false, nullptr);
    } else {
      w.List(pattern.exports, "Exportiert nach", true, true, &pattern);
    }
  }
  if (pattern.flags & kFlagDel) {
    w.List(context.action_results.exported_files, texts.export_deleted, false, false, nullptr);
  }
  if (pattern.batches.GetSize() > 0) {
    if (executed) {
      w.List(context.action_results.batch_report, "Batch gestartet:", false, false, nullptr);
    } else {
      w.List(pattern.batches, "Batch gestartet:", false, true, &pattern);
    }
  }
  if (pattern.sends.GetSize() > 0) {
    if (executed) {
      w.List(context.action_results.files_sent, "Datei verschickt", false, false, nullptr);
    } else {
      w.List(pattern.sends, "Datei verschickt", false, true, &pattern);
    }
  }
  if (pattern.imports.GetSize() > 0) {
    if (executed) {
      w.List(context.action_results.files_imported, "Datei importiert", false, false, nullptr);
    } else {
      w.List(pattern.imports, "Datei importiert", false, true, &pattern);
    }
  }
  if (pattern.reimport) w.Line("Reimportiert");
  // Removed recipients are listed only when the message itself was not deleted; otherwise the
  // deletion line above stands for the whole.
  if (pattern.delete_texts.GetSize() > 0 && (pattern.flags2 & kFlag2DeleteMessage) == 0) {
    if (executed) {
      w.List(context.action_results.deleted_boards, texts.emp_deleted, false, false, nullptr);
    } else {
      w.List(pattern.delete_texts, texts.emp_deleted, false, true, &pattern);
    }
  }
  if (pattern.flags & kFlagArchiv) w.Line("Archiviert");
  if (pattern.flags2 & kFlag2Erhalten) w.Line("Erhalten");
  if (pattern.mark) w.Line("Markiert mit \"" + *pattern.mark + "\"");
  // Three states matter: unset writes nothing, set but empty reports that the header was not set,
  // and any other value is expanded and shown. A message whose diskussion_in_seen is set gets no
  // line at all.
  if (pattern.new_discussion_in && !message.diskussion_in_seen) {
    if (pattern.new_discussion_in->empty()) {
      w.Line("Diskussion-In nicht gesetzt");
    } else {
      w.Line("Diskussion-In gesetzt auf " + Expand(*pattern.new_discussion_in, pattern));
    }
  }
  if (pattern.new_reply_to) w.Line("Antwort-An gesetzt auf " + Expand(*pattern.new_reply_to, pattern));
  // Keys and values are parallel lists sharing one index, so they must be filled together. An
  // empty value stands for removal of the header.
  int edits = pattern.header_edit_keys.GetSize();
  for (int i = 0; i < edits; ++i) {
    const std::string& key = context.key_table.Name(pattern.header_edit_keys.GetAt(i));
    std::string_view value = pattern.header_edit_values.GetAt(i);
    if (!value.empty()) {
      w.Line("Neuer Header " + key + ": " + Expand(value, pattern));
    } else {
      w.Line("Header " + key + texts.geloescht_suffix);
    }
  }

  // When the caller has already begun the line and no action was written, that line still needs
  // its end. With an indented first line nothing was begun, so nothing is added.
  if (!w.Written() && !indent_first_line) out += "\r\n";
}

void WriteTriggerLines(std::string& out, PatternRecord& pattern, int indent, const char* line_prefix,
                       const KeyTable& key_table) {
  Condition& condition = pattern.condition;
  int leaves = condition.LeafCount();
  for (int l = 0; l < leaves; ++l) {
    ConditionLeaf& leaf = condition.Leaf(l);
    // A leaf lacking either hit list has nothing to show; both are needed because text and key are
    // read at the same index.
    if (!leaf.hit_texts || !leaf.hit_keys) continue;
    StrArray& texts = *leaf.hit_texts;
    IntArray& keys = *leaf.hit_keys;
    int hits = texts.GetSize();
    for (int h = 0; h < hits; ++h) {
      int key = keys.GetAt(h);
      std::string text = texts.GetAt(h);
      // Compares with the earlier hits of this leaf only, so the first spelling is kept: "Test",
      // "TEST", "Rest" under one key give "Test" and "Rest". The same value found by two leaves is
      // written twice.
      bool duplicate = false;
      for (int e = 0; e < h && !duplicate; ++e) {
        duplicate = keys.GetAt(e) == key && EqualsIgnoringAsciiCase(texts.GetAt(e), text);
      }
      if (duplicate) continue;
      Blanks(out, indent);
      if (line_prefix != nullptr) out += line_prefix;
      out += key_table.Name(key);
      out += ": ";
      out += text;
      out += "\r\n";
    }
  }
}

// The TEXT lines do not depend on GRUND, and the blank line after them appears only when there are
// some. Without GRUND the block ends there.
void WriteReasonBlock(std::string& out, PatternRecord& pattern, const Settings& settings,
                      const KeyTable& key_table) {
  int count = pattern.texts.GetSize();
  for (int i = 0; i < count; ++i) {
    out += Expand(pattern.texts.GetAt(i), pattern);
    out += "\r\n";
  }
  if (count > 0) out += "\r\n";
  if (!(pattern.flags & kFlagGrund)) return;
  std::string prefix = settings.prefix ? *settings.prefix : "##";
  out += prefix + " Muster ";
  out += pattern.name ? "*" + *pattern.name + "* :" : std::to_string(pattern.number) + " :";
  out += "\r\n";
  // substr accepts a prefix shorter than the limit, so "##" becomes "##" plus two blanks, and the
  // longest possible result is 12 characters. The string must outlive the call below, which
  // receives only its character pointer.
  std::string line_prefix = prefix.substr(0, kReasonPrefixWidth) + "  ";
  WriteTriggerLines(out, pattern, 0, line_prefix.c_str(), key_table);
  out += "\r\n";
}

namespace {

// An entry to the screen (stream null) or the report work file.
void WriteEntryText(FilterContext& context, File* stream, const std::string& out) {
  if (stream == nullptr) {
    // On a terminal the entry must not run into the progress line.
    ConsoleClearLine();
    ConsoleWrite(ConsoleStream::kOut, out);
    ConsoleFlush(ConsoleStream::kOut);
    if (ConsoleFailed(ConsoleStream::kOut)) ReportStop(context, kMsgIoError);
    return;
  }
  // Flushing after every entry brings a write failure to light at the entry concerned, and the run
  // stops there.
  if (!stream->Write(out) || !stream->Flush() || stream->Error()) ReportStop(context, kMsgIoError);
}

}  // namespace

void WriteReportEntry(FilterContext& context, CurrentMessage& message, bool executed, File* stream,
                      PatternRecord& pattern) {
  // Tested before the screen is touched, so a pattern that is not selected leaves the display as
  // it was.
  if (context.settings.selectoutput && !(pattern.flags & kFlagAusgabe)) return;
  // The heading goes to standard error, keeping it out of the entries when standard output is
  // redirected.
  if (context.settings.verbosescreen) {
    ClearConsoleScreen(context, 0, 0);
    ConsoleLineEnd(ConsoleStream::kErr);
    ConsoleLineEnd(ConsoleStream::kErr);
    ConsoleWrite(ConsoleStream::kErr, MessageText(0));
    ConsoleLineEnd(ConsoleStream::kErr);
    ConsoleLineEnd(ConsoleStream::kErr);
  }
  const Texts& texts = T();
  std::string out;
  out += "> Muster " + PatternReference(pattern) + texts.passt + std::to_string(context.messages_read) + "\r\n";
  out += " o Aktionen\r\n";
  WriteActionLines(out, pattern, kEntryIndent, true, executed, message, context);
  out += " o Headerauszug\r\n";
  int recipients = message.recipients.GetSize();
  for (int i = 0; i < recipients; ++i) {
    RecipientEntry* entry = message.recipients.GetAt(i);
    // Skips empty slots and recipients flagged RF_TARGET, which are left out of the excerpt.
    if (entry == nullptr || (entry->flags & RF_TARGET) != 0) continue;
    out += "     EMP: " + entry->address + "\r\n";
  }
  out += "     BET: " + message.bet + "\r\n";
  out += "     ABS: " + message.abs + "\r\n";
  out += "     MID: " + message.mid + "\r\n";
  out += texts.ausloeser + "\r\n";
  WriteTriggerLines(out, pattern, kEntryIndent, nullptr, context.key_table);
  out += "\r\n";
  WriteEntryText(context, stream, out);
}

// Unlike a hit entry, this one neither clears the screen nor lists actions and triggers. It ends
// with an empty line to separate it from the next entry.
void WriteRefusalEntry(FilterContext& context, const CurrentMessage& message, File* stream, PatternRecord& pattern) {
  if (context.settings.selectoutput && !(pattern.flags & kFlagAusgabe)) return;
  const Texts& texts = T();
  std::string out = "> Muster " + PatternReference(pattern) + texts.wirkt_nicht +
                    std::to_string(context.messages_read) + texts.nicht_persoenlich + "\r\n";
  out += "     Grund: " + pattern.not_personal + "\r\n";
  out += "     ABS: " + message.abs + "\r\n";
  out += "     MID: " + message.mid + "\r\n\r\n";
  WriteEntryText(context, stream, out);
}

void WriteDetailedReport(FilterContext& context, File& output) {
  // An unset board switches the report off, whereas a board set to an empty text selects the
  // default board further down.
  if (!context.settings.report_board) return;
  if (context.settings.report_only_when_acted && context.messages_acted_on == 0) return;
  // Without the work file (verbose sends the entries to the screen) there
  // is nothing to send; checked first so that no empty report file is made.
  File& work = context.report_work;
  if (!work.IsOpen()) return;
  File* destination = &output;
  if (context.settings.report_directory) {
    destination = &OpenReportFile(*context.settings.report_directory, context);
  }
  // OpenReportFile only warns on failure and still returns its stream, so an unopened file has to
  // be caught here; the report is then dropped and the run goes on.
  if (!destination->IsOpen()) return;

  work.Flush();
  // The work file's position after the last entry serves as the body length. It must be read
  // before CopyStreamBytes rewinds the file, and LEN must match the number of bytes copied.
  int64_t length = work.Tell();
  WriteGeneratedHeader(*destination, context);
  const std::string& board = context.settings.report_board->empty() ? T().default_board : *context.settings.report_board;
  std::string head = "EMP: " + board + "\r\n";
  head += "BET: " + FormatTime(false, std::nullopt, true, context.host) + T().detailed_subject + "\r\n";
  head += "LEN: " + std::to_string(length) + "\r\n\r\n";
  destination->Write(head);
  destination->Flush();
  CopyStreamBytes(work, *destination, length, true, context);
  // Only the stream opened here is closed; output belongs to the caller and stays open.
  if (destination != &output) destination->Close();
}

void ClearConsoleScreen(FilterContext& /*context*/, int /*top_row*/, int /*bottom_margin*/) {
  // The console offers only the whole screen; every caller asks for it.
  ClearConsoleScreen();
}
