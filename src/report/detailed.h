// The detailed report: one entry per pattern hit (which pattern matched
// which message, what it did, an excerpt of the header and the values that
// triggered it), shown on the screen while the run proceeds (verbose) or
// collected in SWKTMP.TMP and appended as a report message at the end
// (verbosemail). The same entry previews a pattern in the debug prompt.
// Also the reason block (TEXT lines, GRUND) that goes into a changed
// message's body.
//
// The routines that compose text append it to a string: the entry is small,
// and the reason block's destination (the message's body insert) is itself
// a text held in memory.
#pragma once

#include <string>

struct CurrentMessage;
struct FilterContext;
class KeyTable;
struct Settings;
struct PatternRecord;
class File;
class StrArray;

// Writes one entry for pattern on `message`. executed: the
// pattern's actions ran, so their report lists are shown; otherwise the
// pattern's own lists, expanded, show what it would do. stream: the report
// work file, or null for standard output (the verbose setting and the debug
// prompt). With selectoutput, only patterns marked AUSGABE are written. A
// failed stream stops the run (message 9).
void WriteReportEntry(FilterContext& context, CurrentMessage& message, bool executed, File* stream,
                      PatternRecord& pattern);

// Writes the note for a pattern that PERSOENLICH kept from acting on
// `message`, naming the reason (pattern.not_personal). Where it goes
// and which patterns are written as for WriteReportEntry.
void WriteRefusalEntry(FilterContext& context, const CurrentMessage& message, File* stream, PatternRecord& pattern);

// Writes the report message from SWKTMP.TMP: appended to output (after the
// summary report) or to a new report file when the verbosemail value names
// a directory. Nothing is written while SWKTMP.TMP is not open.
void WriteDetailedReport(FilterContext& context, File& output);

// A titled list: title, a blank and the first element, then every further
// element on its own line, aligned under the first. indent blanks go before
// every line, before the first only when indent_first_line is set. pairs:
// only the elements 0, 2, 4, ... expand: elements go through the pattern's
// variables (pattern required). An empty list writes nothing.
void WriteStrArray(std::string& out, StrArray& list, const char* title, int indent, bool pairs,
                   bool indent_first_line, bool expand, PatternRecord* pattern,
                   FilterContext& context);

// The action section of an entry for `message`, one line per kind of action.
void WriteActionLines(std::string& out, PatternRecord& pattern, int indent, bool indent_first_line,
                      bool executed, const CurrentMessage& message, FilterContext& context);

// One line per value that triggered the pattern on the current message:
// indent, line_prefix (may be null), the key's name, ": " and the value.
// Values of the same leaf and key that differ only in the case of A-Z are
// written once.
void WriteTriggerLines(std::string& out, PatternRecord& pattern, int indent, const char* line_prefix,
                       const KeyTable& key_table);

// The pattern's TEXT lines and, with GRUND, the block naming the pattern and
// its triggering values, for the body of a changed or reference message.
void WriteReasonBlock(std::string& out, PatternRecord& pattern, const Settings& settings,
                      const KeyTable& key_table);

// Clears the console from top_row to the last row minus bottom_margin and
// homes the cursor to top_row. Every caller clears the whole screen (0, 0).
void ClearConsoleScreen(FilterContext& context, int top_row, int bottom_margin);
