// The export path rule. Entry points: ExportTargetPath, MakeShortFileName.
#include "host/export_path.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "run/filter_context.h"
#include "run/messages.h"
#include "run/current_message.h"
#include "pattern/pattern_file.h"
#include "platform/fs.h"

namespace {

// Four "$" give 10000 candidates, but five or more stop at this cap instead of 100000, so the
// highest number handed out is 32766.
constexpr int kMaxNumbers = 32767;
constexpr int kMaxReplacedDigits = 10;

bool IsAsciiAlphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Start of the name part of a target: after the last separator or ":".
size_t NamePartStart(std::string_view target) {
  size_t last = target.find_last_of("\\/:");
  return last == std::string_view::npos ? 0 : last + 1;
}

// Tries numbers from the stored one upwards and wraps to 0 at the capacity, so each candidate is
// tested once before it gives up. The path is a private copy whose digits are overwritten on each
// try.
std::optional<std::string> NumberedPath(ExportTargets targets, int pair_index, std::string path,
                                        FilterContext& context) {
  size_t name_start = NamePartStart(path);
  std::vector<size_t> placeholders;
  // A "$" in the directory part stays as it is. If the name part has none, the capacity is 1 and
  // the path is tested once, unchanged.
  for (size_t i = name_start; i < path.size(); ++i) {
    if (path[i] == '$') placeholders.push_back(i);
  }
  int capacity = 1;
  for (size_t i = 0; i < placeholders.size() && capacity <= kMaxNumbers; ++i) capacity *= 10;
  capacity = std::min(capacity, kMaxNumbers);

  int slot = pair_index / 2;
  int start = targets.numbers.GetAt(slot);
  // The slot moves on before the search, so it has advanced even when no free number is found.
  targets.numbers.SetAt(slot, start + 1);
  int n = start;
  for (int tries = 1;; ++tries) {
    if (tries > capacity) {
      ReportWarning(context, kMsgNoFreeNumber);
      return std::nullopt;
    }
    // A stored number beyond the 16-bit range has come back negative.
    if (n >= capacity || n < 0) n = 0;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%011d", n);
    int digit = 10;
    // The rightmost "$" takes the units digit, digits[10], and the fill goes left from there:
    // "rep$$.txt" with 7 becomes "rep07.txt".
    for (size_t k = placeholders.size(); k > 0 && digit > 10 - kMaxReplacedDigits; --k, --digit) {
      path[placeholders[k - 1]] = digits[digit];
    }
    // A report file numbered earlier in this run is staged, not there yet.
    if (!GetFileInfo(path) && !context.staging.Holds(path)) break;
    ++n;
  }
  // Needed after skipped numbers or a wrap. With two "$", a start of 99 and 99 taken, n wraps to
  // 0, and if "00" is free the slot holds 1 instead of 100.
  if (n != start) targets.numbers.SetAt(slot, n + 1);
  return path;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The subject rule: letters and digits only, a dot after the eighth. A
// subject of exactly eight of them keeps the dot at the end of the name.
std::string NameFromSubject(std::string_view subject) {
  std::string name;
  int taken = 0;
  // "Re: Hello World" gives "ReHelloW.orl". A subject without ASCII letters or digits gives an
  // empty name.
  for (char c : subject) {
    if (!IsAsciiAlphanumeric(c)) continue;
    name += c;
    if (++taken == 8) name += '.';
    if (taken == 11) break;
  }
  return name;
}

std::string DirectoryPath(std::string_view target, std::string_view fallback,
                          std::optional<std::string_view> preferred, std::string_view disposition) {
  std::string path(target);
  if (!path.empty() && !IsPathSeparator(path.back())) {
    // The added separator follows the style the target already uses; an empty target gets none, so
    // the bare file name is returned.
    path += path.find('/') != std::string::npos ? '/' : '\\';
  }
  // A given value wins even when it is empty; the other two sources are then not consulted.
  if (preferred) {
    std::string_view name = SkipBlanks(*preferred);
    if (!name.empty() && name.front() == '"') name.remove_prefix(1);
    return path + MakeShortFileName(name);
  }
  size_t found = disposition.find("filename=");
  if (found != std::string_view::npos) {
    std::string_view name = SkipBlanks(disposition.substr(found + 9));
    // The opening quote has to go first, because MakeShortFileName cuts at the first quote and
    // would return an empty name.
    if (!name.empty() && name.front() == '"') name.remove_prefix(1);
    return path + MakeShortFileName(SkipBlanks(name));
  }
  return path + NameFromSubject(fallback);
}

}  // namespace

std::string MakeShortFileName(std::string_view text) {
  size_t end = text.find_first_of(" \t\r\n\"'");
  if (end != std::string_view::npos) text = text.substr(0, end);
  // Every separator counts, so that no directory part survives in a name
  // that mixes them.
  size_t last = text.find_last_of("\\/:");
  if (last != std::string_view::npos) text.remove_prefix(last + 1);
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  // The end of a long base is kept: "longfilename.text" becomes "filename.tex".
  if (base.size() > 8) base.remove_prefix(base.size() - 8);
  std::string name(base);
  // A lone trailing dot is dropped, so "name." gives "name".
  if (dot != std::string_view::npos && dot + 1 < text.size()) {
    std::string_view rest = text.substr(dot + 1);
    name += '.';
    name += rest[0];
    int more = 0;
    for (size_t i = 1; i < rest.size() && more < 2; ++i) {
      // Later dots are skipped without using up the extension: "a.b.cd" gives "a.bcd".
      if (rest[i] == '.') continue;
      name += rest[i];
      ++more;
    }
  }
  return name;
}

std::optional<std::string> ExportTargetPath(ExportTargets targets, int pair_index, std::string_view fallback,
                                            std::optional<std::string_view> preferred,
                                            std::string_view disposition, FilterContext& context) {
  std::string target = targets.exports.GetAt(pair_index);
  const char* kind = targets.exports.GetAt(pair_index + 1);
  // Any kind other than exactly "d", a null one included, is handled as a file name.
  if (kind != nullptr && std::string_view(kind) == "d") {
    return DirectoryPath(target, fallback, preferred, disposition);
  }
  // When appending, the "$" stay in the name and no number is used up, so repeated calls give the
  // same file.
  if (target.find('$') == std::string::npos || (targets.flags & kFlagAnhaengen)) return target;
  return NumberedPath(targets, pair_index, std::move(target), context);
}

std::optional<std::string> ExportTargetPath(PatternRecord& pattern, int pair_index, std::string_view fallback,
                                            std::optional<std::string_view> preferred,
                                            std::string_view disposition, FilterContext& context) {
  // The lists are bound by reference, so an advanced number lands in the pattern itself; the flags
  // are copied.
  return ExportTargetPath(ExportTargets{pattern.exports, pattern.export_numbers, pattern.flags}, pair_index,
                          fallback, preferred, disposition, context);
}

