// The rewrite of an acted-on message.
#include "message/rewrite.h"

#include <algorithm>
#include <cctype>

#include "run/filter_context.h"
#include "run/byte_copy.h"
#include "run/messages.h"
#include "run/key_table.h"
#include "message/header.h"
#include "util/cp437.h"

namespace {

constexpr size_t kPieceSize = 8192;

void Put(FilterContext& context, std::string_view text) {
  if (!context.output.Write(text)) ReportStop(context, kMsgWriteError, context.output.Path().c_str());
}

std::string LineOf(std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + value.size() + 4);
  line.append(key).append(": ").append(OneLine(value));
  return line;
}

// Notes a changed header line where the caller asked for it.
void Note(MessageChanges& changes, std::string_view old_line, std::string_view new_line) {
  std::optional<std::vector<HeaderLineChange>>& lines = changes.header_lines;
  if (lines && old_line != new_line) lines->push_back({std::string(old_line), std::string(new_line)});
}

// Writes a header line (line without its end) and notes it as added.
void PutNewLine(FilterContext& context, const std::string& line) {
  Put(context, line + "\r\n");
  Note(context.changes, {}, line);
}

void PutLine(FilterContext& context, std::string_view key, std::string_view value) {
  Put(context, LineOf(key, value) + "\r\n");
}


// The value of a header line: the text after the colon, leading white space
// skipped.
std::string_view ValueOf(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return value;
}

// The text after the first colon, as it stands.
std::string_view AfterColon(std::string_view line) {
  size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
}

void PutDiscussionLine(FilterContext& context, std::string_view value) {
  PutNewLine(context, LineOf("DISKUSSION-IN", value));
}

// The DISKUSSION-IN lines of the rewrite: the new values, else (for a
// board message whose recipients changed) the discussion target or the
// header's own boards.
void WriteDiscussionLines(FilterContext& context, CurrentMessage& message, bool recipients_changed,
                          StrArray& new_values) {
  if (message.diskussion_in_seen) return;
  int count = new_values.GetSize();
  for (int i = 0; i < count; ++i) {
    std::string_view value = new_values.GetAt(i);
    if (!value.empty()) PutDiscussionLine(context, value);
  }
  if (message.personal || !recipients_changed || count > 0 ||
      context.pending_values.Pending(kKeyDiskussionIn)) {
    return;
  }
  if (context.settings.followup) {
    if (context.changes.discussion_target) PutDiscussionLine(context, *context.changes.discussion_target);
    return;
  }
  RecipientList& recipients = message.recipients;
  int recipient_count = recipients.GetSize();
  for (int i = 0; i < recipient_count; ++i) {
    RecipientEntry& entry = *recipients.GetAt(i);
    if (entry.flags & RF_FROM_HEADER) PutDiscussionLine(context, entry.address);
  }
}

// Writes the stored replacement body to the output and moves the input to
// `message_end`, after the LEN line announced the stored length. A file
// that cannot be opened draws warning 3 and nothing is copied; a failed
// positioning stops the run with message 10.
void CopyReplacementBody(FilterContext& context, int64_t message_end) {
  const ReplacementBody& body = *context.changes.replacement_body;
  File& output = context.output;
  int64_t start = output.Tell();
  File file;
  if (!file.Open(body.path, File::Mode::kRead)) {
    ReportWarning(context, kMsgCannotOpen, body.path.c_str());
  } else {
    CopyFileBytes(context, file, &context.output, body.length);
  }
  // LEN has announced the stored length: a file that vanished or shrank
  // since is made up with blanks, so that the next message still starts
  // where the buffer says.
  int64_t missing = body.length - (output.Tell() - start);
  const std::string blanks(kPieceSize, ' ');
  while (missing > 0) {
    size_t piece = static_cast<size_t>(std::min<int64_t>(missing, kPieceSize));
    Put(context, std::string_view(blanks).substr(0, piece));
    missing -= static_cast<int64_t>(piece);
  }
  if (output.Error()) ReportStop(context, kMsgWriteError, output.Path().c_str());
  if (!context.input.Seek(message_end)) ReportStop(context, kMsgSeekError);
}

}  // namespace

