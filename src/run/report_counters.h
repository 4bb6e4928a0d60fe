// The statistics the run keeps for the summary report beyond the message
// counts and each pattern's own: the tally of boards that received messages.
// A plain record; report/summary fills it and writes the report from it.
#pragma once

#include "util/arrays.h"

// The run's tally of boards that received messages. The message counts of
// the run live beside it in the context (messages read, messages acted on);
// the per-pattern counts live in each pattern's statistics.
struct ReportCounters {
  StrArray board_names;   // in order of first use, as first written
  IntArray board_counts;  // same index: messages put into that board
};
