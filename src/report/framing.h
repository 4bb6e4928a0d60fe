// The separate ".zer" report files and the copy of a counted run of bytes
// between two streams. The header block and the time texts of generated
// messages are message/generated.h, included here for the reports.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "message/generated.h"
#include "platform/file.h"

struct FilterContext;

// Opens the report file stream for one report into the directory (or file)
// named by a log or verbosemail value. A directory receives a new file with
// a generated 8.3 name; a file name is extended. A path that is not valid
// for an export stops the run; a file that cannot be opened draws warning 3
// and the returned stream is not open. The stream lives until program exit;
// the caller closes it after the report.
File& OpenReportFile(std::string_view directory, FilterContext& context);

// Copies up to count bytes from source to destination (CopyFileBytes), from
// the start of source when rewind is set. Stops early at the
// end of source. A read error stops the run (message 4, the source's path);
// a Ctrl-C stops it too. Write errors are left to the caller, which checks
// destination.Error() where a failed write matters to it.
void CopyStreamBytes(File& source, File& destination, int64_t count, bool rewind,
                     FilterContext& context);
