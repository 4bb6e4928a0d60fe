// The Probelauf listing, built from the same lines as the detailed report.
#include "report/probelauf.h"

#include <algorithm>
#include <string>

#include "run/key_table.h"
#include "run/current_message.h"
#include "message/personal.h"
#include "pattern/condition.h"
#include "pattern/pattern_file.h"
#include "platform/console.h"
#include "report/detailed.h"
#include "report/summary.h"
#include "run/filter_context.h"
#include "run/messages.h"
#include "util/cp437.h"

namespace {

// Builds each block of the listing as one string in code page 437 and hands it to Out in a single
// piece. ProbeShowsMessage decides whether a message is listed and notes a matched pick in
// probelauf_found, which ListProbeTotals reads at the end to choose between silence and a warning.
// Within one pattern, ListProbeOnce only adds its line to the shared probe_lines, so it has to run
// before ListProbePattern, which prints them. ListProbeOutcome then closes the message's block
// with a blank line.
constexpr int kIndent = 5;

// Takes text already in code page 437. The flush after each block keeps the listing from waiting
// in the stream's buffer.
void Out(const std::string& cp437) {
  ConsoleClearLine();
  ConsoleWrite(ConsoleStream::kOut, cp437);
  ConsoleFlush(ConsoleStream::kOut);
}

// A name wins over the number: a pattern named abc gives "*abc*", an unnamed seventh one "Nr. 7".
std::string Reference(const PatternRecord& pattern) {
  if (pattern.name) return "*" + *pattern.name + "*";
  return "Nr. " + std::to_string(pattern.number);
}

std::string Place(const PatternRecord& pattern) {
  return "> Muster " + Reference(pattern) + " (" + pattern.source_file + ", Zeile " +
         std::to_string(pattern.source_line) + ")";
}

const char* ComparisonText(Comparison comparison) {
  switch (comparison) {
    case Comparison::Match: return " = ";
    case Comparison::NoMatch: return " <> ";
    case Comparison::Greater: return " > ";
    case Comparison::Less: return " < ";
  }
  return " ? ";
}

// The first condition of the pattern that did not hold on the message.
std::string ConditionReason(FilterContext& context, PatternRecord& pattern) {
  // Without any condition there is no leaf that could have failed, so this case is settled before
  // the leaf index is looked at.
  if (pattern.condition.LeafCount() == 0 && (pattern.flags & kFlagAmende)) {
    return Utf8ToCp437("AMENDE: handelt erst nach der letzten Nachricht");
  }
  // An index outside 0 to LeafCount() - 1 means that no single condition can be blamed. The check
  // also keeps Leaf() below from being called with such an index.
  if (pattern.first_failed_leaf < 0 || pattern.first_failed_leaf >= pattern.condition.LeafCount()) {
    if (pattern.duplicates) return Utf8ToCp437("DOPPELT: die MID ist noch nicht bekannt");
    return Utf8ToCp437("die Bedingungen zusammen sind nicht erfüllt");
  }
  const ConditionLeaf& leaf = pattern.condition.Leaf(pattern.first_failed_leaf);
  // Upper-cased once because the key can appear twice in the text: in the condition itself and
  // again when the message lacks it.
  std::string key = Cp437Upper(context.key_table.Name(leaf.key));
  std::string out = Utf8ToCp437("Bedingung ") + key +
                    ComparisonText(leaf.comparison) + "\"" + leaf.written + "\"" +
                    Utf8ToCp437(" nicht erfüllt; ");
  // A tested value that is set but empty still prints as a pair of quotes; only an unset one is
  // reported as a key the message does not have.
  if (leaf.tested) {
    out += Utf8ToCp437("geprüft an \"") + *leaf.tested + "\"";
  } else {
    out += key + Utf8ToCp437(" fehlt in der Nachricht");
  }
  return out;
}

}  // namespace

bool ProbeShowsOneMessage(const FilterContext& context) {
  return context.settings.probelauf && context.settings.probelauf_message.has_value();
}

