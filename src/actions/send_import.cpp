// SENDEN, IMPORT and REIMPORT, and the text macros of sent and imported
// text files.
#include "actions/send_import.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "run/filter_context.h"
#include "run/messages.h"
#include "pattern/evaluation.h"
#include "run/current_message.h"
#include "run/message_changes.h"
#include "pattern/pattern_file.h"
#include "util/cp437.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "report/framing.h"
#include "run/byte_copy.h"

namespace {

// Lines of sent and imported text files are read in pieces of at most this
// many characters.
constexpr size_t kMaxTextLine = 8191;
// MarkFailed appends this to a list entry and SentJobCount looks for it at the end of one, so both
// must use the same text.
constexpr std::string_view kFailureMark = " *Fehler*";

// The macro names in the order in which they are tried: a name that starts
// with another one ($TAG2, $TAG) must come first.
constexpr std::array<std::string_view, kTemplateMacroCount> kMacroNames = {
    "$DATUM",    "$DATE",     "$UHRZEIT",  "$TAG2",     "$TAG",     "$USER",    "$MUSER",
    "$BOX",      "$TUSER",    "$PSEUDO",   "$VPSEUDO",  "$VORNAME", "$FIDOEMPF", "$BRETT",
    "$AREA",     "$NEWSGROUP", "$BETREFF", "$ERSTELLT", "$MSGDATE", "$ERSTTAG2", "$ERSTTAG",
    "$ERSTZEIT", "$ERHALTEN", "$MSGID",    "$RNAME",    "$(RNAME)", "$0",       "$1",
    "$2",        "$3",        "$4",        "$5",        "$6",       "$7",       "$8",
    "$9"};
// Each enumerator is the index of its name in kMacroNames and of its value in
// context.template_values, so all three must keep one order: kTag2 is 3 because "$TAG2" is the
// fourth name. Inserting a macro means changing both lists at the same position.
enum Macro {
  kDatum, kDate, kUhrzeit, kTag2, kTag, kUser, kMuser, kBox, kTuser, kPseudo, kVpseudo,
  kVorname, kFidoempf, kBrett, kArea, kNewsgroup, kBetreff, kErstellt, kMsgdate, kErsttag2,
  kErsttag, kErstzeit, kErhalten, kMsgid, kRname, kParenRname, kVariable0,
};
// The digits $0 to $9 take the last places, addressed as kVariable0 plus the digit. This stops the
// build when the enum and the table size no longer agree, but it cannot notice two names in
// swapped order.
static_assert(kVariable0 + kPatternVariableCount == kTemplateMacroCount);

// Indexed by tm_wday, where 0 is Sunday; the long names below follow the same order.
constexpr std::array<std::string_view, 7> kWeekdaysShort = {"So", "Mo", "Di", "Mi",
                                                            "Do", "Fr", "Sa"};
constexpr std::array<std::string_view, 7> kWeekdays = {
    "Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
// The English abbreviations of "%b", independent of the locale.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Text output of this file goes through here, so a failed write stops the run at once and names
// the stream's path.
void Put(FilterContext& context, File& stream, std::string_view text) {
  if (!stream.Write(text)) ReportStop(context, kMsgWriteError, stream.Path().c_str());
}

void MarkFailed(StrArray& list, int index) { list.Append(index, kFailureMark); }

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// ABS up to a "(" without trailing blanks.
std::string_view AddressPart(std::string_view abs) {
  // Without a "(" find returns npos and substr keeps the whole text. "max@box (Max)" gives
  // "max@box" once the blank before the parenthesis is trimmed.
  return TrimTrailingBlanks(abs.substr(0, abs.find('(')));
}

// The text between the first "(" and the last ")" when ABS has both.
std::optional<std::string_view> ParenthesisedName(std::string_view abs) {
  // Searching from both ends keeps nested parentheses together: "a@b (Max (Home))" gives "Max
  // (Home)". An empty pair "()" still counts as a name, an empty one, so the caller does not fall
  // back to the address.
  size_t open = abs.find('(');
  size_t close = abs.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  return abs.substr(open + 1, close - open - 1);
}

// The name with the pattern's variables expanded, or none when a variable
// value would take it out of the directory the pattern names: the part of
// the name before its first variable, up to its last separator, is the
// pattern's own; what the values bring may hold no separator and no drive
// colon, and may form no "." or ".." component.
std::optional<std::string> ExpandPathVariables(std::string_view name, const PatternRecord& pattern) {
  std::optional<size_t> first = FindVariableReference(name);
  // A name without variables consists of the pattern's own text alone, so its components, even
  // "..", are not checked.
  if (!first) return ExpandVariables(name, pattern);
  for (size_t i = *first; i + 1 < name.size(); ++i) {
    // Looks for "$" and a digit, leaving out a "$" behind a backslash. Variables without a value
    // are skipped too, as they bring no text that could hold a separator.
    if (name[i] != '$' || name[i + 1] < '0' || name[i + 1] > '9' || (i > 0 && name[i - 1] == '\\')) {
      continue;
    }
    const PatternVariable* variables = pattern.variables.get();
    int index = name[i + 1] - '0';
    if (variables == nullptr || !variables[index].value) continue;
    // Values are tested before expansion, because afterwards a separator from a value could not be
    // told from one the pattern wrote. With "texts/$1" and the value "a/b" the result is none.
    if (variables[index].value->find_first_of("/\\:") != std::string::npos) return std::nullopt;
  }
  // Cuts behind the last separator before the first variable. For "texts/in$1.txt" the fixed part
  // is "texts/", and "in" belongs to the part checked below.
  size_t fixed_end = LastPathSeparator(name.substr(0, *first));
  std::string fixed = fixed_end == std::string_view::npos
                          ? std::string()
                          : ExpandVariables(name.substr(0, fixed_end + 1), pattern);
  std::string expanded = ExpandVariables(name, pattern);
  // The remainder is taken by length, so the full expansion has to begin with exactly the fixed
  // part; otherwise the cut would fall in the wrong place and the name is refused.
  if (expanded.compare(0, fixed.size(), fixed) != 0) return std::nullopt;
  std::string_view rest = std::string_view(expanded).substr(fixed.size());
  // Checks the components after expansion, since a dot component can arise from pieces:
  // "texts/.$1" with the value "." becomes "texts/..", which leaves "..", and is refused. Literal
  // ".." components behind the first variable are refused as well.
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsPathSeparator(rest[end])) ++end;
    std::string_view component = rest.substr(0, end);
    if (component == "." || component == "..") return std::nullopt;
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  return expanded;
}

// The next file number as the eight-digit base of a job or copy name.
std::string TakeFileNumber(HostValues& host) {
  // Eight is the minimum width: 42 gives "00000042", while a number above 99999999 comes out
  // longer and still fits the buffer.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08u", host.next_file_number);
  // The number is used up even if the file cannot be created later, so a failed attempt leaves a
  // gap instead of offering the same name again.
  ++host.next_file_number;
  return digits;
}

// The name of a send copy, taken for the run before anything is staged: a
// send job names its copy, so the copy's number cannot change at the
// commit the way a job's may. A number someone else took meanwhile is
// passed over.
std::string ReserveCopyName(FilterContext& context) {
  constexpr int kTries = 1000;
  std::string path;
  for (int i = 0; i < kTries; ++i) {
    // Every attempt takes a fresh number, so a name that was refused is not tried twice. The limit
    // on attempts ends the search if clash follows clash.
    path = context.host.send_file_directory + TakeFileNumber(context.host) + ".SWK";
    if (context.staging.Reserve(path)) return path;
    if (!FileExists(path)) break;  // not a clash: the directory is not writable
  }
  ReportStop(context, kMsgCannotOpen, path.c_str());
  return path;
}

// One line of a text file, with its LF if it had one; empty at the end. A
// longer line comes in pieces; an LF right behind a full piece belongs to
// that piece, so no empty line appears between them.
std::string_view ReadTextLine(FilterContext& context, TextFile& file) {
  std::string_view line = file.ReadSpan(kMaxTextLine, '\n', true);
  // Callers take an empty line as the end of the file, so a read error has to be caught here or
  // the text would silently count as complete.
  if (file.Error()) ReportStop(context, kMsgReadError, file.Path().c_str());
  return line;
}


std::string FormatDate(const std::tm& t, bool with_month_name) {
  char text[32];
  // Reduces the year to two digits and keeps it non-negative: tm_year 124 gives 24, and -1 gives
  // (-1 + 100) % 100 = 99.
  int year = ((t.tm_year % 100) + 100) % 100;
  // A month outside 0 to 11 is treated as January, which keeps the access to kMonths within the
  // table.
  int month = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  if (with_month_name) {
    std::snprintf(text, sizeof text, "%02d %s %02d", t.tm_mday, kMonths[month].data(), year);
  } else {
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", t.tm_mday, month + 1, year);
  }
  return text;
}

std::string FormatClock(const std::tm& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", t.tm_hour, t.tm_min);
  return text;
}

// A weekday out of range counts as Sunday, so the result can be used directly as an index into
// both weekday tables.
int Weekday(const std::tm& t) { return t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0; }

// Letters that start the text or follow a non-letter in upper case, all
// other letters in lower case.
std::string TitleCase(std::string_view text) {
  std::string result(text);
  bool after_letter = false;
  for (char& c : result) {
    // Both tests use the character as it was read, before it is changed. Only A-Z and a-z count as
    // letters, so a digit or dot starts a new word: "MAX.MUSTER" becomes "Max.Muster" and "a1b"
    // becomes "A1B".
    bool upper = c >= 'A' && c <= 'Z';
    bool lower = c >= 'a' && c <= 'z';
    if (upper && after_letter) c = static_cast<char>(c - 'A' + 'a');
    if (lower && !after_letter) c = static_cast<char>(c - 'a' + 'A');
    after_letter = upper || lower;
  }
  return result;
}

// The first recipient that is still one.
std::string FirstBoard(RecipientList& recipients) {
  for (int i = 0; i < recipients.GetSize(); ++i) {
    RecipientEntry* entry = recipients.GetAt(i);
    // Removed recipients stay in the list with their flag set, so the first entry is not
    // necessarily the right one. If all are removed the result is empty.
    if (!(entry->flags & RF_REMOVED)) return entry->address;
  }
  return {};
}

}  // namespace

