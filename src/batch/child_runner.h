// The child-program runner: the program search along PATH, the start of
// programs and batch files (through the command interpreter) with handle
// redirection and extra environment entries, and the German texts of its
// result codes.
//
// Every failure comes back as a result code; the runner reports nothing
// itself. Codes: 0 the child returned 0; 1-255 its exit code; from 0x100 on
// a failure whose high byte names the class (see ChildResultText).
#pragma once

#include <string>
#include <string_view>
#include <vector>

class StrArray;

// Result flags of CheckPath.
constexpr int kPathWildcards = 0x01;
constexpr int kPathExtension = 0x02;
constexpr int kPathBaseName = 0x04;
constexpr int kPathDirectoryPart = 0x08;
constexpr int kPathDriveGiven = 0x10;
constexpr int kPathIsFile = 0x20;
// The entry's attributes in the high byte.
constexpr int kPathAttributeReadOnly = 0x0100;
constexpr int kPathAttributeDirectory = 0x1000;

// Turns the name in `path` into a full host path in place and says what it
// names: the flags above, or a negative error (-1 invalid drive, -2 invalid
// path, -3 invalid file name, -4 invalid drive letter, -5 path too long),
// after which `path` is empty. Existing components are found without regard
// to the case of A-Z. With accept_directory, a name that is an existing
// directory becomes that directory's path with a trailing separator and the
// result is kPathDirectoryPart plus the directory's attributes.
int CheckPath(std::string& path, bool accept_directory);

// Kinds returned by FindProgram.
constexpr int kProgramNotFound = 0;
constexpr int kProgramExecutable = 1;  // an executable, started directly
constexpr int kProgramBatchFile = 2;   // a .BAT file: a script for the interpreter
constexpr int kProgramInterpreter = 3; // no name: the interpreter itself
constexpr int kProgramNoInterpreter = -7;

// Resolves the program name in `path` in place: a name with an extension
// as given; one without as given when that is an executable file, then with
// .COM, .EXE and .BAT; a bare name in the current directory, then along
// PATH. Returns a kind above, or the
// negative error of CheckPath (-3 also for wildcards or a missing name).
// On success `path` holds the full path of the file found.
int FindProgram(std::string& path);

// What the caller asks of the memory swap while a child runs. Separate
// processes make swapping unnecessary here; the request is accepted and
// has no effect.
constexpr unsigned kSwapExpanded = 0x0001;
constexpr unsigned kSwapExtended = 0x0002;
constexpr unsigned kSwapFile = 0x0004;
constexpr unsigned kSwapExtendedFirst = 0x0010;
constexpr unsigned kSwapFileHidden = 0x0040;
constexpr unsigned kSwapFileUnique = 0x0080;
constexpr unsigned kSwapNoEnvironmentCopy = 0x4000;
struct SwapRequest {
  unsigned methods = 0;
  unsigned threshold = 0;  // paragraphs: 0 never, 0xFFFF always
};

// An argument text whose characters may be marked verbatim: such a
// character came from outside input (a message) and is a plain character of
// the word it stands in, never a blank between words, a quote or a
// redirection. `verbatim` is empty or as long as `text`.
//
// For the interpreter form (no program) the text is a shell command, and
// `parameters` are the texts it refers to as "${1}", "${2}", ...: they reach
// the shell as its positional parameters, so the shell never reads them as
// part of the command. The interpreter reads the text itself, verbatim
// characters included: outside input belongs in `parameters` there.
struct ArgumentText {
  std::string text;
  std::vector<bool> verbatim;
  std::vector<std::string> parameters;

  bool IsVerbatim(size_t index) const { return index < verbatim.size() && verbatim[index]; }
  // Appends text, all of it marked or unmarked.
  void Append(std::string_view more, bool mark);
};

// The redirection names found in a command tail; "" for none. An output
// name to be appended to carries a leading ">".
struct Redirections {
  std::string input;
  std::string output;
  std::string error;
};

// Finds "<", ">", ">>", ">&" and ">&>" outside double quotes, stores the
// file names and removes them from the tail. False on a syntax error: an
// empty name, a handle redirected twice, or a name in which verbatim
// characters would name another directory (a separator, a drive, "." or
// "..").
bool ParseRedirections(ArgumentText& tail, Redirections& names);
bool ParseRedirections(std::string& tail, Redirections& names);

// Runs a program (or, with program none or empty, the command interpreter
// with `-c` and the argument text, a leading "/c" of it dropped, followed by
// the text's parameters). A batch
// file runs through the interpreter. environment: "NAME=value" texts the
// child gets in addition to the program's own environment, or none. The
// environment reserve is accepted for the interface's sake: the child's
// environment has no fixed size here.
unsigned RunChildProgram(const char* program, const ArgumentText* arguments, StrArray* environment,
                         const SwapRequest& swap, int environment_reserve);
unsigned RunChildProgram(const char* program, const char* arguments, StrArray* environment,
                         const SwapRequest& swap, int environment_reserve);

// How the runner would hand `command` to the command interpreter, as one
// line: the interpreter with its options, "-c" and the command; empty when
// no interpreter is known.
std::string InterpreterCallText(std::string_view command);

// The German text of a result code. Texts with numbers live in two static
// buffers (one for exit codes, one for system error numbers) and stay valid
// until the next call that builds the same kind.
const char* ChildResultText(unsigned code);
