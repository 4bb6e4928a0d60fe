// The keyword=value reader: logical lines with comments and continuations,
// sections closed by "end", and the conversion of values into the declared
// targets.
#include "config/options.h"

#include <string>
#include <utility>

#include "run/filter_context.h"
#include "platform/console.h"
#include "platform/file.h"
#include "util/cp437.h"
#include "util/char_class.h"

namespace {

constexpr int kCtrlZ = 0x1A;

std::string_view TrimTrailingBlanks(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsAsciiSpace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(0, end);
}

void PrintLine(const std::string& text, ConsoleStream stream = ConsoleStream::kOut) {
  ConsoleWrite(stream, text);
  ConsoleLineEnd(stream);
}

// Reads one logical line into `text`. Every physical line adds 1 to `line`.
// A physical line ends at an LF (a CR before it is dropped) or at a CR
// alone. Returns false when the end of the file or a Ctrl-Z ended the line,
// after which nothing more is to be read. `source`, when given, receives the
// first physical line that is not a comment: its number and its text.
bool AssembleLine(TextFile& file, std::string& text, int32_t& line, OptionSource* source) {
  text.clear();
  bool first = true;
  for (;;) {
    ++line;
    int c = file.GetChar();
    while (c == ' ' || c == '\t') c = file.GetChar();
    if (c == ';' || c == '#') {
      while (c >= 0 && c != kCtrlZ && c != '\n') c = file.GetChar();
      if (c < 0 || c == kCtrlZ) return false;
      continue;  // a comment line inside a continued line is skipped
    }
    const size_t line_start = text.size();
    size_t mark = std::string::npos;  // where a continuation backslash stands
    for (;;) {
      if (c < 0 || c == kCtrlZ || c == '\r' || c == '\n') {
        if (first && source != nullptr) *source = OptionSource{line, text.substr(line_start)};
        first = false;
      }
      if (c < 0 || c == kCtrlZ) return false;
      if (c == '\n') break;
      if (c == '\r') {
        if (file.PeekChar() == '\n') file.GetChar();
        break;
      }
      if (c == '\\' &&
          (text.size() == line_start || IsAsciiSpace(static_cast<unsigned char>(text.back())))) {
        mark = text.size();
      } else if (!IsAsciiSpace(c)) {
        mark = std::string::npos;
      }
      text += static_cast<char>(c);
      c = file.GetChar();
    }
    if (mark == std::string::npos) return true;
    size_t cut = mark;
    while (cut > line_start && IsAsciiSpace(static_cast<unsigned char>(text[cut - 1]))) --cut;
    text.resize(cut);
  }
}

// After an "end" line: where the next section starts, or 0 when only empty
// and comment lines follow.
int32_t FindNextSection(TextFile& file) {
  const int64_t position = file.Tell();
  for (;;) {
    int c = file.GetChar();
    if (c < 0 || c == kCtrlZ) return 0;
    if (c == '\r' && file.PeekChar() == '\n') c = file.GetChar();
    if (c == '\n') continue;  // an empty line
    if (c != ';' && c != '#') return static_cast<int32_t>(position);
    // As in the reading itself, a Ctrl-Z inside a comment ends the file.
    while (c >= 0 && c != kCtrlZ && c != '\n') c = file.GetChar();
    if (c < 0 || c == kCtrlZ) return 0;
  }
}

// "<before>key<after> file, Zeile n", the form of all three complaints.
std::string Located(const char* before, std::string_view key, const char* after,
                    std::string_view file_name, int32_t line) {
  std::string text = before;
  text += key;
  text += after;
  text += file_name;
  text += ", Zeile ";
  text += std::to_string(line);
  return text;
}

// A decimal number as atoi reads it, kept to 16 bits as the targets are.
bool ParseNumber(std::string_view value, int16_t& number) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  if (i >= value.size() || value[i] < '0' || value[i] > '9') return false;
  uint16_t magnitude = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    magnitude = static_cast<uint16_t>(magnitude * 10u + static_cast<unsigned>(value[i] - '0'));
  }
  number = static_cast<int16_t>(negative ? static_cast<uint16_t>(0u - magnitude) : magnitude);
  return true;
}

enum class StoreResult { kStored, kBadValue, kBadType };

