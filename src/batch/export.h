// Export files: the EXPORT action writes the current message (its body, or
// with PUFFER the whole message in buffer form) to a file per target of the
// pattern. A target is a directory, which receives a file named after the
// message, or a file name whose "$" characters are replaced by a running
// number. The short-name rule here is shared by every file name the program
// derives from a text.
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

// The EXPORT action for the current message: one file per target. Appends
// to context.export_report per target the path (or the raw target when no
// path could be formed, with " *Fehler*" after a failure) and "dummy", and
// to context.exported_files the host path of every file written. A target
// that cannot be written draws warnings 101 and 3; input and output errors
// stop the run (messages 10, 4, 5).
void ExportMessage(PatternRecord& pattern, FilterContext& context);
void ExportMessage(ExportTargets targets, FilterContext& context);

// The path for export pair `pair_index` (0, 2, 4, ...), or none when a
// numbered target has no free number left (warning 101 given). For a
// directory target the file name comes from `preferred` when given (the
// FILE: value), else from the filename= of the message's
// U-Content-Disposition, else from `fallback` (the subject). A numbered
// target advances the pair's next number.
std::optional<std::string> ExportTargetPath(PatternRecord& pattern, int pair_index, std::string_view fallback,
                                            std::optional<std::string_view> preferred, FilterContext& context);
std::optional<std::string> ExportTargetPath(ExportTargets targets, int pair_index, std::string_view fallback,
                                            std::optional<std::string_view> preferred, FilterContext& context);

// An 8.3 file name derived from a text: cut at the first blank, TAB, CR,
// LF or quote, without any directory or drive part and leading dots, the
// base at most its last eight characters, the extension at most three.
// Never holds a separator, so it cannot name another directory.
std::string MakeShortFileName(std::string_view text);
