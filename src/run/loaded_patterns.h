// The patterns of the run as LoadPatterns leaves them: the list of active
// patterns in file order, their number, and what some pattern's conditions
// need computed for every message. The record owns the list; the records
// themselves and the routines that build and read them are the pattern
// stage's (pattern/pattern_file.h).
#pragma once

#include <memory>

struct PatternRecord;
// Frees a pattern list from its head (pattern/pattern_file.cpp).
struct PatternListDeleter {
  void operator()(PatternRecord* head) const;
};
using PatternListPointer = std::unique_ptr<PatternRecord, PatternListDeleter>;

struct LoadedPatterns {
  // The first pattern; the others follow through PatternRecord::next.
  PatternListPointer list;
  int count = 0;  // the patterns read, less the inactive ones dropped
  bool quote_statistics_needed = false;
  bool address_book_needed = false;

  PatternRecord* First() const { return list.get(); }
};
