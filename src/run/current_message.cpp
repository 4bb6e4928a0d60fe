// The records of the message being processed: the line buffers and the
// recipient list's storage.
#include "run/current_message.h"

LineBuffers::LineBuffers()
    : line(std::make_unique<char[]>(kLineBufferSize)), copy(std::make_unique<char[]>(kLineBufferSize)) {}

void RecipientList::RemoveAll() {
  for (int i = 0; i < entries_.GetSize(); ++i) delete static_cast<RecipientEntry*>(entries_.GetAt(i));
  entries_.RemoveAll();
}
