// The Probelauf listing, built from the same lines as the detailed report.
#include "report/probelauf.h"

#include <string>

#include "message/header.h"
#include "pattern/pattern_file.h"
#include "platform/console.h"
#include "report/detailed.h"
#include "report/summary.h"
#include "run/filter_context.h"
#include "util/cp437.h"

namespace {

constexpr int kIndent = 5;

void Out(const std::string& cp437) {
  ConsoleClearLine();
  ConsoleWrite(ConsoleStream::kOut, cp437);
  ConsoleFlush(ConsoleStream::kOut);
}

std::string Reference(const PatternRecord& pattern) {
  if (pattern.name) return "*" + *pattern.name + "*";
  return "Nr. " + std::to_string(pattern.number);
}

}  // namespace

void ListProbeMessage(FilterContext& context) {
  const CurrentMessage& message = context.current;
  std::string out = "=== Nachricht Nr. " + std::to_string(context.messages_read) + "\r\n";
  out += "  MID: " + message.mid + "\r\n";
  out += "  ABS: " + message.abs + "\r\n";
  out += "  BET: " + message.bet + "\r\n";
  Out(out);
}

void ListProbePattern(FilterContext& context, PatternRecord& pattern) {
  std::string out = "> Muster " + Reference(pattern) + " (" + pattern.source_file + ", Zeile " +
                    std::to_string(pattern.source_line) + ")\r\n";
  out += " o Aktionen\r\n";
  std::string actions;
  WriteActionLines(actions, pattern, kIndent, true, true, context);
  out += actions.empty() ? Utf8ToCp437("     (keine; die Nachricht bleibt, wie sie ist)\r\n") : actions;
  out += Utf8ToCp437(" o Auslöser:\r\n");
  WriteTriggerLines(out, pattern, kIndent, nullptr, context);
  Out(out);
}

void ListProbeOutcome(FilterContext& context, bool deleted, bool kept) {
  std::string out = " o Ergebnis:\r\n";
  if (deleted) {
    out += Utf8ToCp437("     gelöscht\r\n");
  } else {
    if (kept) out += Utf8ToCp437("     wäre gelöscht worden; erhalten mit dem Hinweis im Text\r\n");
    RecipientList& recipients = context.current.recipients;
    int count = recipients.GetSize();
    for (int i = 0; i < count; ++i) {
      const RecipientEntry& entry = *recipients.GetAt(i);
      bool from_header = (entry.flags & RF_FROM_HEADER) != 0;
      bool removed = (entry.flags & (RF_REMOVED | RF_DELETED)) != 0;
      if (removed && from_header) {
        out += Utf8ToCp437("     nicht mehr in ") + entry.address + Utf8ToCp437(" (bleibt als KOP:)\r\n");
      } else if (!removed && from_header) {
        out += "     bleibt in " + entry.address + "\r\n";
      } else if (!removed) {
        out += "     neu in " + entry.address + "\r\n";
      }
    }
  }
  out += "\r\n";
  Out(out);
}

void ListProbeTotals(FilterContext& context) {
  std::string out = Utf8ToCp437("=== Probelauf beendet: nichts wurde verändert\r\n\r\n");
  out += SummaryCountText(context);
  out += "\r\nTreffer je Muster:\r\n";
  for (PatternRecord* pattern = context.patterns; pattern != nullptr; pattern = pattern->next) {
    std::string count = std::to_string(pattern->acted_count);
    out += std::string(count.size() < 5 ? 5 - count.size() : 0, ' ') + count + "  Muster " + Reference(*pattern) +
           " (" + pattern->source_file + ", Zeile " + std::to_string(pattern->source_line) + ")\r\n";
  }
  Out(out);
}