// Replaces each name that may hold wildcards by the files it matches. `out` is cleared before
// `names` is read, so the two must be different lists.
void ExpandFileList(const StrArray& names, StrArray& out) {
  out.RemoveAll();
  // StrArray's reading cursor is not const; the list is read, never changed.
  StrArray& list = const_cast<StrArray&>(names);
  for (int i = 0; i < list.GetSize(); ++i) {
    std::string name = list.GetAt(i);
    FileSearch search;
    if (!search.First(name)) {
      // A name without a match is kept, so that the caller's attempt to open it reports the
      // failure. This also lets names with pattern variables through to SendFiles, which expands
      // them afterwards.
      out.Add(name);
      continue;
    }
    // The search result is joined to the directory part of the searched name, as it would
    // otherwise be opened relative to the current directory.
    std::string directory(DirectoryPart(name));
    do {
      out.Add(directory + search.Current().name);
    } while (search.Next());
  }
}

// Fills context.template_values with one value per macro, in enum order, for ExpandTemplateLine to
// look up. Values that the message or pattern does not supply stay empty but keep their place, so
// the indexes remain right.
void ComputeTemplateValues(FilterContext& context, CurrentMessage& message, const PatternRecord& pattern) {
  std::array<std::string, kTemplateMacroCount> v;

  std::tm now = CurrentTime(context);
  v[kDatum] = FormatDate(now, false);
  v[kDate] = FormatDate(now, true);
  v[kUhrzeit] = FormatClock(now);
  v[kTag2] = kWeekdaysShort[static_cast<size_t>(Weekday(now))];
  v[kTag] = kWeekdays[static_cast<size_t>(Weekday(now))];
  v[kErhalten] = v[kDatum];

  std::string_view abs = message.abs;
  std::string_view address = AddressPart(abs);
  std::optional<std::string_view> parenthesised = ParenthesisedName(abs);
  // From "max@box (Max Muster)" the name is "Max Muster" and the first name below becomes "Max".
  // Without parentheses the part before the "@" serves as the name.
  std::string_view name = parenthesised ? *parenthesised : abs.substr(0, abs.find('@'));
  size_t at = address.find('@');
  v[kUser] = address;
  v[kMuser] = address.substr(0, at);
  // An address without "@" serves as both user and box. The user part above needs no such case,
  // because substr up to npos returns everything.
  v[kBox] = at == std::string_view::npos ? address : address.substr(at + 1);
  v[kTuser] = TitleCase(v[kMuser]);
  v[kPseudo] = v[kTuser];
  v[kVpseudo] = name.substr(0, name.find(' '));
  v[kVorname] = v[kVpseudo];
  v[kFidoempf] = message.x_qp_fto;

  v[kBrett] = FirstBoard(message.recipients);
  size_t slash = v[kBrett].rfind('/');
  // For the board "/A/B/C" the area is "C", and the newsgroup form below drops the leading slash
  // and turns the others into dots: "A.B.C".
  v[kArea] = slash == std::string::npos ? v[kBrett] : v[kBrett].substr(slash + 1);
  std::string_view board = v[kBrett];
  while (!board.empty() && board.front() == '/') board.remove_prefix(1);
  v[kNewsgroup] = board;
  for (char& c : v[kNewsgroup]) {
    if (c == '/') c = '.';
  }
  v[kBetreff] = message.bet;

  // Without a creation date the macros derived from it stay empty instead of being formatted from
  // a meaningless time.
  if (!message.eda.empty()) {
    std::tm created = ParseZcDate(message.eda);
    v[kErstellt] = FormatDate(created, false);
    v[kMsgdate] = FormatDate(created, true);
    v[kErsttag2] = kWeekdaysShort[static_cast<size_t>(Weekday(created))];
    v[kErsttag] = kWeekdays[static_cast<size_t>(Weekday(created))];
    v[kErstzeit] = FormatClock(created);
  }
  v[kMsgid] = message.mid;
  if (parenthesised) {
    // The blank is part of the value, so a template can put $RNAME directly before the next word
    // and no stray blank remains when the sender gave no name.
    v[kRname] = std::string(*parenthesised) + " ";
    v[kParenRname] = "(" + std::string(*parenthesised) + ") ";
  }
  if (pattern.variables) {
    for (int i = 0; i < kPatternVariableCount; ++i) {
      const std::optional<std::string>& value = pattern.variables[i].value;
      if (value) v[static_cast<size_t>(kVariable0 + i)] = *value;
    }
  }

  StrArray& values = context.template_values;
  // The list is rebuilt for each call; values left from an earlier message would shift every
  // index.
  values.RemoveAll();
  for (const std::string& value : v) values.Add(value);
}

