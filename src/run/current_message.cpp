// The records of the message being processed: the line buffers and the
// recipient list's storage.
#include "run/current_message.h"

LineBuffers::LineBuffers()
    : line(std::make_unique<char[]>(kLineBufferSize)), copy(std::make_unique<char[]>(kLineBufferSize)) {}

RecipientEntry* RecipientList::Append(std::string_view address, uint8_t flags) {
  if (static_cast<size_t>(size_) == entries_.size()) entries_.push_back(std::make_unique<RecipientEntry>());
  RecipientEntry* entry = entries_[static_cast<size_t>(size_++)].get();
  entry->flags = flags;
  entry->address.assign(address);
  return entry;
}