std::string MarkedSender(const std::string& marking, size_t width, std::string_view abs_value) {
  size_t mark_length = std::min(marking.size(), width);
  std::string field(width, ' ');
  field.replace(width - mark_length, mark_length, marking.substr(0, mark_length));

  auto skip_space = [](std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    return text;
  };
  size_t open = abs_value.find('(');
  std::string_view name;
  if (open == std::string_view::npos) {
    name = skip_space(abs_value);
  } else {
    name = skip_space(abs_value.substr(open + 1));
    size_t close = name.rfind(')');
    if (close != std::string_view::npos) name = name.substr(0, close);
  }
  size_t room = width - mark_length;
  if (name.size() < room) {
    field.replace(0, name.size(), name);
  } else {
    field.replace(0, room, name.substr(0, room));
    size_t extra = width < 40 ? 40 - width : 0;
    field.append(name.substr(room, extra));
  }

  std::string result;
  if (open == std::string_view::npos) {
    result.assign(abs_value);
    result += " (";
  } else {
    result.assign(abs_value.substr(0, open + 1));
  }
  result += field;
  result += ')';
  return result;
}

namespace {

// The recipients as the actions left them: EMP for those kept, KOP for the
// removed ones (unless nokop or a pending empty KOP says no copy lines).
void WriteRecipientLines(FilterContext& context, RecipientList& recipients) {
  const PendingHeaderValues& pending = context.pending_values;
  int recipient_count = recipients.GetSize();
  for (int i = 0; i < recipient_count; ++i) {
    RecipientEntry& entry = *recipients.GetAt(i);
    if (!(entry.flags & RF_REMOVED)) PutLine(context, "EMP", entry.address);
  }
  bool kop_removed = pending.HasValue(kKeyKop) && pending.ValueOf(kKeyKop).empty();
  if (!context.settings.nokop && !kop_removed) {
    for (int i = 0; i < recipient_count; ++i) {
      RecipientEntry& entry = *recipients.GetAt(i);
      if (entry.flags & RF_REMOVED) PutLine(context, "KOP", entry.address);
    }
  }
}

// What the pass over the old header lines found for the lines that follow.
struct HeaderRewrite {
  bool had_reply_to = false;
  std::string old_flags_line;  // an X-QP_F line the attributes replace
};

// Reads the old header lines again and writes each as it stands or as the
// actions changed it; LEN states new_length.
HeaderRewrite RewriteHeaderLines(FilterContext& context, CurrentMessage& message, int64_t new_length) {
  MessageChanges& changes = context.changes;
  PendingHeaderValues& pending = context.pending_values;
  const KeyTable& keys = context.key_table;
  const bool nokop = context.settings.nokop;
  HeaderRewrite result;
  int lines_read = 0;
  for (;;) {
    HeaderLine read = ReadHeaderLine(context, message);
    if (context.input.Error()) ReportStop(context, kMsgReadError, context.input.Path().c_str());
    std::string_view line = read.Text();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    // A line beyond what the first pass counted (the input changed under
    // us) has no key of its own and is kept as it stands.
    int key = lines_read < message.header_line_count ? message.m_header.GetAt(lines_read) : -1;
    ++lines_read;
    if (key == kKeyAntwortAn) result.had_reply_to = true;
    // What takes the line's place (empty: nothing): the line itself or one
    // built here.
    std::string built;
    std::string_view written;
    bool noted = true;  // recipients and LEN are not header edits
    // LEN always states the new body: a header edit of LEN (a new value or
    // a removal) would leave a message whose body no reader can find.
    if (key >= 0 && key != kKeyLen && pending.Pending(key)) {
      if (pending.StateOf(key) != PendingHeaderValues::State::kWritten && !pending.ValueOf(key).empty()) {
        written = built = LineOf(keys.Name(key), pending.ValueOf(key));
        pending.MarkWritten(key);
      }
    } else {
      switch (key) {
        case kKeyEmp:
          noted = false;
          if (FindRecipient(message.recipients, AfterColon(line)) == nullptr && !nokop) {
            built = "KOP:";
            built += AfterColon(line);
            written = built;
          }
          break;
        case kKeyKop:
          noted = false;
          if (FindRecipient(message.recipients, AfterColon(line)) == nullptr) written = line;
          break;
        case kKeyLen:
          noted = false;
          written = built = LineOf("LEN", std::to_string(new_length));
          break;
        case kKeyAbs:
          if (!changes.marking.empty()) {
            written = built = "ABS:" + MarkedSender(context.changes.marking, context.host.mark_width, ValueOf(line));
          } else {
            written = line;
          }
          break;
        case kKeyBet:
          written = built = LineOf("BET", message.bet);
          break;
        case kKeyXQpF:
          if (changes.attribute_bits != 0) {
            // Noted with the line that replaces it.
            noted = false;
            result.old_flags_line = line;
            break;
          }
          written = line;
          break;
        default:
          written = line;
          break;
      }
    }
    if (!written.empty()) {
      Put(context, written);
      Put(context, "\r\n");
    }
    if (noted) Note(context.changes, line, written);
  }
  if (lines_read < message.header_line_count) {
    ReportStop(context, kMsgInternalErrorText, "Unterschied zw. ReadHeader und m_header !");
  }
  return result;
}

// The X-QP_F line of the attributes the actions set, over the message's own.
void WriteAttributeLine(FilterContext& context, const CurrentMessage& message, const std::string& old_flags_line) {
  MessageChanges& changes = context.changes;
  PendingHeaderValues& pending = context.pending_values;
  uint16_t bits = changes.attribute_bits;
  uint16_t value = message.attribute_value;
  if (pending.Pending(kKeyXQpF)) {
    if (pending.StateOf(kKeyXQpF) == PendingHeaderValues::State::kWritten ||
        !pending.ValueOf(kKeyXQpF).empty()) {
      bits = 0;
    }
    value = 0;
  }
  value = static_cast<uint16_t>(value | bits);
  if ((value & 0x01) && (value & 0x02)) {
    ReportWarning(context, kMsgAttributeDeleteIgnored);
    value = static_cast<uint16_t>(value & ~0x02);
  }
  if (changes.keep) value = static_cast<uint16_t>(value & ~0x02);
  std::string written = value != 0 ? LineOf("X-QP_F", std::to_string(value)) : std::string();
  if (!written.empty()) Put(context, written + "\r\n");
  Note(context.changes, old_flags_line, written);
}

}  // namespace

