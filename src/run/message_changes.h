// What the actions of the current message ask of its rewrite: the pending
// header values (one slot per key), the extra header lines, the text in
// front of the body, a replacement body and the other collected changes.
// Plain records; the actions fill them, the rewrite (message/rewrite.h)
// carries them out, and the FilterContext holds one of each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/arrays.h"

// One slot per key number: what the rewrite does with the key's lines.
class PendingHeaderValues {
 public:
  enum class State : uint8_t {
    kEmpty,    // no change
    kValue,    // replace the key's lines by one line with the value; an
               // empty value drops every line of the key
    kWritten,  // the replacement line is out; further lines are dropped
  };

  // Sizes the slots to the key count; all slots empty.
  void Resize(int key_count);
  int Size() const { return static_cast<int>(slots_.size()); }
  State StateOf(int key) const;
  const std::string& ValueOf(int key) const;
  // A value is pending (possibly an empty one, which removes the key).
  bool HasValue(int key) const { return StateOf(key) == State::kValue; }
  // Any change at all for the key.
  bool Pending(int key) const { return StateOf(key) != State::kEmpty; }
  void Set(int key, std::string_view value);
  void MarkWritten(int key);
  void Clear();

 private:
  struct Slot {
    State state = State::kEmpty;
    std::string value;
  };
  std::vector<Slot> slots_;
};

// Extra header lines in the order the header edits added them.
struct HeaderAdditions {
  IntArray keys;
  StrArray values;

  void Add(int key, std::string_view value) {
    keys.Add(key);
    values.Add(value);
  }
  void RemoveAll() {
    keys.RemoveAll();
    values.RemoveAll();
  }
};

// The text the actions put in front of the body (TEXT and GRUND blocks,
// the note on a kept message). It is small, so it is held in memory.
using BodyInsert = std::string;

// A reimported file that replaces the body.
struct ReplacementBody {
  std::string path;
  int64_t length = 0;
};

// A header line the rewrite changed, both without the line end: an empty
// old line is a line it added, an empty new line one it dropped.
struct HeaderLineChange {
  std::string old_line;
  std::string new_line;
};

// What the action phase collected for the current message; reset at the
// start of every action phase.
struct MessageChanges {
  HeaderAdditions additions;
  BodyInsert insert;
  bool recipients_changed = false;
  bool keep = false;                      // write even when every recipient is removed
  bool deleted_by_normal_action = false;  // LOESCHEN or VERSCHIEBEN without LOWPRIO removed some
  bool phys_done = false;
  bool archive_done = false;
  uint16_t attribute_bits = 0;
  std::string marking;
  StrArray new_discussion_values;
  std::optional<std::string> new_reply_to;
  std::optional<ReplacementBody> replacement_body;
  std::optional<std::string> discussion_target;
  StrArray files_to_delete;
  StrArray referenced_boards;  // boards that already got a reference message
  // Engaged (by a listed Probelauf): the rewrite notes here every header
  // line it changes, adds or drops, except the recipient lines and LEN.
  std::optional<std::vector<HeaderLineChange>> header_lines;

  // Everything back to the state of a message on which nothing acted.
  void Reset();
};
