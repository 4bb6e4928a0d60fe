// The duplicate cache of DOPPELT: the message IDs a pattern has seen
// recently, kept in a file from run to run, so that a message that
// arrives a second time (a transfer sent again, one message over two
// systems) is known by its MID.
//
// The file holds one MID per line (CR LF), oldest first, and never more
// than its capacity in bytes (lines with their line ends); when a new MID
// does not fit, the oldest go first. It is read when the patterns are
// loaded and written again, whole, through the run's staging, so that it
// takes the old file's place only when the run commits. All patterns that
// name the same file share one cache, so a message is a duplicate for all
// of them or for none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

class Reporter;
struct FilterContext;

// Default capacity of a cache file, and the limits of a given one.
inline constexpr uint32_t kDefaultDuplicateCapacity = 64 * 1024;
inline constexpr uint32_t kMinDuplicateCapacity = 256;
inline constexpr uint32_t kMaxDuplicateCapacity = 16 * 1024 * 1024;
// Longest MID the cache keeps (longer ones are cut; a line of the file
// that is longer marks it as damaged).
inline constexpr size_t kMaxCachedIdLength = 250;

struct DuplicateCache {
  std::string path;   // as the pattern names it
  std::string key;    // the full path, so that two spellings share a cache
  uint32_t capacity = kDefaultDuplicateCapacity;
  std::deque<std::string> ids;  // oldest first
  std::unordered_set<std::string> known;
  size_t bytes = 0;  // of the lines in `ids`, line ends included
  bool changed = false;
  bool saved = false;
  // The message (its number in the run) whose verdict `duplicate` holds.
  int64_t examined_message = -1;
  bool duplicate = false;
};

// Splits a DOPPELT value "file[,bytes]" (bytes in decimal, a trailing "k"
// counts 1024). False for an empty file name or a capacity that is no
// number or lies outside the limits.
bool ParseDuplicateValue(std::string_view value, std::string* file, uint32_t* capacity);

// Reads the cache file at `path` into a new cache. A missing file is an
// empty cache; a damaged one (a line that is empty, holds a blank or a
// control character, is longer than kMaxCachedIdLength, or the last line
// without its line end) is treated as empty after warning 117; an
// unreadable one after warning 3.
std::shared_ptr<DuplicateCache> LoadDuplicateCache(const Reporter& report, const std::string& path,
                                                   uint32_t capacity);

// The path under which the cache of `path` is shared.
std::string DuplicateCacheKey(const std::string& path);

// Whether `mid` is already known, for message number `message` of the
// run; a MID not known yet is added. Asked again for the same message (by
// another pattern sharing the cache) it gives the same answer. A message
// without MID is no duplicate and adds nothing.
bool ExamineMessageId(DuplicateCache& cache, std::string_view mid, int64_t message);

// Two patterns that name one file with different sizes: the larger holds
// from then on (what the first one's size dropped while reading stays
// dropped).
void RaiseDuplicateCapacity(DuplicateCache& cache, uint32_t capacity);

// Stages a changed cache to replace its file when the run commits; once
// per cache and run. A failure is warning 119, and the old file stays.
void SaveDuplicateCache(FilterContext& context, DuplicateCache& cache);
