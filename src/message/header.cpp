// The header pass: reading header lines, the per-key actions and the
// recipient list.
#include "message/header.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "run/filter_context.h"
#include "run/messages.h"
#include "run/key_table.h"
#include "match/search_text.h"
#include "message/personal.h"
#include "util/cp437.h"
#include "util/char_class.h"

namespace {

// Extension blocks grow in these steps; a block size must fit 16 bits, so
// the longest line kept whole has 64511 characters (its CR included).
constexpr size_t kExtensionStep = 1024;
constexpr size_t kMaxBlockSize = 65535;

// m_header counts its elements in 16 bits.
constexpr int kMaxHeaderLines = std::numeric_limits<int16_t>::max();

// A block that may be missing: a failed allocation yields null instead of
// stopping the run.
BlockPointer TryAllocate(size_t size) {
  ToleratedAllocation tolerate;
  return BlockPointer(new (std::nothrow) char[size]);
}

std::string_view SkipWhiteSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  return text.substr(i);
}

std::string_view Cut(std::string_view text, size_t length) {
  return text.substr(0, std::min(text.size(), length));
}

// The standard decimal conversion: leading white space and a sign accepted,
// reading stops at the first non-digit, 0 without digits. Saturates instead
// of overflowing.
int64_t ReadDecimal(std::string_view text) {
  text = SkipWhiteSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    if (value > (kLimit - digit) / 10) {
      value = kLimit;
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// LEN as the framing needs it: digits only (white space around them
// allowed), no sign, and within what a 64-bit size holds. Anything else
// cannot say where the next message starts: -1.
int64_t ReadLength(std::string_view text) {
  text = SkipWhiteSpace(text);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  if (text.empty()) return -1;
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    int digit = c - '0';
    if (value > (kLimit - digit) / 10) return -1;
    value = value * 10 + digit;
  }
  return value;
}

int32_t ReadDecimal32(std::string_view text) {
  int64_t value = ReadDecimal(text);
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Reads characters into `out` until the next one is LF (not taken), `max`
// are stored, or the input ends. Codes 0 to 8 are dropped and noted.
size_t ReadLineChars(File& input, char* out, size_t max, bool& dropped) {
  size_t stored = 0;
  while (stored < max) {
    int c = input.PeekChar();
    if (c < 0 || c == '\n') break;
    input.GetChar();
    if (c <= 8) {
      dropped = true;
      continue;
    }
    out[stored++] = static_cast<char>(c);
  }
  return stored;
}

// Copies `text` leaving out the codes 0 to 8, which are noted; returns the
// count copied.
// Whether a byte of text is below 9 (NUL to backspace), looked at eight
// bytes at a time: (x - 0x09..09) & ~x & 0x80..80 is not zero exactly when
// some byte of x is below 9.
bool HasControlToDrop(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  const char* at = text.data();
  size_t left = text.size();
  for (; left >= 8; at += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if (((word - kOnes * 9) & ~word & kHighBits) != 0) return true;
  }
  for (; left > 0; ++at, --left) {
    if (static_cast<unsigned char>(*at) <= 8) return true;
  }
  return false;
}

size_t CopyDroppingControls(std::string_view text, char* out, bool& dropped) {
  // Nearly every line has none: one look, then one copy.
  if (!HasControlToDrop(text)) {
    std::memcpy(out, text.data(), text.size());
    return text.size();
  }
  size_t stored = 0;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 8) {
      dropped = true;
    } else {
      out[stored++] = c;
    }
  }
  return stored;
}

// Takes the LF that ends a line; false at the end of the input.
bool TakeLineFeed(File& input) {
  if (input.PeekChar() != '\n') return false;
  input.GetChar();
  return true;
}

void CheckInput(FilterContext& context) {
  if (context.input.Error()) ReportStop(context, kMsgReadError, context.input.Path().c_str());
}

// Length of the chain of reply prefixes at the start of `subject` (the
// match of the reply-prefix expression), or 0 when there is none.
size_t ReplyPrefixLength(FilterContext& context, std::string_view subject) {
  SearchPattern& expression = ReplyPrefixExpression(context);
  if (!SearchText(context, expression, subject) || expression.match_start[0] != 0) return 0;
  return static_cast<size_t>(expression.match_end[0]);
}

