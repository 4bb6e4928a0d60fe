// The frame of every message Sortwerk generates itself: the common header
// block (sender, date, message ID), the time texts of the reports, the
// reading of a ZConnect date, the separate ".zer" report files, and the copy
// of a counted run of bytes between two streams.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"

struct FilterContext;

// Domain of generated senders and message IDs while the run has no origin
// system name (neither the domain setting nor a ROT: line supplied one).
inline constexpr std::string_view kDefaultDomain = "sortwerk.invalid";

// Writes ABS, ROT, EDA, MID and MAILER, each ended by CR LF. The caller adds
// the remaining lines, the empty line and the body. A stream that is not
// open is left alone.
void WriteGeneratedHeader(File& stream, FilterContext& context);

// The three time texts. utc: the 14-digit ZConnect stamp of the local time
// minus the hours of QP's time-zone text; otherwise "HH:MM" (short form) or
// "DD.MM.YYYY, HH:MM". time: seconds since 1970; none means now.
std::string FormatTime(bool utc, std::optional<int64_t> time, bool short_form,
                       FilterContext& context);

// The current local date and time as a calendar record; day of year 0,
// daylight saving unknown. (platform/clock.h's CurrentTime() gives the
// seconds; this one takes the context to stand apart from it.)
std::tm CurrentTime(FilterContext& context);

// A ZConnect date ("YYYYMMDDhhmmss" and a zone, which is read past but not
// applied) as a normalised calendar record of the stamp's own wall-clock
// time.
std::tm ParseZcDate(std::string_view text);

// Opens the report file stream for one report into the directory (or file)
// named by a log or verbosemail value. A directory receives a new file with
// a generated 8.3 name; a file name is extended. A path that is not valid
// for an export stops the run; a file that cannot be opened draws warning 3
// and the returned stream is not open. The stream lives until program exit;
// the caller closes it after the report.
File& OpenReportFile(std::string_view directory, FilterContext& context);

// Copies up to count bytes from source to destination in pieces of at most
// 8192 bytes, from the start of source when rewind is set. Stops early at the
// end of source; a Ctrl-C stops the run.
void CopyStreamBytes(File& source, File& destination, int64_t count, bool rewind,
                     FilterContext& context);
