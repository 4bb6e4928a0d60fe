// The one byte copy between two files.
#include "run/byte_copy.h"

#include <algorithm>
#include <string>

#include "platform/file.h"
#include "run/filter_context.h"
#include "run/messages.h"

namespace {

// Between two looks at a stop request.
constexpr int64_t kPiece = 16 << 20;
// Dropped bytes are read in pieces of this size.
constexpr size_t kDropPiece = 64 * 1024;

std::string NameOf(const File& file, std::string_view name) {
  return name.empty() ? file.Path() : std::string(name);
}

// Reads and drops up to `count` bytes; returns how many there were.
int64_t Drop(File& source, int64_t count) {
  char piece[kDropPiece];
  int64_t done = 0;
  while (done < count) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(count - done, kDropPiece));
    const size_t got = source.Read(piece, want);
    done += static_cast<int64_t>(got);
    if (got < want) break;
  }
  return done;
}

}  // namespace

int64_t CopyFileBytes(FilterContext& context, File& source, File* destination, int64_t count,
                      const CopyPolicy& policy) {
  int64_t done = 0;
  while (done < count) {
    const int64_t want = std::min(count - done, kPiece);
    const int64_t got = destination != nullptr ? destination->CopyFrom(source, want) : Drop(source, want);
    done += got;
    if (source.Error()) ReportStop(context, kMsgReadError, NameOf(source, policy.source_name).c_str());
    if (destination != nullptr && destination->Error()) {
      if (!policy.write_error_stops) return done;
      ReportStop(context, kMsgWriteError, NameOf(*destination, policy.destination_name).c_str());
    }
    if (context.abort_requested) ReportStop(context, kMsgUserAbort);
    if (got < want) {
      if (policy.short_source_is_error && count != kCopyToEnd) {
        ReportStop(context, kMsgReadError, NameOf(source, policy.source_name).c_str());
      }
      break;
    }
  }
  return done;
}
