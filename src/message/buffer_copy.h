// The final step of a run: the finished output takes the place of the
// buffer (or of the keep file).
//
// The destination is never half-written: it is either still the old file
// or already the complete new one. The new content is made durable first
// and then renamed over the destination in one step. When the output lies
// on another file system than the destination, it is first copied next to
// the destination as SWKMOVE.TMP, after a check of the free space there.
#pragma once

#include <string_view>

struct FilterContext;

// Moves `source` (SWKOUT.TMP) onto `destination`; `work_drive` ("C:" or
// empty) stands for the drive of a path that names none. Returns 1; every
// failure stops the run (messages 3, 4, 5, 16, 17, 81, 100, 106), and a stop
// before the final rename leaves the destination unchanged.
// `before_rename` (may be null) is called with the file about to be renamed
// and the destination, right before the rename: the last moment at which
// the destination is still the old file.
using BeforeRename = void (*)(FilterContext& context, std::string_view to_rename,
                              std::string_view destination);
int ReplaceBuffer(std::string_view destination, std::string_view source,
                  std::string_view work_drive, FilterContext& context,
                  BeforeRename before_rename = nullptr);
