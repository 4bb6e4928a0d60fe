// The summary report: the board tally (kept in the context's
// ReportCounters, run/report_counters.h) and the report message written
// after the last message, which tells what the run did to the buffer, per
// kind of action, per board and per pattern.
#pragma once

#include <string>
#include <string_view>

struct FilterContext;
struct ReportCounters;
struct Settings;
class File;

// Counts one message put into a board by a board action, only while the
// summary report is wanted (the log setting is given). Board names that
// differ only in the case of A-Z are one board, under the form met first.
void TallyBoard(const Settings& settings, ReportCounters& counters, std::string_view board);

// The counting part of the summary report's body: the counts per kind of
// action, per board and per pattern, as CR LF lines.
std::string SummaryCountText(FilterContext& context);

// Writes the summary report message: appended to output (the rewritten
// buffer), or to a new report file when the log value names a directory.
// Uses SWKTMPII.TMP as its body file and deletes it afterwards.
void WriteSummaryReport(FilterContext& context, File& output);
