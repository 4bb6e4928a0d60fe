// The table of the program's message texts and the one routine that reports
// them, the progress line it continues, and the wait after a stopping error.
//
// A message number selects a text (low 8 bits) and carries two flags: a
// warning is printed and the caller goes on; anything else is a stopping
// error, after which ReportMessage cleans up, waits and ends the program
// with exit status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct FilterContext;

// Flag bits of a message number.
constexpr unsigned kWarning = 0x100;          // report and continue
constexpr unsigned kPatternLocation = 0x200;  // name the pattern file and line first

// Number of texts in the table.
constexpr int kMessageCount = 120;

// Messages of the framing, of mail that arrives during a run and of the
// commit of a run's effects.
constexpr unsigned kMsgCutShort = 110;        // last message shorter than its LEN
constexpr unsigned kMsgBufferReplaced = 111;  // buffer replaced or cut during the run
constexpr unsigned kMsgBufferGrew = 112;      // bytes appended during the run
constexpr unsigned kMsgCommitFinished = 113;  // an interrupted commit completed

// Prints the report of message `number`, its text formatted with the three
// arguments (each a text for a "%s" of the message; unused ones are
// ignored). Returns only for warnings.
void ReportMessage(FilterContext& context, unsigned number, const char* arg1 = "",
                   const char* arg2 = "", const char* arg3 = "");

// Hint lines (code page 437; several separated by line feeds) shown after
// every report made while the MessageHint lives, only when standard output
// is a terminal (see platform/console.h): a caller wraps the work that may
// fail in one. An empty text adds nothing.
class MessageHint {
 public:
  explicit MessageHint(std::string_view cp437);
  ~MessageHint();
  MessageHint(const MessageHint&) = delete;
  MessageHint& operator=(const MessageHint&) = delete;

 private:
  size_t depth_;
};

// For the fuzz targets, which feed many inputs to one process: when set,
// a stopping error calls this after its clean-up instead of waiting and
// ending the program. It must not return (a fuzz target throws back to its
// input loop). Null, as in the program: the program ends.
using StopHandler = void (*)();
void SetStopHandler(StopHandler handler);

// Writes or refreshes the progress line. keep_line: not ended with a
// carriage return (the caller continues it); force: written even when the
// message number is not due.
void ShowProgress(FilterContext& context, bool keep_line, bool force);

// The wait after a stopping error: -1 until a key, 0 none, N seconds.
void ErrorWait(int32_t seconds, FilterContext& context);

// The text of message `index` in code page 437 (hidden texts as stored,
// every code one higher); "" outside the table.
const char* MessageText(int index);
// A hidden text as it is written: every stored code lowered by one.
std::string HiddenText(int index);

// Formats a message text: each "%s" takes the next argument, "%.1s" the
// first character of the next one, "%%" is a percent sign.
std::string FormatMessage(const char* text, const char* arg1 = "", const char* arg2 = "",
                          const char* arg3 = "");

// Warning 115 for a UTF-8 text file holding a character without a code
// page 437 form (read as '?'): at most once per file and run. Installed as
// the text files' reporter (TextFile::SetReplacementReporter).
constexpr unsigned kReplacedCharacters = 115;
void ReportReplacedCharacters(const std::string& path, int64_t line);

// Installs the handler for failed heap allocations: it reports message 2
// and stops, unless a ToleratedAllocation is alive.
void InstallAllocationFailureHandler();

// While an instance lives, a failed allocation is not reported: `new
// (std::nothrow)` then yields null. Only for the one allocation that may
// fail without harm.
class ToleratedAllocation {
 public:
  ToleratedAllocation();
  ~ToleratedAllocation();
  ToleratedAllocation(const ToleratedAllocation&) = delete;
  ToleratedAllocation& operator=(const ToleratedAllocation&) = delete;

 private:
  bool previous_;
};
