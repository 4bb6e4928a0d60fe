// The message being processed, as the header pass records it: its header
// values, its recipients, which required keys it has, and the line buffers
// its header lines are read through. Plain records; the header pass
// (message/header.h) fills them, the evaluation, the actions and the
// rewrite read them, and the FilterContext holds one of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/arrays.h"

// The longest text (without its terminator) that the fixed-size text fields
// of CurrentMessage keep; longer values are cut.
constexpr size_t kFieldLength = 79;
// The longest MID kept whole in CurrentMessage::full_mid.
constexpr size_t kFullMidLength = 250;
// The longest last reference (BEZ) kept.
constexpr size_t kReferenceLength = 120;
// Size of LineBuffer and CopyBuffer. A header line of up to
// kLineBufferSize - 1 characters fits; longer ones take an extension block.
constexpr size_t kLineBufferSize = 8192;
// Most entries a RecipientList holds.
constexpr int kMaxRecipients = 200;

// Flags of a RecipientEntry.
constexpr uint8_t RF_TARGET = 0x01;       // named or confirmed by a normal board action
constexpr uint8_t RF_REMOVED = 0x02;      // no longer a recipient: written back as KOP
constexpr uint8_t RF_LOWPRIO = 0x04;      // named or kept by a LOWPRIO board action
constexpr uint8_t RF_DELETED = 0x08;      // removed by a LOESCHEN board pattern
constexpr uint8_t RF_FROM_HEADER = 0x10;  // came from an EMP line of the message

struct RecipientEntry {
  uint8_t flags = 0;
  std::string address;  // a board (leading slash) or a mail address with "@"
};

// The recipients of the current message: entries from its EMP lines in
// header order, then those the board actions add. The list owns its
// entries; pointers returned stay valid until RemoveAll. Emptied entries
// are kept for the next message, so that a list refilled for every message
// allocates only when it outgrows its past.
class RecipientList {
 public:
  RecipientList() = default;
  RecipientList(const RecipientList&) = delete;
  RecipientList& operator=(const RecipientList&) = delete;

  int GetSize() const { return size_; }
  bool IsFull() const { return GetSize() >= kMaxRecipients; }
  // The entry at index, or nullptr past the end.
  RecipientEntry* GetAt(int index) {
    return index >= 0 && index < size_ ? entries_[static_cast<size_t>(index)].get() : nullptr;
  }
  // Appends an entry with a copy of address; nullptr (nothing added) when
  // the list already holds kMaxRecipients entries.
  RecipientEntry* Add(std::string_view address, uint8_t flags) {
    return IsFull() ? nullptr : Append(address, flags);
  }
  // Appends an entry whatever the list holds: the limit applies only to the
  // recipients read from the header, not to the boards actions add.
  RecipientEntry* Append(std::string_view address, uint8_t flags);
  // Empties the list.
  void RemoveAll() { size_ = 0; }

 private:
  // The first size_ are the list; the others wait to be reused.
  std::vector<std::unique_ptr<RecipientEntry>> entries_;
  int size_ = 0;
};

// Which of the seven keys every processable message carries occurred.
struct RequiredHeaders {
  bool emp = false;
  bool abs = false;
  bool bet = false;
  bool eda = false;
  bool rot = false;
  bool mid = false;
  bool len = false;

  bool All() const { return emp && abs && bet && eda && rot && mid && len; }
};

// The message being processed. Everything is reset when a message starts
// (ResetCurrentMessage); positions and sizes are 64-bit so that buffers
// beyond 2 GB work.
struct CurrentMessage {
  int64_t message_start = 0;  // input position of the first header line
  int64_t output_start = 0;   // output position where the message's copy begins
  // Sum over the header lines read, the ending empty line included, of
  // (length with CR) + 1.
  int64_t header_bytes = 0;
  int header_line_count = 0;  // elements of m_header
  RequiredHeaders required;
  // The header index: one key number per header line in input order, -1
  // for a line whose key the table does not know. The rewrite takes the key
  // of its line i from element i.
  IntArray m_header;

  std::string mid;  // case as written; also the ID that warnings print
  // The MID as written without trailing blanks, up to kFullMidLength
  // characters: the key of the duplicate cache.
  std::string full_mid;
  std::string eda;
  std::string abs;
  std::string bet;
  std::string file;  // lower case
  bool has_file = false;
  std::string x_qp_fto;
  std::string antwort_an;
  bool has_antwort_an = false;
  std::string u_content_disposition;  // lower case
  bool diskussion_in_seen = false;
  bool personal = false;  // the last EMP value contains "@"
  // The first header line that marks list, bulk or machine-made mail
  // (MarksAutomaticMail), as written and cut; empty when there is none.
  std::string automatic_mail_line;
  bool binary = false;    // TYP other than "transparent"
  int64_t len = 0;
  int32_t kom = -1;       // -1 when absent
  int net_type = 2;       // X-QP-NTP, 2 when absent
  uint16_t attribute_value = 0;  // X-QP_F, 0 when absent
  std::string last_reference;    // last BEZ value, at most kReferenceLength
  bool has_reference = false;    // a BEZ line occurred
  int group_count = 0;            // EMP lines without "@"
  int group_and_copy_count = 0;   // EMP and KOP lines without "@"
  RecipientList recipients;
  // Per key number: how often the key occurred in this message (header
  // lines of known keys; the message loop adds body and derived counts).
  std::vector<uint16_t> key_counters;

  // Message 105 was given for this message.
  bool recipient_warning_given = false;
  // Message 107 was given for this message (also while its header is read
  // a second time).
  bool control_warning_given = false;
  // The input was exhausted before the first header line: the buffer has
  // ended and there is no message.
  bool buffer_ended = false;
};

// An extension block: the one allocation that may fail without stopping
// the run.
using BlockPointer = std::unique_ptr<char[]>;

// LineBuffer and CopyBuffer, reused for every header line, and the
// extension block of an overlong line (valid until the next line is read).
struct LineBuffers {
  LineBuffers();
  std::unique_ptr<char[]> line;  // kLineBufferSize bytes
  std::unique_ptr<char[]> copy;  // kLineBufferSize bytes
  BlockPointer extension;
  size_t extension_size = 0;
  // CopyBuffer's counterpart for an overlong line.
  BlockPointer copy_extension;
};
