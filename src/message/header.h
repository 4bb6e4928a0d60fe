// The header pass: one ZConnect message's header as the first pass reads
// it.
//
// ReadHeader copies the header lines of the current message unchanged to
// the output while it fills CurrentMessage, with its header index m_header
// (one key number per line, -1 for unknown keys); the rewrite walks the
// header a second time with ReadHeaderLine and relies on m_header line by
// line. The records themselves (CurrentMessage, LineBuffers) are defined in
// run/current_message.h; the FilterContext holds one of each (members
// `current`, `line_buffers`).
#pragma once

#include <cstddef>
#include <string_view>

#include "run/current_message.h"

struct FilterContext;

// Result of ReadHeaderLine.
struct HeaderLine {
  // The line without its LF; normally it ends with the CR. It lies in the
  // input's read buffer (a whole line with nothing to drop), in LineBuffer
  // or in the extension block, and stays valid until the next call on the
  // input.
  const char* data = nullptr;
  size_t size = 0;
  // The LF that ends the line was read (false only at the end of the input).
  bool has_line_feed = false;
  // The input was exhausted before anything was read.
  bool at_end = false;

  std::string_view Text() const { return std::string_view(data, size); }
};

// Reads one header line from the input stream. Control characters 0 to 8
// are dropped (message 107 once per message). A line longer than
// kLineBufferSize - 1 characters is held in an extension block grown in
// steps of 1024 bytes; one beyond what a 16-bit block size allows is cut to
// 8190 characters and a CR (message 51).
HeaderLine ReadHeaderLine(FilterContext& context, CurrentMessage& message);

// Receives the value of every header line with a known key: key number, the
// value in lower case and the value as written.
using HeaderValueSink = void (*)(FilterContext& context, int key, std::string_view lower,
                                 std::string_view as_written);

// Resets `message` (its m_header too) for the next message and sizes the key
// counters to the key table. The run-wide origin system name is kept.
void ResetCurrentMessage(FilterContext& context, CurrentMessage& message);

// The header pass of the current message: copies every header line to the
// output stream, fills `message` and its m_header, and hands every value of a
// known key that some pattern takes (context.keys_taken; every known key
// when that is empty) to `feed` (may be null). Returns the required keys found. When
// the input is exhausted before the first line, the result has no key and
// message.buffer_ended is set.
RequiredHeaders ReadHeader(FilterContext& context, CurrentMessage& message, HeaderValueSink feed);

// The first entry of `recipients` whose address equals `address` (leading
// white space skipped) ignoring ASCII case, or nullptr.
RecipientEntry* FindRecipient(RecipientList& recipients, std::string_view address);