// Drops the reply prefixes behind "BET:" and one more character. Returns
// the new line length.
size_t RemoveReplyPrefixes(FilterContext& context, char* line, size_t length) {
  constexpr size_t kValueOffset = 5;
  if (length <= kValueOffset) return length;
  size_t cut =
      ReplyPrefixLength(context, std::string_view(line + kValueOffset, length - kValueOffset));
  if (cut == 0) return length;
  std::memmove(line + kValueOffset, line + kValueOffset + cut, length - kValueOffset - cut);
  return length - cut;
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// The per-key actions of the header pass. Only FILE and
// U-Content-Disposition take the lower-cased value; the others do not
// depend on the case of A-Z, Ä, Ö and Ü.
void ApplyKey(FilterContext& context, CurrentMessage& m, int key, std::string_view lower,
              std::string_view written, char after_colon) {
  switch (key) {
    case kKeyMid:
      m.mid.assign(Cut(written, kFieldLength));
      m.full_mid.assign(Cut(written, kFullMidLength));
      while (!m.full_mid.empty() && IsAsciiSpace(m.full_mid.back())) m.full_mid.pop_back();
      m.required.mid = true;
      context.current_message_id = m.mid;
      break;
    case kKeyLen:
      // A LEN that is no plain length counts as missing: the message
      // cannot be framed.
      m.len = ReadLength(written);
      m.required.len = m.len >= 0;
      if (m.len < 0) m.len = 0;
      break;
    case kKeyEda:
      m.eda.assign(Cut(written, kFieldLength));
      m.required.eda = true;
      break;
    case kKeyAbs:
      m.abs.assign(Cut(written, kFieldLength));
      m.required.abs = true;
      break;
    case kKeyBet:
      m.bet.assign(Cut(written, kFieldLength));
      m.required.bet = true;
      break;
    case kKeyEmp: {
      m.required.emp = true;
      m.personal = written.find('@') != std::string_view::npos;
      if (!m.personal) {
        ++m.group_count;
        ++m.group_and_copy_count;
      }
      if (m.recipients.Add(written, RF_FROM_HEADER) == nullptr && !m.recipient_warning_given) {
        m.recipient_warning_given = true;
        ReportWarning(context, kMsgTooManyRecipients);
      }
      break;
    }
    case kKeyRot:
      m.required.rot = true;
      if (!context.origin_system && !SkipWhiteSpace(written).empty()) {
        context.origin_system.emplace(written.substr(0, written.find('!')));
      }
      break;
    case kKeyBez:
      m.last_reference.assign(Cut(written, kReferenceLength));
      m.has_reference = true;
      break;
    case kKeyAntwortAn:
      m.has_antwort_an = true;
      m.antwort_an.assign(Cut(written, kFieldLength));
      break;
    case kKeyXQpFto:
      m.x_qp_fto.assign(Cut(written, kFieldLength));
      break;
    case kKeyTyp:
      if (!EqualsIgnoringAsciiCase(written, "transparent")) m.binary = true;
      break;
    case kKeyFile:
      m.has_file = true;
      m.file.assign(Cut(lower, kFieldLength));
      break;
    case kKeyDiskussionIn:
      m.diskussion_in_seen = true;
      break;
    case kKeyKop:
      if (written.find('@') == std::string_view::npos) ++m.group_and_copy_count;
      break;
    case kKeyXQpNtp:
      m.net_type = ReadDecimal32(written);
      break;
    case kKeyXQpF:
      m.attribute_value = after_colon == '\t' ? 0 : static_cast<uint16_t>(ReadDecimal32(written));
      break;
    case kKeyUContentDisposition:
      m.u_content_disposition.assign(Cut(lower, kFieldLength));
      break;
    case kKeyKom:
      m.kom = ReadDecimal32(written);
      break;
    default:
      break;
  }
}

}  // namespace

