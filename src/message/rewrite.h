// The rewrite of a message that some pattern acted on.
//
// The first pass has left an unchanged copy in the output. When a pattern
// acts, the output goes back to the message's output start and WriteMessage
// writes the message again: recipient lines regenerated from the
// RecipientList, header lines replaced, dropped or added as the header edits
// asked, LEN fixed, and the body preceded by the BodyInsert (or replaced by
// a reimported file). What the actions ask of it is collected in the
// records of run/message_changes.h (context members `pending_values` and
// `changes`).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "run/message_changes.h"
#include "util/arrays.h"

struct CurrentMessage;
struct FilterContext;

// Writes `message` rewritten at the output's current position (the caller
// has moved it to the message's output start): recipients from its
// RecipientList, the pending values of context.pending_values, the
// other changes of context.changes, the insert in front of the body (none:
// no insert). Leaves the input at the end of the message and every pending
// slot empty. A failed seek, read or write stops the run.
void WriteMessage(FilterContext& context, CurrentMessage& message, const BodyInsert* insert,
                  bool recipients_changed, StrArray& new_discussion_values,
                  const std::optional<std::string>& new_reply_to);

// The ABS value with the message's marking (MessageChanges::marking) in its
// name part, in a field of QP's mark width; the rewrite writes it right
// after "ABS:".
std::string MarkedSender(const std::string& marking, size_t width, std::string_view abs_value);
