// The table of the program's message texts and the one formatter that
// reports them (through ReportStop or ReportWarning), the progress line it
// continues, and the wait after a stopping error.
//
// A message number selects a text (low 8 bits) and may carry two flags:
// kWarning (the caller goes on) and kPatternLocation. After a stopping
// error the run cleans up, waits and ends with exit status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct FilterContext;

// Flag bits of a message number.
constexpr unsigned kWarning = 0x100;          // report and continue
constexpr unsigned kPatternLocation = 0x200;  // name the pattern file and line first

// Message numbers: the index of each text in the table. A new message takes
// the next number, before kMsgEnd; the table's size is checked against it.
enum MessageNumber : unsigned {
  kMsgBanner = 0,
  kMsgUsage = 1,
  kMsgOutOfMemory = 2,
  kMsgCannotOpen = 3,
  kMsgReadError = 4,
  kMsgWriteError = 5,
  kMsgBadHeaderLine = 6,
  kMsgBadHeaderSkipped = 7,
  kMsgInternalError = 8,
  kMsgIoError = 9,
  kMsgSeekError = 10,
  kMsgBadRegularExpression = 11,
  kMsgNoConditions = 12,
  kMsgBinaryWithSendAll = 13,
  kMsgExclusiveActions = 14,
  kMsgKobalt = 15,
  kMsgDeleteFailed = 16,
  kMsgRenameFailed = 17,
  kMsgFileOk = 18,
  kMsgNotNumeric = 19,
  kMsgWorkDirectoryChange = 20,
  kMsgExportNeeded = 21,
  kMsgBadExportDirectory = 22,
  kMsgBatchCannotOpen = 23,
  kMsgBadExportFileName = 24,
  kMsgBatchStartFailed = 25,
  kMsgStartDirectoryChange = 26,
  kMsgBoardNeeded = 27,
  kMsgVerboseTwice = 28,
  kMsgSendNeeded = 29,
  kMsgSendFileCannotOpen = 30,
  kMsgNoQpDirectory = 31,
  kMsgReimportOneExport = 32,
  kMsgReimportNoDirectory = 33,
  kMsgInitOnlyWithCheck = 34,
  kMsgMissingArgument = 35,
  kMsgNumberArgument = 36,
  kMsgUnknownSearchKey = 37,
  kMsgExpressionError = 38,
  kMsgKeyNeedsNumber = 39,
  kMsgKeyNotNumeric = 40,
  kMsgOrderOnlyNumeric = 41,
  kMsgMemoryModeMissing = 42,
  kMsgHeaderWithoutLen = 43,
  kMsgSecondReimport = 44,
  kMsgSecondSubject = 45,
  kMsgBoardDatabaseUnreadable = 46,
  kMsgSendAllWithOthers = 47,
  kMsgSendWithImport = 48,
  kMsgImportNeedsTarget = 49,
  kMsgSyntaxError = 50,
  kMsgHeaderLineCut = 51,
  kMsgHostConfigUnreadable = 52,
  kMsgCallFailed = 53,
  kMsgSwapNeedsBatch = 54,
  kMsgAmendWithSendAll = 55,
  kMsgAmendNeedsTarget = 56,
  kMsgNoBuffer = 57,
  kMsgVariableInVariable = 58,
  kMsgTildeInVariable = 59,
  kMsgGroupNumberTooHigh = 60,
  kMsgVariableNeedsBodyI = 61,
  kMsgNoPatternsInFile = 62,
  kMsgNoActivePatterns = 63,
  kMsgMarkingTooLong = 64,
  kMsgDeleteWithKeep = 65,
  kMsgSecondAmpersand = 66,
  kMsgSecondDiscussionIn = 67,
  kMsgVarFileSyntax = 68,
  kMsgOriginalNeedsSend = 69,
  kMsgOriginalWithSendAll = 70,
  kMsgOriginalNeedsBinary = 71,
  kMsgBatchEnvironment = 72,
  kMsgUnknownVariableKey = 73,
  kMsgPentiumTag = 74,
  kMsgBadExpression = 75,
  kMsgUnused76 = 76,
  kMsgBadRecipientJunk = 77,
  kMsgVarFileIgnored = 78,
  kMsgDefBadNumber = 79,
  kMsgHeaderEditSyntax = 80,
  kMsgInternalErrorText = 81,
  kMsgHeaderAlreadySet = 82,
  kMsgHeaderEditOnEmp = 83,
  kMsgDiscussionInTwice = 84,
  kMsgAttributeKeepAndDelete = 85,
  kMsgAttributeSyntax = 86,
  kMsgAttributeDeleteIgnored = 87,
  kMsgReplyToTwice = 88,
  kMsgSecondReplyTo = 89,
  kMsgRangeSyntax = 90,
  kMsgRangeOnNumeric = 91,
  kMsgSecondRange = 92,
  kMsgSecondCount = 93,
  kMsgDebugEntry = 94,
  kMsgDebugPrompt = 95,
  kMsgDebugKeys = 96,
  kMsgAbortedBufferUnchanged = 97,
  kMsgAlwaysMatches = 98,
  kMsgInterrupt = 99,
  kMsgUserAbort = 100,
  kMsgNoFreeNumber = 101,
  kMsgSwkoptTooLong = 102,
  kMsgFarewell = 103,
  kMsgTildeInside = 104,
  kMsgTooManyRecipients = 105,
  kMsgDiskFull = 106,
  kMsgControlCharactersRemoved = 107,
  kMsgNeverMatches = 108,
  kMsgOnceWithoutFile = 109,
  kMsgCutShort = 110,
  kMsgBufferReplaced = 111,
  kMsgBufferGrew = 112,
  kMsgCommitFinished = 113,
  kMsgUnused114 = 114,
  kMsgReplacedCharacters = 115,
  kMsgUnused116 = 116,
  kMsgDuplicateFileDamaged = 117,
  kMsgBadDuplicateValue = 118,
  kMsgDuplicateFileUnwritable = 119,
  kMsgUnused120 = 120,
  kMsgNoProbeDirectory = 121,
  kMsgBadProbePick = 122,
  kMsgProbeMessageMissing = 123,
  kMsgProbeCommitPending = 124,
  kMsgEnd  // one past the last
};

