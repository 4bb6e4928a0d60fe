// Per-message processing: the message loop, the derived values and the body
// pass, and the hand-over of every value to the patterns.
//
// The hand-over points (header values, derived values, body lines, the
// quote values and the action phase) each live in one function below, so
// that the order of the calls is visible in ProcessMessages.
#include "actions/process.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "actions/action_phase.h"
#include "run/byte_copy.h"
#include "run/filter_context.h"
#include "run/messages.h"
#include "run/key_table.h"
#include "pattern/evaluation.h"
#include "match/search_text.h"
#include "platform/fs.h"
#include "message/header.h"
#include "pattern/condition.h"
#include "pattern/pattern_file.h"
#include "util/cp437.h"

namespace {

// A body piece holds at most this many characters, so that it and its
// lower-case copy fit the two line buffers.
constexpr size_t kMaxPiece = kLineBufferSize - 1;

void CheckUserStop(FilterContext& context) {
  if (context.abort_requested) ReportStop(context, kMsgUserAbort);
}

void CountKey(CurrentMessage& message, int key, size_t times = 1) {
  auto& counters = message.key_counters;
  if (static_cast<size_t>(key) >= counters.size()) counters.resize(static_cast<size_t>(key) + 1, 0);
  uint16_t& counter = counters[static_cast<size_t>(key)];
  counter = static_cast<uint16_t>(std::min<size_t>(counter + times, std::numeric_limits<uint16_t>::max()));
}

void SetKeyCount(CurrentMessage& message, int key, uint16_t count) {
  auto& counters = message.key_counters;
  if (static_cast<size_t>(key) >= counters.size()) counters.resize(static_cast<size_t>(key) + 1, 0);
  counters[static_cast<size_t>(key)] = count;
}

void WriteOutput(FilterContext& context, const char* data, size_t size) {
  if (!context.output.Write(data, size)) ReportStop(context, kMsgWriteError, context.output.Path().c_str());
}

void CheckInput(FilterContext& context) {
  if (context.input.Error()) ReportStop(context, kMsgReadError, context.input.Path().c_str());
}

// Copies up to `count` bytes from the input to the output without looking
// at them; stops early at the end of the input.
void CopyUnexamined(FilterContext& context, int64_t count) {
  CopyFileBytes(context, context.input, &context.output, count);
}

// ---- Hand-over to the patterns -------------------------------------------

// StartPatterns, FeedHeaderValue, PreCheckPatterns, FeedBodyLineToPatterns,
// RunActionPhase and EndOfRun are the pattern side (actions/action_phase.h).

// Whether some pattern still takes the body lines of this message, decided
// from the whole body when the input buffer can hold it. Without one (and
// without quote statistics) the body is copied in bulk: nothing would read
// the pieces or their counts.
bool BodyLinesWanted(FilterContext& context, const CurrentMessage& message) {
  const int64_t length = message.len;
  if (length >= 0 && static_cast<uint64_t>(length) <= context.input.PeekLimit()) {
    std::string_view body = context.input.Peek(static_cast<size_t>(length));
    CheckInput(context);
    return PlanBodyLines(context, body, true);
  }
  return PlanBodyLines(context, std::string_view(), false);
}

// Whether the quote expression matches a body piece (its CR included).
bool QuoteMatches(FilterContext& context, std::string_view piece) {
  return context.quote_expression != nullptr &&
         SearchText(context, *context.quote_expression, piece) != 0;
}

// ---- Derived values --------------------------------------------------------

void FeedNumber(FilterContext& context, int key, int64_t value) {
  std::string text = std::to_string(value);
  FeedHeaderValue(context, key, text, text);
}

// The sender as the address book lists it: ABS up to a "(", without
// trailing white space.
std::string_view SenderAddress(std::string_view abs) {
  abs = abs.substr(0, abs.find('('));
  while (!abs.empty() && (abs.back() == ' ' || abs.back() == '\t')) abs.remove_suffix(1);
  return abs;
}

void FeedDerivedValues(FilterContext& context, CurrentMessage& m) {
  // The counters first: a text condition searches an occurrence only when
  // its number lies in the condition's range, which starts at 1.
  SetKeyCount(m, kKeyXposting, 1);
  SetKeyCount(m, kKeyLastBez, 1);
  FeedNumber(context, kKeyXposting, m.recipients.GetSize() > 1 ? 1 : 0);
  FeedNumber(context, kKeyGruppen, m.group_count);
  FeedNumber(context, kKeyGruppenKop, m.group_and_copy_count);
  if (m.has_reference) {
    // The header pass keeps at most kReferenceLength characters of it.
    char lower[kReferenceLength];
    const size_t size = std::min(m.last_reference.size(), sizeof lower);
    Cp437LowerCopy(m.last_reference.data(), lower, size);
    FeedHeaderValue(context, kKeyLastBez, std::string_view(lower, size), m.last_reference);
  }

  if (context.patterns.address_book_needed) {
    SetKeyCount(m, kKeyInAdrbuch, 1);
    bool known = context.address_book.Find(SenderAddress(m.abs)) >= 0;
    FeedHeaderValue(context, kKeyInAdrbuch, known ? "1" : "0", known ? "1" : "0");
  }
}

// ---- Body pass -------------------------------------------------------------

// ASCII letters, digits, punctuation and the space character.
bool IsPlainTextByte(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// A piece of a binary message that shows the body is no text: too long for
// a text line, or more than 30 other bytes before its first NUL.
bool LooksBinary(std::string_view piece) {
  if (piece.size() > 100) return true;
  int others = 0;
  for (char c : piece) {
    if (c == '\0') break;
    if (!IsPlainTextByte(static_cast<unsigned char>(c)) && ++others > 30) return true;
  }
  return false;
}

}  // namespace

// A piece is a line without its LF, or at most kMaxPiece characters of a
// longer one. Only an LF behind a piece is copied unexamined, so every other
// body byte reaches the conditions: the last byte of a body without a final
// LF, and the byte after a full piece of a long line, start pieces of their
// own.
QuoteCounters BodyPass(FilterContext& context, CurrentMessage& m, BodyLineSink feed, BodyLinesToPass pass) {
  QuoteCounters quotes;
  bool examining = true;
  const bool want_lines = feed != nullptr;
  char* lower = context.line_buffers.copy.get();
  // Then every piece is a line handed to feed and counted, nothing else.
  const bool may_pass = pass != nullptr && want_lines && !m.binary && !context.patterns.quote_statistics_needed &&
                        !context.settings.ignoresig && m.len >= 0 &&
                        static_cast<uint64_t>(m.len) <= context.input.PeekLimit();
  int64_t remaining = m.len;
  while (remaining > 0) {
    const size_t offset = static_cast<size_t>(m.len - remaining);
    if (may_pass) {
      std::string_view ahead = context.input.Peek(static_cast<size_t>(remaining));
      CheckInput(context);
      size_t lines = 0;
      // Below kMaxPiece, with its LF: the line is one piece.
      const size_t bytes = pass(context, offset, ahead, kMaxPiece - 1, lines);
      if (bytes > 0) {
        CopyUnexamined(context, static_cast<int64_t>(bytes));
        remaining -= static_cast<int64_t>(bytes);
        CountKey(m, kKeyBody, lines);
        CountKey(m, kKeyBodyI, lines);
        CheckUserStop(context);
        continue;
      }
    }
    size_t limit = static_cast<size_t>(std::min<int64_t>(remaining, kMaxPiece));
    // The LF behind a full piece belongs to the body only while bytes remain.
    std::string_view span =
        context.input.ReadSpan(limit, '\n', static_cast<int64_t>(limit) < remaining);
    CheckInput(context);
    if (span.empty()) break;  // the body is shorter than LEN
    WriteOutput(context, span.data(), span.size());
    remaining -= static_cast<int64_t>(span.size());
    std::string_view text = span;
    bool input_ended = false;
    if (text.back() == '\n') {
      text.remove_suffix(1);
    } else if (text.size() < limit) {
      input_ended = true;
    }

    if (m.binary && LooksBinary(text)) {
      if (!input_ended) CopyUnexamined(context, remaining);
      return quotes;
    }
    CountKey(m, kKeyBody);
    CountKey(m, kKeyBodyI);

    if (examining && context.patterns.quote_statistics_needed) {
      ++quotes.examined;
      if (QuoteMatches(context, text)) ++quotes.quoted;
    }
    bool examine_this = examining;
    if (examining && context.settings.ignoresig) {
      if (m.net_type == 30) {
        if ((remaining == 0 || input_ended) && text.find("Origin:") != std::string_view::npos) {
          examine_this = false;
        }
      } else if (text == "--\r" || text == "-- \r") {
        examining = examine_this = false;
      }
    }
    if (examine_this && want_lines) {
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      // Without a taker of the lower-cased line, the line stands in for it
      // unread.
      if (context.body_lower_wanted) {
        Cp437LowerCopy(text.data(), lower, text.size());
        feed(context, offset, text, std::string_view(lower, text.size()));
      } else {
        feed(context, offset, text, text);
      }
    }
    CheckUserStop(context);
    if (input_ended) break;
  }
  return quotes;
}

namespace {

// Whether the body of the current message (its LEN) runs past the end of
// the buffer. The size is looked up again before the answer is yes: a
// writer may still be appending.
bool CutShort(FilterContext& context, const CurrentMessage& message) {
  int64_t position = context.input.Tell();
  if (message.len <= context.buffer_size - position) return false;
  int64_t size = context.input.Size();
  if (size > context.buffer_size) context.buffer_size = size;
  return message.len > context.buffer_size - position;
}

void FeedQuoteValues(FilterContext& context, const QuoteCounters& quotes) {
  int64_t share = quotes.examined == 0 ? 0 : 100 * quotes.quoted / quotes.examined;
  FeedNumber(context, kKeyQuoteAnteil, share);
  FeedNumber(context, kKeyQuoteZeilen, quotes.quoted);
}

}  // namespace

void ProcessMessages(FilterContext& context) {
  CurrentMessage& m = context.current;
  for (;;) {
    CheckUserStop(context);
    ResetCurrentMessage(context, m);
    StartPatterns(context);
    m.message_start = context.input.Tell();
    m.output_start = context.output.Tell();
    ++context.messages_read;

    RequiredHeaders required = ReadHeader(context, m, &FeedHeaderValue);
    if (m.buffer_ended) {
      --context.messages_read;
      break;
    }
    ShowProgress(context, false, false);

    if (required.len && CutShort(context, m)) {
      // Its copy so far is taken back: it follows the reports unchanged
      // (see AppendBufferTail), so that it stays the last thing in the
      // buffer and swallows no generated message.
      ReportWarning(context, kMsgCutShort,
                    std::to_string(m.message_start).c_str());
      if (!context.output.Seek(m.output_start)) ReportStop(context, kMsgSeekError);
      context.tail_start = m.message_start;
      context.buffer_read_end = context.buffer_size;
      break;
    }

    if (!required.All()) {
      // Without LEN the next message cannot be found: the run stops with
      // the buffer unchanged. Otherwise the message is passed on untouched.
      if (!required.len) ReportStop(context, kMsgHeaderWithoutLen);
      ReportWarning(context, kMsgBadHeaderSkipped);
      CopyUnexamined(context, m.len);
      continue;
    }

    FeedDerivedValues(context, m);
    PreCheckPatterns(context);
    QuoteCounters quotes;
    if (BodyLinesWanted(context, m)) {
      quotes = BodyPass(context, m, &FeedPlannedBodyLine, &PlannedLinesToPass);
    } else if (context.patterns.quote_statistics_needed) {
      quotes = BodyPass(context, m, nullptr);
    } else {
      CopyUnexamined(context, m.len);
    }
    if (context.patterns.quote_statistics_needed) FeedQuoteValues(context, quotes);
    CheckUserStop(context);
    RunActionPhase(context, m);
  }

  if (context.tail_start < 0) context.buffer_read_end = context.input.Tell();
  // Bytes, but not one message header: nothing of it could be framed.
  if (context.messages_read == 0 && context.input.Size() > 0) ReportStop(context, kMsgHeaderWithoutLen);

  // A rewritten or dropped last message can leave the output shorter than
  // what was copied before: the output ends where the last message ends.
  if (!context.output.Truncate(context.output.Tell())) {
    ReportStop(context, kMsgWriteError, context.output.Path().c_str());
  }
  EndOfRun(context, m);
}

void AppendBufferTail(FilterContext& context, bool check_arrivals) {
  if (!check_arrivals && context.tail_start < 0) return;
  int64_t from = context.tail_start >= 0 ? context.tail_start : context.buffer_read_end;
  const int64_t read_end = context.buffer_read_end;
  int64_t size = from;
  for (;;) {
    int64_t now = context.input.Size();
    if (check_arrivals) {
      // The name must still lead to the file that was read, and that file
      // must hold at least what was read: anything else means another
      // program put a new buffer in place, and neither may be lost.
      std::optional<FileIdentity> named = GetFileIdentity(context.buffer_path);
      std::optional<FileIdentity> read = context.input.Identity();
      if (!named || !read || !named->SameFile(*read) || named->size < read_end) {
        context.keep_output_on_stop = true;
        ReportStop(context, kMsgBufferReplaced, context.buffer_path.c_str(),
                      context.output.Path().c_str());
      }
      now = named->size;
    }
    if (now <= size) break;
    if (!context.input.Seek(size)) ReportStop(context, kMsgSeekError);
    CopyUnexamined(context, now - size);
    size = now;
    if (!check_arrivals) break;
  }
  if (check_arrivals && size > read_end) {
    ReportWarning(context, kMsgBufferGrew, std::to_string(size - read_end).c_str());
  }
}
