// The frame of every message Sortwerk generates itself: the common header
// block (sender, date, message ID), the time texts of the reports and the
// reading of a ZConnect date.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"

struct FilterContext;
struct HostValues;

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
std::string FormatTime(bool utc, std::optional<int64_t> time, bool short_form, const HostValues& host);

// The current local date and time as a calendar record; day of year 0,
// daylight saving unknown. (platform/clock.h's CurrentTime() gives the
// seconds; this one takes the context to stand apart from it.)
std::tm CurrentTime(FilterContext& context);

// A ZConnect date ("YYYYMMDDhhmmss" and a zone, which is read past but not
// applied) as a normalised calendar record of the stamp's own wall-clock
// time.
std::tm ParseZcDate(std::string_view text);