// Not a pure query: a match with the picked message sets probelauf_found. Without a pick every
// message is shown and the flag stays as it was.
bool ProbeShowsMessage(FilterContext& context, const CurrentMessage& message) {
  if (!context.settings.probelauf) return false;
  const OptionalText& pick = context.settings.probelauf_message;
  if (!pick) return true;
  bool shown;
  // Digits alone are a message number, everything else is a MID. The test for empty is needed
  // because find_first_not_of also returns npos for an empty text. A MID made of digits only can
  // still be picked in angle brackets, since "<123>" fails the digit test.
  if (!pick->empty() && pick->find_first_not_of("0123456789") == std::string::npos) {
    // Compared as digits: a number beyond every count names no message
    // (it would not fit a conversion), and leading zeros do not count.
    std::string_view digits = *pick;
    // For "007" the first other digit is at 2 and "7" remains. For "000" the search returns npos,
    // min cuts that to 3, and the empty rest equals no number.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    shown = digits == std::to_string(context.messages_read);
  } else {
    std::string_view mid = *pick;
    // One pair of angle brackets is dropped, so "<a@b>" and "a@b" pick the same message. The
    // comparison itself is exact, including case.
    if (mid.size() > 2 && mid.front() == '<' && mid.back() == '>') mid = mid.substr(1, mid.size() - 2);
    shown = message.mid == mid;
  }
  if (shown) context.probelauf_found = true;
  return shown;
}

void ListProbeSkipped(FilterContext& context, PatternRecord& pattern, const std::string& reason) {
  std::string out = Place(pattern) + Utf8ToCp437(" wirkt nicht: ");
  out += reason.empty() ? ConditionReason(context, pattern) : reason;
  Out(out + "\r\n");
}

void ListProbeMessage(FilterContext& context, const CurrentMessage& message) {
  // The same counter that ProbeShowsMessage compares with, so the number printed here can be given
  // back as the pick.
  std::string out = "=== Nachricht Nr. " + std::to_string(context.messages_read) + "\r\n";
  out += "  MID: " + message.mid + "\r\n";
  out += "  ABS: " + message.abs + "\r\n";
  out += "  BET: " + message.bet + "\r\n";
  Out(out);
}

void ListProbePattern(FilterContext& context, const CurrentMessage& message, PatternRecord& pattern) {
  std::string out = Place(pattern) + "\r\n";
  out += " o Aktionen\r\n";
  std::string actions;
  // The detailed report's action lines come first, then the probe lines at the same indent. The
  // text for "no actions" appears only if both gave nothing.
  WriteActionLines(actions, pattern, kIndent, true, true, message, context);
  for (int i = 0; i < context.action_results.probe_lines.GetSize(); ++i) {
    actions += std::string(kIndent, ' ') + std::string(context.action_results.probe_lines.GetAt(i)) + "\r\n";
  }
  out += actions.empty() ? Utf8ToCp437("     (keine; die Nachricht bleibt, wie sie ist)\r\n") : actions;
  // An AMENDE pattern acts without a message: it has no triggers, and its
  // block ends with a blank line as a message's does.
  std::string triggers;
  WriteTriggerLines(triggers, pattern, kIndent, nullptr, context.key_table);
  if (!triggers.empty()) out += Utf8ToCp437(" o Auslöser:\r\n") + triggers;
  if (pattern.flags & kFlagAmende) out += "\r\n";
  Out(out);
}

void ListProbeOnce(FilterContext& context, const CurrentMessage& message, PatternRecord& pattern, bool entered) {
  const std::string sender = ReplyAddress(message);
  // once_file must be set here: it is dereferenced without a test.
  const std::string& list = *pattern.once_file;
  std::string line = "EINMAL: ";
  // The order of the cases matters: a list that is only read is reported as such whatever entered
  // says, and the last case is reached only with a sender that was not entered.
  if (pattern.flags2 & kFlag2OnceTilde) {
    line += sender + " steht in " + list + " (die Liste wird nur gelesen)";
  } else if (entered) {
    line += sender + " stand noch nicht in " + list + ", kommt jetzt hinein";
  } else if (sender.empty()) {
    line += "kein Absender, " + list + Utf8ToCp437(" bleibt ohne Eintrag");
  } else {
    line += sender + " kommt nicht in " + list + " (kein Sendeauftrag geschrieben)";
  }
  context.action_results.probe_lines.Add(line);
}