// Writes one template line with its macros replaced. ComputeTemplateValues must have run for the
// current message and pattern, since a macro whose index lies beyond the value list is replaced by
// nothing.
void ExpandTemplateLine(FilterContext& context, std::string_view line, File& stream,
                        bool with_cr) {
  StrArray& values = context.template_values;
  std::string out;
  out.reserve(line.size() + 2);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Line ends are dropped here and added anew at the end, so text files with LF or CR LF give
    // the same output.
    if (c == '\r' || c == '\n') continue;
    if (c == '$') {
      std::string_view rest = line.substr(i);
      size_t macro = 0;
      // The first name that matches wins, which is why the table order matters. If none matches,
      // macro ends at the table size and the "$" is copied like other text.
      while (macro < kMacroNames.size() && rest.substr(0, kMacroNames[macro].size()) != kMacroNames[macro]) {
        ++macro;
      }
      if (macro < kMacroNames.size()) {
        if (static_cast<int>(macro) < values.GetSize()) {
          for (char value_char : std::string_view(values.GetAt(static_cast<int>(macro)))) {
            // A line break inside a value would split the line, so it is left out. Inserted text
            // is not searched for macros again.
            if (value_char != '\r' && value_char != '\n') out.push_back(value_char);
          }
        }
        // The loop adds the last step itself. In "Am $TAG2!" the "$" is at 3 and the name has 5
        // characters: i becomes 7, then 8, the "!".
        i += kMacroNames[macro].size() - 1;
        continue;
      }
    }
    out.push_back(c);
  }
  if (with_cr) out.push_back('\r');
  out.push_back('\n');
  Put(context, stream, out);
}

