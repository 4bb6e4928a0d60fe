// Per-message processing: the walk over the whole buffer.
//
// Each message is read once: the header pass and the body pass copy it
// unchanged to the output while they hand its header values, the values
// derived from it and its body lines to the patterns; then the action
// phase lets the matching patterns act. A message on which no pattern acts
// stays as copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct CurrentMessage;
struct FilterContext;

// Body lines seen by the body pass.
struct QuoteCounters {
  int64_t examined = 0;  // lines examined for the quote statistics
  int64_t quoted = 0;    // of those, lines the quote expression matches
};

// Receives one body line without its CR, as written and in lower case
// (same length), and where it starts in the body.
using BodyLineSink = void (*)(FilterContext& context, size_t offset, std::string_view line,
                              std::string_view lower);
// Of `ahead`, the body from `offset` on: how many bytes at its start are
// whole lines (each with its LF, at most max_line bytes) that the sink
// would do nothing with, and in `lines` how many.
using BodyLinesToPass = size_t (*)(const FilterContext& context, size_t offset, std::string_view ahead,
                                   size_t max_line, size_t& lines);

// Processes every message of context.input into context.output, from the
// current positions to the end of the input, then runs the end-of-run
// actions. REQUIRES: both streams open, the key table built, the patterns
// loaded. Every failure stops the run through ReportStop.
void ProcessMessages(FilterContext& context);

// The body pass of `message`, after its header pass: copies LEN bytes
// (fewer if the input ends) to the output in pieces below 8192 bytes and
// hands every piece that is examined to `feed` (may be null). Binary
// messages stop being examined at their first piece that looks binary;
// with ignoresig, signatures are not examined. Counts pieces in the body
// key counters and, when some pattern needs them, the quote statistics.
// `pass` (may be null) names the lines ahead that feed would do nothing
// with: where no piece needs a look of its own (a text message, no quote
// statistics, no ignoresig, the body within the input buffer), they are
// copied and counted in one step.
QuoteCounters BodyPass(FilterContext& context, CurrentMessage& message, BodyLineSink feed,
                       BodyLinesToPass pass = nullptr);

// Puts behind the output what belongs after the filtered messages and the
// reports: a last message shorter than its LEN, as it came, and with
// check_arrivals whatever was appended to the buffer during the run (the
// next run filters it). With check_arrivals, a buffer replaced or cut
// during the run stops it with the buffer and the output left as they are.
void AppendBufferTail(FilterContext& context, bool check_arrivals);
