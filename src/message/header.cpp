// The header pass: reading header lines, the per-key actions and the
// recipient list.
#include "message/header.h"

LineBuffers::LineBuffers()
    : line(std::make_unique<char[]>(kLineBufferSize)), copy(std::make_unique<char[]>(kLineBufferSize)) {}

RecipientEntry* RecipientList::Add(std::string_view address, uint8_t flags) {
  if (IsFull()) return nullptr;
  auto entry = std::make_unique<RecipientEntry>();
  entry->flags = flags;
  entry->address.assign(address);
  RecipientEntry* raw = entry.release();
  entries_.Add(raw);
  return raw;
}

void RecipientList::RemoveAll() {
  for (int i = 0; i < entries_.GetSize(); ++i) delete static_cast<RecipientEntry*>(entries_.GetAt(i));
  entries_.RemoveAll();
}