StoreResult StoreValue(OptionEntry& entry, std::string_view value) {
  switch (entry.type) {
    case kOptionNumber: {
      int16_t number = 0;
      if (!value.empty() && !ParseNumber(value, number)) return StoreResult::kBadValue;
      *static_cast<int16_t*>(entry.target) = number;
      return StoreResult::kStored;
    }
    case kOptionLowerText:
      *static_cast<OptionalText*>(entry.target) = Cp437Lower(TrimTrailingBlanks(value));
      return StoreResult::kStored;
    case kOptionText:
      *static_cast<OptionalText*>(entry.target) = std::string(TrimTrailingBlanks(value));
      return StoreResult::kStored;
    case kOptionFlag: {
      bool flag = true;
      if (!value.empty()) {
        switch (value[0]) {
          case 'j': case 'J': case 'y': case 'Y': case '1': flag = true; break;
          case 'n': case 'N': case '0': flag = false; break;
          default: return StoreResult::kBadValue;
        }
      }
      *static_cast<bool*>(entry.target) = flag;
      return StoreResult::kStored;
    }
    case kOptionLowerList:
      static_cast<StrArray*>(entry.target)->Add(Cp437Lower(TrimTrailingBlanks(value)));
      return StoreResult::kStored;
    case kOptionList:
      static_cast<StrArray*>(entry.target)->Add(TrimTrailingBlanks(value));
      return StoreResult::kStored;
    default:
      return StoreResult::kBadType;
  }
}

bool MayRepeat(uint8_t type) { return type == kOptionLowerList || type == kOptionList; }

void ClearSeen(OptionList& list) {
  for (OptionEntry& entry : list.entries) entry.seen = false;
}

// What a number or yes/no key takes, for the person at the terminal.
std::string ExpectedValue(uint8_t type) {
  if (type == kOptionFlag) return "Erwartet: j oder n (auch J, y, Y, 1 bzw. N, 0; leer: j)";
  if (type == kOptionNumber) return "Erwartet: eine ganze Zahl (leer: 0)";
  return std::string();
}

}  // namespace

void AddOption(OptionList& list, const char* key, int type, void* target) {
  OptionEntry entry;
  entry.key = key;
  entry.type = static_cast<uint8_t>(type);
  entry.target = target;
  list.entries.push_back(entry);
}

void FreeOptionList(OptionList& list) { list.entries.clear(); }

bool ReadOptionFile(std::string_view file_name, int32_t start, int32_t* next_offset,
                    int32_t* line_counter, OptionList& list) {
  TextFile file;
  if (!file.Open(file_name)) {
    if (!list.quiet) {
      PrintLine(Utf8ToCp437("Fehler beim Öffnen der Datei '") + std::string(file_name) + "'");
    }
    return false;
  }
  // A position past the end simply reads nothing.
  if (!file.Seek(start)) file.Seek(file.Size());

  // A failed earlier call may have left marks behind.
  ClearSeen(list);
  for (OptionEntry& entry : list.entries) entry.sources.clear();
  OptionSource source;
  int32_t line = line_counter != nullptr ? *line_counter : 0;
  std::string text;
  text.reserve(256);
  bool more = true;
  while (more) {
    more = AssembleLine(file, text, line, list.keep_sources ? &source : nullptr);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;

    const size_t equals = text.find('=');
    if (equals == std::string::npos && text.size() >= 3 &&
        EqualsIgnoringAsciiCase(std::string_view(text).substr(0, 3), "end")) {
      break;
    }
    std::string_view key_part = std::string_view(text).substr(0, equals);
    std::string_view value = equals == std::string::npos
                                 ? std::string_view()
                                 : std::string_view(text).substr(equals + 1);

    std::string key;
    for (char c : key_part) {
      if (c <= ' ' || c > '~') break;
      key += AsciiToLower(c);
    }

    OptionEntry* entry = nullptr;
    for (OptionEntry& candidate : list.entries) {
      if (EqualsIgnoringAsciiCase(candidate.key, key)) {
        entry = &candidate;
        break;
      }
    }
    if (entry == nullptr) {
      if (!list.report_unknown) continue;
      if (!list.quiet) PrintLine(Located("Unbekannte Kennung '", key, "' in Datei ", file_name, line));
      return false;
    }

    size_t first = 0;
    while (first < value.size() && IsAsciiSpace(static_cast<unsigned char>(value[first]))) ++first;
    value.remove_prefix(first);

    if (entry->seen && !MayRepeat(entry->type)) {
      if (!list.quiet) PrintLine(Located("Option '", key, "' doppelt in Datei ", file_name, line));
      return false;
    }
    switch (StoreValue(*entry, value)) {
      case StoreResult::kStored:
        break;
      case StoreResult::kBadValue:
        if (!list.quiet) {
          PrintLine(Located("Fehler bei Option '", key, "' in Datei ", file_name, line));
          ConsoleHint(ExpectedValue(entry->type));
        }
        return false;
      case StoreResult::kBadType:
        if (!list.quiet) PrintLine("Internal error in options", ConsoleStream::kErr);
        return false;
    }
    entry->seen = true;
    if (list.keep_sources) entry->sources.push_back(std::move(source));
  }

  ClearSeen(list);
  if (next_offset != nullptr) *next_offset = more ? FindNextSection(file) : 0;
  if (line_counter != nullptr) *line_counter = line;
  return true;
}