HeaderLine ReadHeaderLine(FilterContext& context, CurrentMessage& message) {
  LineBuffers& buffers = context.line_buffers;
  buffers.extension.reset();
  buffers.extension_size = 0;
  buffers.copy_extension.reset();
  File& input = context.input;
  bool dropped = false;
  char* line = buffers.line.get();
  // Most lines come whole out of the read buffer, with their LF.
  std::string_view span = input.ReadSpan(kLineBufferSize - 1, '\n', true);
  bool line_feed_taken = !span.empty() && span.back() == '\n';
  if (line_feed_taken) span.remove_suffix(1);
  HeaderLine result;
  if (line_feed_taken && !HasControlToDrop(span)) {
    // Nothing to change: the line is handed on where it lies.
    result.data = span.data();
    result.size = span.size();
    result.has_line_feed = true;
    CheckInput(context);
    return result;
  }
  size_t length = CopyDroppingControls(span, line, dropped);
  if (!line_feed_taken && span.size() == kLineBufferSize - 1) {
    // Dropped characters left room: fill it up to the line's end.
    length += ReadLineChars(input, line + length, kLineBufferSize - 1 - length, dropped);
  }

  int next = line_feed_taken ? '\n' : input.PeekChar();
  if (next == '\n' || next < 0) {
    // The line ends here. A line may end in a bare LF: it is kept as it
    // stands rather than taken for an overlong one.
    result.has_line_feed = line_feed_taken || TakeLineFeed(input);
    result.at_end = length == 0 && !result.has_line_feed;
    result.data = line;
    result.size = length;
  } else {
    // Longer than LineBuffer: grow an extension block in 1024-byte steps.
    size_t step_size = kLineBufferSize;
    BlockPointer block;
    bool failed = false;
    for (;;) {
      size_t block_size = step_size + kExtensionStep;
      BlockPointer grown;
      if (block_size <= kMaxBlockSize) grown = TryAllocate(block_size);
      if (!grown) {
        failed = true;
        break;
      }
      std::memcpy(grown.get(), block ? block.get() : line, length);
      block = std::move(grown);
      length += ReadLineChars(input, block.get() + length, kExtensionStep, dropped);
      next = input.PeekChar();
      if (next == '\n' || next < 0) break;
      step_size += kExtensionStep;
    }
    if (failed) {
      ReportWarning(context, kMsgHeaderLineCut);
      block.reset();
      while ((next = input.GetChar()) >= 0 && next != '\n') {
      }
      result.has_line_feed = next == '\n';
      line[kLineBufferSize - 2] = '\r';
      result.data = line;
      result.size = kLineBufferSize - 1;
    } else {
      result.has_line_feed = TakeLineFeed(input);
      buffers.extension = std::move(block);
      buffers.extension_size = length;
      result.data = buffers.extension.get();
      result.size = length;
    }
  }
  CheckInput(context);
  if (dropped && !message.control_warning_given) {
    message.control_warning_given = true;
    ReportWarning(context, kMsgControlCharactersRemoved);
  }
  return result;
}

void ResetCurrentMessage(FilterContext& context, CurrentMessage& m) {
  m.message_start = m.output_start = 0;
  m.header_bytes = 0;
  m.header_line_count = 0;
  m.required = RequiredHeaders{};
  m.mid.clear();
  m.full_mid.clear();
  m.eda.clear();
  m.abs.clear();
  m.bet.clear();
  m.file.clear();
  m.has_file = false;
  m.x_qp_fto.clear();
  m.antwort_an.clear();
  m.has_antwort_an = false;
  m.u_content_disposition.clear();
  m.diskussion_in_seen = false;
  m.personal = false;
  m.automatic_mail_line.clear();
  m.binary = false;
  m.len = 0;
  m.kom = -1;
  m.net_type = 2;
  m.attribute_value = 0;
  m.last_reference.clear();
  m.has_reference = false;
  m.group_count = m.group_and_copy_count = 0;
  m.recipients.RemoveAll();
  m.key_counters.assign(static_cast<size_t>(context.key_table.Count()), 0);
  m.recipient_warning_given = false;
  m.control_warning_given = false;
  m.buffer_ended = false;
  m.m_header.RemoveAll();
  context.current_message_id.clear();
}