// Writes one send job per file, with the file's text inside the job or, for binary data, a line
// naming the file to send. The list files_sent is both the work list and the result: failed
// entries are marked in it and the loop goes on with the next file.
void SendFiles(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  const bool send_self = (pattern.flags & kFlagSendSelf) != 0;
  const bool binary = send_self ? message.binary : (pattern.flags & kFlagBinaer) != 0;
  // Sending the original in place applies to binary files only; text has its macros expanded and
  // therefore ends up in the job itself.
  const bool original = binary && (pattern.flags2 & kFlag2Original) != 0;
  if (!binary) ComputeTemplateValues(context, message, pattern);

  StrArray& list = context.action_results.files_sent;
  // With send_self the files the export has written for this message are sent, so the export must
  // have filled exported_files before. Their names are used without expanding variables.
  if (send_self) {
    list.RemoveAll();
    StrArray& exported = context.action_results.exported_files;
    for (int i = 0; i < exported.GetSize(); ++i) list.Add(exported.GetAt(i));
  } else {
    ExpandFileList(pattern.sends, list);
  }

  const int count = list.GetSize();
  for (int i = 0; i < count; ++i) {
    std::string entry = list.GetAt(i);
    std::optional<std::string> name =
        send_self ? std::optional<std::string>(entry) : ExpandPathVariables(entry, pattern);
    // The user's texts may be UTF-8; what SENDEN=* sends are exported
    // messages, code page 437 whatever their bytes look like.
    File source;
    TextFile text;
    // The source is opened before a job number is taken, so a missing or refused file uses up no
    // number and leaves no job behind.
    if (!name || !(binary ? source.Open(*name, File::Mode::kRead) : text.Open(*name, !send_self))) {
      ReportWarning(context, kMsgSendFileCannotOpen, name ? name->c_str() : entry.c_str());
      MarkFailed(list, i);
      continue;
    }

    std::string job_path =
        context.host.autoexec_directory + TakeFileNumber(context.host) + (binary && !original ? ".MSD" : ".MSG");
    File job;
    if (!context.staging.Open(job, job_path, Staging::Kind::kNumbered)) {
      ReportWarning(context, kMsgCannotOpen, job_path.c_str());
      MarkFailed(list, i);
      continue;
    }

    std::string recipient;
    // The pattern's own target comes first, then the message's reply address, and last the
    // sender's address without the name in parentheses.
    if (pattern.target) {
      recipient = ExpandVariables(*pattern.target, pattern);
    } else if (message.has_antwort_an) {
      recipient = message.antwort_an;
    } else {
      recipient = AddressPart(message.abs);
    }
    std::string subject;
    if (pattern.title) {
      subject = ExpandVariables(*pattern.title, pattern);
    } else {
      subject = send_self ? message.bet : *name;
    }
    // Recipient and subject can come from the message, and a line break in them would begin
    // another header line of the job; hence OneLine on both.
    std::string head = "Empfaenger: " + OneLine(recipient) + "\r\nBetreff:    " + OneLine(subject) + "\r\n";
    if (pattern.server) {
      head += "Server:     " + OneLine(ExpandVariables(*pattern.server, pattern)) + "\r\n";
    } else if (context.settings.server) {
      head += "Server:     " + OneLine(*context.settings.server) + "\r\n";
    }
    Put(context, job, head);

    // A binary job names the file QP sends: the original or a copy of it.
    std::string sent_file;
    if (original) {
      sent_file = *name;
      Put(context, job, "Datei:      " + sent_file + "\r\n");
    } else if (binary) {
      // The copy's name has to be final before the job line that mentions it is written. The job's
      // own number may still change at the commit, as nothing refers to it in here.
      std::string copy_path = ReserveCopyName(context);
      sent_file = copy_path;
      Put(context, job, "Datei:      " + copy_path + "\r\n");
      File copy;
      if (!context.staging.Open(copy, copy_path, Staging::Kind::kReplace)) {
        ReportStop(context, kMsgCannotOpen, copy_path.c_str());
      }
      CopyFileBytes(context, source, &copy, kCopyToEnd);
      if (!copy.Close()) ReportStop(context, kMsgWriteError, copy_path.c_str());
    } else {
      // The empty line ends the job's header; the expanded text follows it as the body.
      Put(context, job, "\r\n");
      for (;;) {
        std::string_view line = ReadTextLine(context, text);
        if (line.empty()) break;
        ExpandTemplateLine(context, line, job, true);
      }
    }
    // Buffered data may reach the disk only on closing, so a failure here counts as a write error
    // like one in Put.
    if (!job.Close()) ReportStop(context, kMsgWriteError, job_path.c_str());
    if (context.settings.probelauf) {
      std::string line = "Sendeauftrag an " + OneLine(recipient) + ", Betreff \"" + OneLine(subject) + "\", Auftrag " + job_path;
      if (!sent_file.empty()) line += ", Datei " + sent_file;
      context.action_results.probe_lines.Add(line);
    }
  }
}

