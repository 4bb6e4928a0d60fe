// Batch execution: the BATCH action runs each command of a pattern for the
// current message, with the pattern's variables substituted into the
// command and handed over as SWK0 to SWK9, the exported file appended, and
// the variable values a program leaves in SORTWERK.VAR read back.
//
// A variable value comes from the message, so it only ever is text inside
// the argument it stands in: it never separates words, quotes, redirects or
// (when the command goes through the interpreter) reaches the shell as
// command text. The same holds for the exported file's path.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/child_runner.h"
#include "platform/file.h"
#include "util/arrays.h"

struct FilterContext;
struct PatternRecord;

// The current values of a pattern's ten variables, each slot pointing at
// the value it stands for; all null for a pattern without variables.
using VariableSlots = std::array<std::optional<std::string>*, 10>;

// What running the batch list needs of a pattern.
struct BatchCommands {
  StrArray& batches;
  int16_t swap;  // SWAP, -1 when absent
  bool has_variables;
  VariableSlots variables;
};

// Runs every command of the pattern's batch list (at_end: the end-of-run
// call of an AMENDE pattern, which hands no exported file). Appends one
// report line per command to the action results' batch_report. Ctrl-C
// between commands stops the run (message 100); failures of the child only
// show in the report line.
void RunBatch(PatternRecord& pattern, bool at_end, FilterContext& context);
void RunBatch(BatchCommands commands, bool at_end, FilterContext& context);

// Reads SORTWERK.VAR from `stream` into the pattern's variables: lines
// "d=value"; empty lines and lines starting with "#" or ";" are skipped,
// trailing white space is removed. Warnings: 78 for a pattern without
// variables (nothing is read), 68 per bad line.
void ReadVariableFile(FilterContext& context, PatternRecord& pattern, TextFile& stream);
void ReadVariableFile(FilterContext& context, bool has_variables, const VariableSlots& variables, TextFile& stream);

// The command text with $0 to $9 replaced by the variable values ("\$" a
// plain "$", "\\" one backslash), at most 8190 characters: a value that
// does not fit ends the expansion. The inserted values are marked verbatim.
ArgumentText ExpandCommand(std::string_view command, bool has_variables, const VariableSlots& variables);

// The command line of one batch run (the expanded command, a blank, and
// the exported path when one is handed over, marked verbatim) split into
// the program and its arguments at the first white space outside a value.
struct BatchCommandLine {
  std::string report;  // the line as the detailed report shows it
  ArgumentText program;
  ArgumentText arguments;
};
BatchCommandLine MakeBatchCommandLine(const ArgumentText& expanded, const char* exported_path);

// The second try through the interpreter: "/c " + program + " " +
// arguments as a shell command in which every verbatim stretch is replaced
// by a quoted reference to a positional parameter holding it.
ArgumentText InterpreterCommandLine(const BatchCommandLine& line);

// The report line of one run: the command line, and for a non-zero result
// the result's text and code on an indented second line.
std::string BatchReportLine(const std::string& command_line, unsigned result);