void ListProbeOutcome(FilterContext& context, CurrentMessage& message, bool deleted, bool kept) {
  std::string out = " o Ergebnis:\r\n";
  if (deleted) {
    out += Utf8ToCp437("     gelöscht\r\n");
  } else {
    if (kept) out += Utf8ToCp437("     wäre gelöscht worden; erhalten mit dem Hinweis im Text\r\n");
    RecipientList& recipients = message.recipients;
    int count = recipients.GetSize();
    for (int i = 0; i < count; ++i) {
      const RecipientEntry& entry = *recipients.GetAt(i);
      // A recipient that was added by an action and removed again gets no line, as the message
      // never stood there. With flags 0x18 (from the header, deleted) the board is listed as left,
      // with 0x01 alone as new.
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
  if (!deleted && !context.changes.insert.empty()) {
    // The TEXT and GRUND lines (and the note on a kept message) the body
    // now begins with.
    out += Utf8ToCp437("     Vor dem Text eingefügt:\r\n");
    std::string_view insert = context.changes.insert;
    while (!insert.empty()) {
      size_t end = insert.find("\r\n");
      // Without a further CR LF, end is npos: substr takes the whole rest and the loop ends. "A",
      // CR LF, "B" gives end = 1, so 3 characters are removed and "B" follows. A CR LF at the very
      // end adds no empty line.
      std::string_view line = insert.substr(0, end);
      out += "       | " + std::string(line) + "\r\n";
      insert.remove_prefix(end == std::string_view::npos ? insert.size() : end + 2);
    }
  }
  if (const auto& lines = context.changes.header_lines) {
    for (const HeaderLineChange& change : *lines) {
      // An empty side tells the kind of change: no old line means added, no new line means
      // dropped, and both filled means replaced.
      if (change.old_line.empty()) {
        out += "     Kopfzeile neu: " + change.new_line + "\r\n";
      } else if (change.new_line.empty()) {
        out += Utf8ToCp437("     Kopfzeile gelöscht: ") + change.old_line + "\r\n";
      } else {
        out += "     Kopfzeile alt: " + change.old_line + "\r\n";
        out += "               neu: " + change.new_line + "\r\n";
      }
    }
  }
  out += "\r\n";
  Out(out);
}

void ListProbeEndOfRun(bool first) {
  if (first) Out(Utf8ToCp437("=== Am Ende des Laufs (AMENDE)\r\n"));
}

void ListProbeTotals(FilterContext& context) {
  // With one message picked there are no totals, only a warning if the pick never matched. The
  // pick can be dereferenced because ProbeShowsOneMessage has checked that it is set.
  if (ProbeShowsOneMessage(context)) {
    if (!context.probelauf_found) ReportWarning(context, kMsgProbeMessageMissing, context.settings.probelauf_message->c_str());
    return;
  }
  std::string out = Utf8ToCp437("=== Probelauf beendet: nichts wurde verändert\r\n\r\n");
  out += SummaryCountText(context);
  out += "\r\nTreffer je Muster:\r\n";
  for (PatternRecord* pattern = context.patterns.First(); pattern != nullptr; pattern = pattern->next) {
    std::string count = std::to_string(pattern->acted_count);
    // Pads to five characters, so "42" gets three blanks. The size test keeps the unsigned
    // subtraction from wrapping for six digits or more. Patterns without a hit are listed too,
    // with 0.
    out += std::string(count.size() < 5 ? 5 - count.size() : 0, ' ') + count + "  Muster " + Reference(*pattern) +
           " (" + pattern->source_file + ", Zeile " + std::to_string(pattern->source_line) + ")\r\n";
  }
  Out(out);
}