int SentJobCount(StrArray& files_sent) {
  int count = 0;
  for (int i = 0; i < files_sent.GetSize(); ++i) {
    std::string_view entry = files_sent.GetAt(i);
    // The length test must come first: the size is unsigned, and subtracting the mark's 9
    // characters from a shorter entry would wrap round. Such a short entry cannot carry the mark
    // and is counted.
    if (entry.size() < kFailureMark.size() ||
        entry.substr(entry.size() - kFailureMark.size()) != kFailureMark) {
      ++count;
    }
  }
  return count;
}

// Appends each file to the output as a new message: recipient, subject, type, generated header,
// LEN, empty line, body. Binary files are copied directly; text goes through a work file, because
// its length is known only after the macros are expanded.
void ImportFiles(FilterContext& context, CurrentMessage& message, PatternRecord& pattern) {
  const bool binary = (pattern.flags & kFlagBinaer) != 0;
  File& output = context.output;
  StrArray& list = context.action_results.files_imported;
  ExpandFileList(pattern.imports, list);

  const int count = list.GetSize();
  for (int i = 0; i < count; ++i) {
    std::string name = list.GetAt(i);
    File source;
    TextFile text;
    if (!(binary ? source.Open(name, File::Mode::kRead) : text.Open(name))) {
      ReportWarning(context, kMsgCannotOpen, name.c_str());
      MarkFailed(list, i);
      // The file is skipped before any header is written, so a failed import leaves no partial
      // message in the output.
      continue;
    }

    std::string target = pattern.target ? ExpandVariables(*pattern.target, pattern) : std::string();
    // A target that is absent, or whose variables expand to nothing, would give a message without
    // a recipient; it goes to /Junk with a warning instead.
    if (target.empty()) {
      ReportWarning(context, kMsgBadRecipientJunk);
      target = "/Junk";
    }
    std::string subject = pattern.title ? ExpandVariables(*pattern.title, pattern) : name;
    std::string head = "EMP: " + OneLine(target) + "\r\nBET: " + OneLine(subject) + "\r\n";
    if (binary) head += "TYP: BIN\r\n";
    if (context.settings.probelauf) {
      context.action_results.probe_lines.Add("Neue Nachricht an " + OneLine(target) + ", Betreff \"" + OneLine(subject) + "\", aus " +
                              name);
    }
    Put(context, output, head);
    WriteGeneratedHeader(output, context);

    if (binary) {
      int64_t size = source.Size();
      Put(context, output, "LEN: " + std::to_string(size < 0 ? 0 : size) + "\r\n\r\n");
      CopyFileBytes(context, source, &output, kCopyToEnd);
      // The rest of the loop handles text only; the binary message is complete here.
      continue;
    }

    ComputeTemplateValues(context, message, pattern);
    const std::string& work_path = context.host.swktmpii_path;
    File work;
    if (!OpenWorkFile(context, work, work_path, File::Mode::kReadWrite)) ReportStop(context, kMsgCannotOpen, work_path.c_str());
    for (;;) {
      std::string_view line = ReadTextLine(context, text);
      if (line.empty()) break;
      ExpandTemplateLine(context, line, work, true);
    }
    // Measures the expanded text, not the source: a line "$DATUM" with a bare LF has 7 bytes
    // there, but 8 for the date plus CR LF, so 10, in the work file.
    int64_t length = work.Size();
    if (length < 0) ReportStop(context, kMsgReadError, work_path.c_str());
    Put(context, output, "LEN: " + std::to_string(length) + "\r\n\r\n");
    CopyStreamBytes(work, output, length, true, context);
    if (output.Error()) ReportStop(context, kMsgWriteError, output.Path().c_str());
    work.Close();
    // All text imports share this one path, so the work file is closed and removed before the next
    // file needs it. A failed removal is only a warning, as the message is already written.
    if (!RemoveWorkFile(context, work_path)) ReportWarning(context, kMsgDeleteFailed, work_path.c_str());
  }
}

