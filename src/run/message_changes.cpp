// The change lists of the current message: the pending header values and
// the reset between action phases.
#include "run/message_changes.h"

#include <algorithm>

// Keeps what the actions want done to the current message until the rewrite carries it out. Header
// values sit in slots by key number, going from empty to value to written; a number outside the
// slots reads as no change. MessageChanges::Reset does not touch these slots, so they need their
// own Clear.
void PendingHeaderValues::Resize(int key_count) {
  slots_.assign(static_cast<size_t>(std::max(key_count, 0)), Slot{});
}

PendingHeaderValues::State PendingHeaderValues::StateOf(int key) const {
  if (key < 0 || key >= Size()) return State::kEmpty;
  return slots_[static_cast<size_t>(key)].state;
}

const std::string& PendingHeaderValues::ValueOf(int key) const {
  static const std::string empty;
  if (key < 0 || key >= Size()) return empty;
  return slots_[static_cast<size_t>(key)].value;
}

void PendingHeaderValues::Set(int key, std::string_view value) {
  if (key < 0) return;
  // Grows on demand: key 50 on 45 slots makes 51, the new ones empty. This can move the strings,
  // so a reference from ValueOf may not outlast it.
  if (key >= Size()) slots_.resize(static_cast<size_t>(key) + 1);
  Slot& slot = slots_[static_cast<size_t>(key)];
  slot.state = State::kValue;
  slot.value.assign(value);
}

void PendingHeaderValues::MarkWritten(int key) {
  if (key < 0 || key >= Size()) return;
  slots_[static_cast<size_t>(key)].state = State::kWritten;
}

void PendingHeaderValues::Clear() {
  for (Slot& slot : slots_) {
    slot.state = State::kEmpty;
    slot.value.clear();
  }
}

void MessageChanges::Reset() {
  additions.RemoveAll();
  insert.clear();
  recipients_changed = false;
  keep = false;
  deleted_by_normal_action = false;
  phys_done = false;
  archive_done = false;
  attribute_bits = 0;
  marking.clear();
  new_discussion_values.RemoveAll();
  new_reply_to.reset();
  replacement_body.reset();
  discussion_target.reset();
  files_to_delete.RemoveAll();
  referenced_boards.RemoveAll();
  header_lines.reset();
}
