// The child-program runner. Entry points: CheckPath, FindProgram,
// ParseRedirections, RunChildProgram, ChildResultText; everything else here
// is private to them.
//
// Names are read the DOS way (both separators, drive letters through
// SWKDRIVE_x, components found without regard to case) but kept in host
// form. A command tail is split into words by the DOS command-line rules and
// handed to the program as its argument vector, so no shell reads it unless
// the program started is the interpreter itself.
#include "batch/child_runner.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/fs.h"
#include "platform/process.h"
#include "util/arrays.h"
#include "util/char_class.h"

namespace {

// The host's limit for a path, in place of the 66 characters of a DOS
// directory: programs live in deep directories here.
constexpr size_t kMaxHostPath = 4095;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (AsciiUpper(text[i]) != AsciiUpper(tail[i])) return false;
  }
  return true;
}

std::string JoinHost(const std::string& directory, std::string_view name) {
  std::string joined = directory;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

bool DriveIsMapped(char letter) {
  char name[3] = {letter, ':', '\0'};
  int drive = DriveOfPath(name);
  return drive != 0 && DriveValid(drive);
}

// An existing entry of `directory` (a resolved host path) named `name`
// without regard to case, as a host path with the entry's own spelling.
std::optional<std::string> FindEntry(const std::string& directory, std::string_view name) {
  auto resolved = ResolvePath(JoinHost(directory, name));
  if (!resolved || !GetFileInfo(*resolved)) return std::nullopt;
  return resolved;
}

bool OnlyDots(std::string_view component) {
  return !component.empty() && component.find_first_not_of('.') == std::string_view::npos;
}

int AttributeBits(const FileInfo& info) { return (info.attributes & 0xFF) << 8; }

// The command interpreter, found once and kept for the rest of the run.
struct Interpreter {
  bool known = false;
  std::string path;
  std::string options;  // option text, "" or ending in one blank
};

Interpreter& TheInterpreter() {
  static Interpreter interpreter;
  return interpreter;
}

// Tests the candidate that CheckPath has resolved into `path` (flags
// `flags`) as a program: with an extension it must exist; without one it is
// tried as it stands (an executable) and with .COM, .EXE and .BAT.
int TestCandidate(std::string& path, int flags) {
  if (flags & kPathExtension) {
    if (!(flags & kPathIsFile)) return kProgramNotFound;
    return EndsWithIgnoringCase(path, ".bat") ? kProgramBatchFile : kProgramExecutable;
  }
  // A name without extension is a program only when it may be executed, so
  // that a data file of that name does not hide the .EXE beside it.
  if ((flags & kPathIsFile) && IsExecutableFile(path)) return kProgramExecutable;
  static constexpr struct {
    const char* extension;
    int kind;
  } kTries[] = {{".COM", kProgramExecutable}, {".EXE", kProgramExecutable}, {".BAT", kProgramBatchFile}};
  for (const auto& attempt : kTries) {
    std::string candidate = path + attempt.extension;
    int candidate_flags = CheckPath(candidate, false);
    if (candidate_flags >= 0 && (candidate_flags & kPathIsFile)) {
      path = candidate;
      return attempt.kind;
    }
  }
  return kProgramNotFound;
}

// The elements of PATH: separated by ";" or ":", where a ":" right after a
// single letter of a mapped drive belongs to that element.
std::vector<std::string> PathElements(const char* value) {
  std::vector<std::string> elements;
  std::string current;
  std::string_view text(value);
  for (size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : ';';
    if (c == ':' && current.size() == 1 && DriveIsMapped(current[0])) {
      current += c;
      continue;
    }
    if (c == ';' || c == ':') {
      elements.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  return elements;
}

void FindInterpreter() {
  Interpreter& interpreter = TheInterpreter();
  interpreter = Interpreter();
  const char* comspec = EnvironmentValue("COMSPEC");
  std::string path;
  std::string options;
  if (comspec != nullptr) {
    std::string_view value(comspec);
    while (!value.empty() && IsSpaceOrTab(value.front())) value.remove_prefix(1);
    size_t end = 0;
    while (end < value.size() && !IsSpaceOrTab(value[end])) ++end;
    path = std::string(value.substr(0, end));
    std::string_view rest = value.substr(end);
    while (!rest.empty() && IsSpaceOrTab(rest.front())) rest.remove_prefix(1);
    if (!rest.empty()) {
      options = std::string(rest.substr(0, 79));
      options += ' ';
    }
    if (FindProgram(path) != kProgramExecutable) {
      path = "COMMAND.COM";
      options.clear();
      if (FindProgram(path) != kProgramExecutable) return;
    }
  } else {
    // Without COMSPEC the system's own shell plays the part of COMMAND.COM.
    path = "/bin/sh";
    if (FindProgram(path) != kProgramExecutable) return;
  }
  interpreter.known = true;
  interpreter.path = path;
  interpreter.options = options;
}

// Splits an argument text into words by the DOS command-line rules: blanks
// and tabs separate, double quotes group and are removed, and before a
// double quote 2n backslashes give n and 2n+1 give n and a literal quote.
// Verbatim characters are plain characters of the current word.
std::vector<std::string> SplitWords(const ArgumentText& arguments) {
  std::vector<std::string> words;
  const std::string& text = arguments.text;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !arguments.IsVerbatim(i) && IsSpaceOrTab(text[i])) ++i;
    if (i >= text.size()) break;
    std::string word;
    bool quoted = false;
    while (i < text.size()) {
      char c = text[i];
      if (arguments.IsVerbatim(i)) {
        word += c;
        ++i;
        continue;
      }
      if (c == '\\') {
        size_t run = 0;
        while (i + run < text.size() && text[i + run] == '\\' && !arguments.IsVerbatim(i + run)) ++run;
        bool before_quote = i + run < text.size() && text[i + run] == '"' && !arguments.IsVerbatim(i + run);
        if (before_quote) {
          word.append(run / 2, '\\');
          i += run;
          if (run % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(run, '\\');
          i += run;
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && IsSpaceOrTab(c)) break;
      word += c;
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

ArgumentText PlainText(std::string_view text) {
  ArgumentText plain;
  plain.text = std::string(text);
  return plain;
}

bool EndsRedirectionName(char c) {
  // "/" is a directory separator here, not the start of a switch, so it
  // belongs to the name.
  return IsSpaceOrTab(c) || std::string_view(";,=+\"[]|<>").find(c) != std::string_view::npos;
}

// A redirection name must not let outside input choose another directory:
// no separator or drive colon among its verbatim characters, and no "." or
// ".." component that verbatim characters helped to form.
bool NameIsContained(const ArgumentText& tail, size_t first, size_t last) {
  size_t component_start = first;
  bool component_verbatim = false;
  for (size_t i = first; i <= last; ++i) {
    bool at_end = i == last;
    char c = at_end ? '/' : tail.text[i];
    bool verbatim = !at_end && tail.IsVerbatim(i);
    if (verbatim && (IsSeparator(c) || c == ':')) return false;
    if (IsSeparator(c)) {
      std::string_view component(tail.text.data() + component_start, i - component_start);
      if (component_verbatim && (component == "." || component == "..")) return false;
      component_start = i + 1;
      component_verbatim = false;
      continue;
    }
    if (verbatim) component_verbatim = true;
  }
  return true;
}

// Resolves a redirection name for opening; false when its path is invalid.
bool ResolveRedirection(const std::string& name, std::string& host_path, bool& append) {
  std::string_view text(name);
  append = !text.empty() && text.front() == '>';
  if (append) text.remove_prefix(1);
  host_path = std::string(text);
  return CheckPath(host_path, false) >= 0 && !host_path.empty();
}

bool HasRedirectionCharacters(const ArgumentText& tail) {
  for (size_t i = 0; i < tail.text.size(); ++i) {
    char c = tail.text[i];
    if ((c == '<' || c == '>' || c == '"') && !tail.IsVerbatim(i)) return true;
  }
  return false;
}

// Drops the DOS switch "/c" that the callers put before the command of the
// interpreter; the POSIX interpreter gets -c instead.
std::string InterpreterCommand(const ArgumentText& arguments) {
  std::string_view text(arguments.text);
  size_t start = 0;
  while (start < text.size() && IsSpaceOrTab(text[start])) ++start;
  if (start + 1 < text.size() && text[start] == '/' && (text[start + 1] == 'c' || text[start + 1] == 'C') &&
      !arguments.IsVerbatim(start) && !arguments.IsVerbatim(start + 1) &&
      (start + 2 == text.size() || IsSpaceOrTab(text[start + 2]))) {
    start += 2;
    while (start < text.size() && IsSpaceOrTab(text[start]) && !arguments.IsVerbatim(start)) ++start;
    return std::string(text.substr(start));
  }
  return std::string(text);
}

}  // namespace

void ArgumentText::Append(std::string_view more, bool mark) {
  if (mark && verbatim.size() < text.size()) verbatim.resize(text.size(), false);
  text.append(more);
  if (mark || !verbatim.empty()) verbatim.resize(text.size(), mark);
}

int CheckPath(std::string& path, bool accept_directory) {
  std::string_view name(path);
  while (!name.empty() && IsSpaceOrTab(name.front())) name.remove_prefix(1);
  int flags = 0;
  std::string directory;  // host directory the walk is in
  std::string root = "/";  // how far ".." may go
  auto fail = [&path](int error) {
    path.clear();
    return error;
  };
  if (name.size() >= 2 && name[1] == ':') {
    char letter = AsciiUpper(name[0]);
    if (letter < 'A' || letter > 'Z') return fail(-4);
    char drive[4] = {letter, ':', '/', '\0'};
    auto drive_root = FullPath(drive);
    if (!drive_root) return fail(-1);
    root = *drive_root;
    name.remove_prefix(2);
    // Without a separator the name is relative to the drive's own current
    // directory.
    auto start = (!name.empty() && IsSeparator(name.front())) ? drive_root : FullPath(std::string_view(drive, 2));
    if (!start) return fail(-1);
    directory = *start;
    flags |= kPathDriveGiven;
  } else if (!name.empty() && IsSeparator(name.front())) {
    directory = "/";
  } else {
    auto current = FullPath(".");
    if (!current) return fail(-1);
    directory = *current;
  }

  size_t last_separator = name.find_last_of("/\\");
  std::string_view directory_part;
  std::string_view file_part = name;
  if (last_separator != std::string_view::npos) {
    directory_part = name.substr(0, last_separator + 1);
    file_part = name.substr(last_separator + 1);
    flags |= kPathDirectoryPart;
  }
  // A trailing "." or ".." is a directory step, not a file name.
  if (file_part == "." || file_part == "..") {
    directory_part = name;
    file_part = std::string_view();
    flags |= kPathDirectoryPart;
  }

  size_t position = 0;
  while (position < directory_part.size()) {
    size_t end = position;
    while (end < directory_part.size() && !IsSeparator(directory_part[end])) ++end;
    std::string_view component = directory_part.substr(position, end - position);
    position = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (directory != root) {
        size_t cut = directory.find_last_of('/');
        directory = cut == 0 ? std::string("/") : directory.substr(0, cut);
        if (directory.size() < root.size()) directory = root;
      }
      continue;
    }
    if (OnlyDots(component)) return fail(-3);
    auto next = FindEntry(directory, component);
    if (!next || !DirectoryExists(*next)) return fail(-2);
    directory = std::move(*next);
    if (directory.size() > kMaxHostPath) return fail(-5);
  }

  if (OnlyDots(file_part)) return fail(-3);
  if (file_part.find_first_of("?*") != std::string_view::npos) flags |= kPathWildcards;
  size_t dot = file_part.find('.');
  if (dot != 0 && !file_part.empty()) flags |= kPathBaseName;
  if (dot != std::string_view::npos && dot + 1 < file_part.size()) flags |= kPathExtension;

  if (file_part.empty()) {
    std::string full = directory;
    if (full.back() != '/') full += '/';
    path = full;
    auto info = GetFileInfo(directory);
    if (accept_directory && info && (info->attributes & kAttrDirectory)) {
      return (flags & kPathDriveGiven) | kPathDirectoryPart | AttributeBits(*info);
    }
    return flags;
  }

  std::string full;
  if (!(flags & kPathWildcards)) {
    if (auto existing = FindEntry(directory, file_part)) {
      full = std::move(*existing);
      FileInfo info = *GetFileInfo(full);
      bool is_directory = info.attributes & kAttrDirectory;
      if (is_directory && accept_directory) {
        path = full + '/';
        return (flags & kPathDriveGiven) | kPathDirectoryPart | AttributeBits(info);
      }
      flags |= AttributeBits(info);
      if (!is_directory) flags |= kPathIsFile;
    }
  }
  if (full.empty()) full = JoinHost(directory, file_part);
  if (full.size() > kMaxHostPath) return fail(-5);
  path = std::move(full);
  return flags;
}

int FindProgram(std::string& path) {
  size_t start = path.find_first_not_of(" \t");
  if (start == std::string::npos) {
    path.clear();
    return TheInterpreter().known ? kProgramInterpreter : kProgramNoInterpreter;
  }
  std::string given = path.substr(start);
  int flags = CheckPath(path, false);
  if (flags < 0) return flags;
  if ((flags & kPathWildcards) || !(flags & kPathBaseName)) {
    path.clear();
    return -3;
  }
  int kind = TestCandidate(path, flags);
  if (kind != kProgramNotFound || (flags & (kPathDirectoryPart | kPathDriveGiven))) return kind;

  const char* search = EnvironmentValue("PATH");
  if (search == nullptr) return kProgramNotFound;
  for (std::string element : PathElements(search)) {
    size_t first = element.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    element.erase(0, first);
    char last = element.back();
    if (last != '\\' && last != '/' && last != ':') element += '/';
    element += given;
    int element_flags = CheckPath(element, false);
    if (element_flags < 0) continue;
    int found = TestCandidate(element, element_flags);
    if (found != kProgramNotFound) {
      path = std::move(element);
      return found;
    }
  }
  return kProgramNotFound;
}

bool ParseRedirections(ArgumentText& tail, Redirections& names) {
  size_t i = 0;
  while (i < tail.text.size()) {
    char c = tail.text[i];
    if (tail.IsVerbatim(i) || (c != '"' && c != '<' && c != '>')) {
      ++i;
      continue;
    }
    if (c == '"') {
      size_t close = i + 1;
      while (close < tail.text.size() && (tail.text[close] != '"' || tail.IsVerbatim(close))) ++close;
      i = close + 1;
      continue;
    }
    size_t operator_start = i;
    std::string* target;
    bool append = false;
    if (c == '<') {
      target = &names.input;
      ++i;
    } else if (i + 1 < tail.text.size() && tail.text[i + 1] == '&' && !tail.IsVerbatim(i + 1)) {
      target = &names.error;
      i += 2;
      if (i < tail.text.size() && tail.text[i] == '>' && !tail.IsVerbatim(i)) {
        append = true;
        ++i;
      }
    } else {
      target = &names.output;
      ++i;
      if (i < tail.text.size() && tail.text[i] == '>' && !tail.IsVerbatim(i)) {
        append = true;
        ++i;
      }
    }
    while (i < tail.text.size() && IsSpaceOrTab(tail.text[i]) && !tail.IsVerbatim(i)) ++i;
    size_t name_start = i;
    while (i < tail.text.size() && (tail.IsVerbatim(i) || !EndsRedirectionName(tail.text[i]))) ++i;
    if (i == name_start || !target->empty()) return false;
    if (!NameIsContained(tail, name_start, i)) return false;
    *target = (append ? ">" : "") + tail.text.substr(name_start, i - name_start);
    tail.text.erase(operator_start, i - operator_start);
    if (!tail.verbatim.empty()) {
      tail.verbatim.erase(tail.verbatim.begin() + static_cast<std::ptrdiff_t>(operator_start),
                          tail.verbatim.begin() + static_cast<std::ptrdiff_t>(i));
    }
    i = operator_start;
  }
  return true;
}

bool ParseRedirections(std::string& tail, Redirections& names) {
  ArgumentText text = PlainText(tail);
  if (!ParseRedirections(text, names)) return false;
  tail = std::move(text.text);
  return true;
}

unsigned RunChildProgram(const char* program, const ArgumentText* arguments, StrArray* environment,
                         const SwapRequest& /*swap*/, int /*environment_reserve*/) {
  Interpreter& interpreter = TheInterpreter();
  if (!interpreter.known) FindInterpreter();

  std::string path = program != nullptr ? program : "";
  int kind = FindProgram(path);
  if (kind <= 0) return 0x200 + static_cast<unsigned>(-kind);

  // A batch file without an interpreter fails before its tail is looked at.
  if (kind == kProgramBatchFile && !interpreter.known) return 0x207;

  ArgumentText tail = arguments != nullptr ? *arguments : ArgumentText();
  Redirections redirections;
  if (HasRedirectionCharacters(tail) && !ParseRedirections(tail, redirections)) return 0x600;

  ChildStart start;
  switch (kind) {
    case kProgramExecutable:
      start.program = path;
      start.arguments = SplitWords(tail);
      break;
    case kProgramBatchFile:
      start.program = interpreter.path;
      start.arguments = SplitWords(PlainText(interpreter.options));
      start.arguments.push_back(path);
      for (std::string& word : SplitWords(tail)) start.arguments.push_back(std::move(word));
      break;
    default:
      start.program = interpreter.path;
      start.arguments = SplitWords(PlainText(interpreter.options));
      start.arguments.push_back("-c");
      start.arguments.push_back(InterpreterCommand(tail));
      if (!tail.parameters.empty()) {
        start.arguments.push_back("sortwerk");  // $0 of the command
        for (const std::string& parameter : tail.parameters) start.arguments.push_back(parameter);
      }
      break;
  }

  if (environment != nullptr) {
    for (int i = 0; i < environment->GetSize(); ++i) start.environment_additions.emplace_back(environment->GetAt(i));
  }
  constexpr unsigned kNoSuchFile = 0x602;
  if (!redirections.input.empty()) {
    bool append;
    if (!ResolveRedirection(redirections.input, start.input, append)) return kNoSuchFile;
  }
  if (!redirections.output.empty() &&
      !ResolveRedirection(redirections.output, start.output, start.output_append)) {
    return kNoSuchFile;
  }
  if (!redirections.error.empty() && !ResolveRedirection(redirections.error, start.error, start.error_append)) {
    return kNoSuchFile;
  }
  return StartChild(start);
}

unsigned RunChildProgram(const char* program, const char* arguments, StrArray* environment,
                         const SwapRequest& swap, int environment_reserve) {
  ArgumentText text = PlainText(arguments != nullptr ? arguments : "");
  return RunChildProgram(program, &text, environment, swap, environment_reserve);
}

std::string InterpreterCallText(std::string_view command) {
  Interpreter& interpreter = TheInterpreter();
  if (!interpreter.known) FindInterpreter();
  if (!interpreter.known) return {};
  std::string text = interpreter.path + " " + interpreter.options + "-c ";
  text += command;
  return text;
}

const char* ChildResultText(unsigned code) {
  static char return_code_text[32];
  static char system_number_text[32];
  if (code == 0) return "";
  if (code <= 255) {
    std::snprintf(return_code_text, sizeof return_code_text, "Returncode: %u", code);
    return return_code_text;
  }
  if ((code >= 0x300 && code <= 0x3FF) || (code >= 0x601 && code <= 0x6FF)) {
    std::snprintf(system_number_text, sizeof system_number_text, "DOS-Nr. %u", code & 0xFF);
    return system_number_text;
  }
  switch (code) {
    case 0x101: return "Kein Speicherplatz in XMS/EMS/Datei";
    case 0x102: return "Intern...";
    case 0x200: return "Datei nicht gefunden";
    case 0x201: return "Ung\x81ltiges Laufwerk";
    case 0x202: return "Ung\x81ltiger Pfad";
    case 0x203: return "Ung\x81ltiger Dateiname";
    case 0x204: return "Ung\x81ltiger Laufwerksbuchstabe";
    case 0x205: return "Pfad zu lang";
    case 0x206: return "Laufwerk nicht bereit";
    case 0x207: return "COMMAND.COM nicht gefunden";
    case 0x208: return "Fehler beim Allozieren eines tempor\x84ren Puffers";
    case 0x400: return "Fehler beim Allozieren der Umgebungsvariablenkopie";
    case 0x500:
    case 0x501:
    case 0x502: return "Intern...";
    case 0x600: return "Syntaxfehler bei Umleitung";
    default: return "Unbekannt...";
  }
}