// Records which file replaces the body of the current message; no body bytes are read or written
// here.
void PrepareReimport(FilterContext& context, PatternRecord& pattern) {
  MessageChanges& changes = context.changes;
  // The first reimport for a message wins, and a later one is reported and ignored.
  if (changes.replacement_body) {
    ReportWarning(context, kMsgSecondReimport);
    return;
  }
  std::string path;
  // A file named by the pattern takes precedence over the exported one; the plain export target is
  // the last resort, when no export has recorded a file.
  if (pattern.reimport && !pattern.reimport->empty()) {
    path = *pattern.reimport;
  } else if (context.action_results.exported_files.GetSize() > 0) {
    // The file the export wrote for this message: with a numbered target
    // the target text itself names no file.
    path = context.action_results.exported_files.GetAt(0);
  } else if (pattern.exports.GetSize() > 0) {
    path = pattern.exports.GetAt(0);
  }
  File file;
  // Opening the file now reveals an unreadable one while the message's own body can still be kept,
  // because replacement_body stays unset on failure.
  if (!file.Open(path, File::Mode::kRead)) {
    ReportWarning(context, kMsgCannotOpen, path.c_str());
    return;
  }
  int64_t length = file.Size();
  changes.replacement_body = ReplacementBody{path, length < 0 ? 0 : length};
}

