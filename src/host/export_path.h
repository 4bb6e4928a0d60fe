// The export path rule: where an EXPORT target, or a report file that
// follows the same rules, puts its file. A target is a directory, which
// receives a file named after the message, or a file name whose "$"
// characters are replaced by a running number. The short-name rule here is
// shared by every file name the program derives from a text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/arrays.h"

struct FilterContext;
struct PatternRecord;

// What exporting needs of a pattern: its export list (pairs of target path
// and kind "f" or "d"), the next free number per pair and its flags
// (ANHAENGEN, PUFFER). The lists belong to the pattern.
struct ExportTargets {
  StrArray& exports;
  IntArray& numbers;
  uint16_t flags;
};

// The path for export pair `pair_index` (0, 2, 4, ...), or none when a
// numbered target has no free number left (warning 101 given). For a
// directory target the file name comes from `preferred` when given (the
// FILE: value), else from the filename= of the message's
// U-Content-Disposition (`disposition`), else from `fallback` (the
// subject). A numbered
// target advances the pair's next number.
std::optional<std::string> ExportTargetPath(PatternRecord& pattern, int pair_index, std::string_view fallback,
                                            std::optional<std::string_view> preferred,
                                            std::string_view disposition, FilterContext& context);
std::optional<std::string> ExportTargetPath(ExportTargets targets, int pair_index, std::string_view fallback,
                                            std::optional<std::string_view> preferred,
                                            std::string_view disposition, FilterContext& context);

// An 8.3 file name derived from a text: cut at the first blank, TAB, CR,
// LF or quote, without any directory or drive part and leading dots, the
// base at most its last eight characters, the extension at most three.
// Never holds a separator, so it cannot name another directory.
std::string MakeShortFileName(std::string_view text);