// Number of texts in the table.
constexpr int kMessageCount = kMsgEnd;

// A stopping error: prints the report of message `number`, its text
// formatted with the three arguments (each a text for a "%s" of the
// message; unused ones are ignored), then cleans up, waits and ends the
// program with exit status 1. With kPatternLocation the pattern file and
// line are named first.
[[noreturn]] void ReportStop(FilterContext& context, unsigned number, const char* arg1 = "",
                             const char* arg2 = "", const char* arg3 = "");
// A warning: the same report, headed "Warnung: ", and the caller goes on.
void ReportWarning(FilterContext& context, unsigned number, const char* arg1 = "",
                   const char* arg2 = "", const char* arg3 = "");
// The reporting routine by number alone: ReportWarning when `number`
// carries kWarning, else ReportStop; it returns only for warnings. For a
// caller whose message number, and so its kind, is chosen at run time.
void ReportMessage(FilterContext& context, unsigned number, const char* arg1 = "",
                   const char* arg2 = "", const char* arg3 = "");

// What a reading stage (the configuration readers, the pattern parser) may
// do with the run: report a stop or a warning through the routines above,
// with the pattern file and line first when the number asks for them and a
// pattern file is being read, and wait after an error its reader has shown
// itself. It gives the stage nothing else of the run context.
class Reporter {
 public:
  explicit Reporter(FilterContext& context) : context_(context) {}

  [[noreturn]] void Stop(unsigned number, const char* arg1 = "", const char* arg2 = "",
                         const char* arg3 = "") const;
  void Warning(unsigned number, const char* arg1 = "", const char* arg2 = "",
               const char* arg3 = "") const;
  // The pattern file being read, "" while none is.
  const std::string& PatternFileName() const;
  // Where the reading of the pattern files stands, for the reports that
  // name it: the loader enters each file (line 0), keeps the line through
  // PatternLine while it reads, and leaves when every file is read.
  void EnterPatternFile(const std::string& name) const;
  int* PatternLine() const;
  void LeavePatternFiles() const;
  // ErrorWait below.
  void ErrorWait(int32_t seconds) const;

 private:
  FilterContext& context_;
};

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