void WriteMessage(FilterContext& context, CurrentMessage& message, const BodyInsert* insert,
                  bool recipients_changed, StrArray& new_discussion_values,
                  const std::optional<std::string>& new_reply_to) {
  MessageChanges& changes = context.changes;
  PendingHeaderValues& pending = context.pending_values;
  const KeyTable& keys = context.key_table;

  int64_t message_end = context.input.Tell();
  if (!context.input.Seek(message.message_start)) ReportStop(context, kMsgSeekError);

  WriteRecipientLines(context, message.recipients);

  int64_t body_length = changes.replacement_body ? changes.replacement_body->length : message.len;
  int64_t insert_length = insert != nullptr ? static_cast<int64_t>(insert->size()) : 0;
  const HeaderRewrite rewritten = RewriteHeaderLines(context, message, body_length + insert_length);

  WriteDiscussionLines(context, message, recipients_changed, new_discussion_values);
  if (new_reply_to && !rewritten.had_reply_to && !message.has_antwort_an && !pending.Pending(kKeyAntwortAn)) {
    PutNewLine(context, LineOf("ANTWORT-AN", *new_reply_to));
  }
  int addition_count = changes.additions.keys.GetSize();
  for (int i = 0; i < addition_count; ++i) {
    int key = changes.additions.keys.GetAt(i);
    PutNewLine(context, LineOf(keys.Name(key), changes.additions.values.GetAt(i)));
  }

  if (changes.attribute_bits != 0) WriteAttributeLine(context, message, rewritten.old_flags_line);

  int slot_count = pending.Size();
  for (int key = 0; key < slot_count; ++key) {
    if (key != kKeyLen && pending.HasValue(key) && !pending.ValueOf(key).empty() && key < keys.Count()) {
      PutNewLine(context, LineOf(keys.Name(key), pending.ValueOf(key)));
    }
  }
  pending.Clear();

  Put(context, "\r\n");

  if (insert_length > 0) Put(context, *insert);

  if (changes.replacement_body) {
    CopyReplacementBody(context, message_end);
  } else {
    CopyFileBytes(context, context.input, &context.output, message.len);
  }
}
