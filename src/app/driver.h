// The processing driver: one run from the settings to the rewritten buffer.
#pragma once

#include "run/filter_context.h"

// Changes into the working directory, fixes the temporary paths, loads the
// patterns, opens the buffer and SWKOUT.TMP, processes every message,
// appends the reports and puts the result in place of the buffer (or into
// the keep file, or nowhere with keep and no file). In check mode it stops
// after loading the patterns. `buffer_name` is none in check mode without a
// buffer. Returns when the run is complete; every failure stops the program
// through ReportStop, leaving the buffer unchanged.
void RunFilter(const OptionalText& buffer_name, StrArray* pattern_files, FilterContext& context);