RequiredHeaders ReadHeader(FilterContext& context, CurrentMessage& m, HeaderValueSink feed) {
  LineBuffers& buffers = context.line_buffers;
  for (bool first = true;; first = false) {
    HeaderLine line = ReadHeaderLine(context, m);
    if (first && line.at_end) {
      m.buffer_ended = true;
      return m.required;
    }
    m.header_bytes += static_cast<int64_t>(line.size) + 1;

    if (context.settings.delre && StartsWithIgnoringAsciiCase(line.Text(), "BET:")) {
      // The prefixes go from a copy of the line's own (an overlong line
      // is in its extension block already).
      char* own = buffers.extension ? buffers.extension.get() : buffers.line.get();
      if (line.data != own) std::memcpy(own, line.data, line.size);
      line.size = RemoveReplyPrefixes(context, own, line.size);
      line.data = own;
    }

    // The copy holds exactly what the input held (less dropped control
    // characters): no LF is added where the input ended without one.
    if (!context.output.Write(line.data, line.size) ||
        (line.has_line_feed && !context.output.PutChar('\n'))) {
      ReportStop(context, kMsgWriteError, context.output.Path().c_str());
    }

    if (line.size == 0 || (line.size == 1 && line.data[0] == '\r')) return m.required;
    size_t length = line.size;
    if (line.data[length - 1] == '\r') --length;

    // The line keeps the case as written; the copy is lower-cased where it
    // is looked at: the key always, the rest only for a known key or a
    // line that may mark automatic mail. Both have the same length, so a
    // value lies at the same offset in each.
    char* copy = buffers.copy.get();
    if (length > kLineBufferSize - 1) {
      buffers.copy_extension = TryAllocate(length);
      if (buffers.copy_extension) {
        copy = buffers.copy_extension.get();
      } else {
        length = kLineBufferSize - 1;
      }
    }
    std::string_view lower(copy, length);
    std::string_view written(line.data, length);

    int key = -1;
    size_t colon = written.find(':');
    if (colon == std::string_view::npos) {
      ReportWarning(context, kMsgBadHeaderLine);
    } else {
      // The copy holds the line lower-cased up to `lowered`.
      size_t lowered = 0;
      auto lower_to = [&](size_t end) {
        if (lowered < end) Cp437LowerCopy(line.data + lowered, copy + lowered, end - lowered);
        lowered = std::max(lowered, end);
      };
      // Only a "U-" line may mark automatic mail.
      if (m.automatic_mail_line.empty() && colon >= 2 &&
          (written[0] == 'u' || written[0] == 'U') && written[1] == '-') {
        lower_to(length);
        if (MarksAutomaticMail(lower)) m.automatic_mail_line.assign(Cut(written, kFieldLength));
      }
      // The key is looked up lower-cased. The lookup ignores the case of
      // A-Z itself, so only a key with a byte above 127 (where Ä, Ö and Ü
      // become ä, ö and ü, which no name in capitals matches) needs the
      // lower-cased form.
      std::string_view name = written.substr(0, colon);
      if (std::any_of(name.begin(), name.end(), IsBeyondAscii)) {
        lower_to(colon);
        name = lower.substr(0, colon);
      }
      key = context.key_table.Lookup(name);
      if (key >= 0) {
        // The value is lower-cased when it is handed on and for the two
        // keys whose action keeps it so.
        const std::vector<uint8_t>& taken = context.keys_taken;
        const auto number = static_cast<size_t>(key);
        const bool handed_on = feed != nullptr && (taken.empty() || (number < taken.size() && taken[number] != 0));
        if (handed_on || key == kKeyFile || key == kKeyUContentDisposition) lower_to(length);
        size_t value_start = colon + 1;
        while (value_start < length && IsAsciiSpace(written[value_start])) ++value_start;
        std::string_view lower_value = lowered >= length ? lower.substr(value_start) : std::string_view();
        std::string_view written_value = written.substr(value_start);
        char after_colon = colon + 1 < length ? written[colon + 1] : '\0';
        ApplyKey(context, m, key, lower_value, written_value, after_colon);
        if (static_cast<size_t>(key) >= m.key_counters.size()) {
          m.key_counters.resize(static_cast<size_t>(key) + 1, 0);
        }
        auto& counter = m.key_counters[static_cast<size_t>(key)];
        if (counter < std::numeric_limits<uint16_t>::max()) ++counter;
        if (handed_on) feed(context, key, lower_value, written_value);
      }
    }

    if (m.header_line_count >= kMaxHeaderLines ||
        !m.m_header.SetAt(m.header_line_count, key)) {
      ReportStop(context, kMsgInternalErrorText, "m_header.SetAt");
    }
    ++m.header_line_count;
  }
}

RecipientEntry* FindRecipient(RecipientList& recipients, std::string_view address) {
  address = SkipWhiteSpace(address);
  for (int i = 0; i < recipients.GetSize(); ++i) {
    RecipientEntry* entry = recipients.GetAt(i);
    if (EqualsIgnoringAsciiCase(entry->address, address)) return entry;
  }
  return nullptr;
}
