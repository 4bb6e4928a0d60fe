// The one byte copy between two files, with its policy for the source's
// end and for failures spelled out by the caller.
//
// Every copy of bytes the program does not look at (bodies, the buffer's
// tail, a message taken over whole, a work file into a report, a file
// into a message) goes through CopyFileBytes: the bytes move from the
// source's buffer straight into the destination's, and long runs go by
// copy_file_range inside the kernel (File::CopyFrom).
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

class File;
struct FilterContext;

// As `count`: everything up to the source's end.
inline constexpr int64_t kCopyToEnd = std::numeric_limits<int64_t>::max();

struct CopyPolicy {
  // The source ending before `count` bytes is a read error (the caller
  // has announced the length) instead of the end of the copy.
  bool short_source_is_error = false;
  // A failed write stops the run; otherwise the copy ends there and the
  // caller looks at destination.Error() where it matters.
  bool write_error_stops = true;
  // The names the errors give; the file's own path when empty.
  std::string_view source_name;
  std::string_view destination_name;
};

// Copies up to `count` bytes from source's position to destination's
// (null: the bytes are read and dropped). A read error stops the run
// (message 4), a failed write as the policy says (message 5), and so does
// a Ctrl-C between two pieces (message 100). Returns the bytes copied.
int64_t CopyFileBytes(FilterContext& context, File& source, File* destination, int64_t count,
                      const CopyPolicy& policy = {});
