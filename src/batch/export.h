// Export files: the EXPORT action writes the current message (its body, or
// with PUFFER the whole message in buffer form) to a file per target of the
// pattern. A target is a directory, which receives a file named after the
// message, or a file name whose "$" characters are replaced by a running
// number (host/export_path.h forms the paths).
#pragma once

#include "host/export_path.h"

struct CurrentMessage;
struct FilterContext;
struct PatternRecord;

// The EXPORT action for `message`: one file per target. Appends to the
// action results' export_report per target the path (or the raw target
// when no path could be formed, with " *Fehler*" after a failure) and
// "dummy", and to their exported_files the host path of every file
// written. A target that cannot be written draws warnings 101 and 3; input
// and output errors stop the run (messages 10, 4, 5).
void ExportMessage(PatternRecord& pattern, CurrentMessage& message, FilterContext& context);
void ExportMessage(ExportTargets targets, CurrentMessage& message, FilterContext& context);
