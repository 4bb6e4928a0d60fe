// Report files of generated messages and the counted copy between streams.
#include "report/framing.h"

#include <cstdio>

#include "run/byte_copy.h"
#include "run/filter_context.h"
#include "run/messages.h"
#include "config/host_config.h"
#include "host/export_path.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "util/cp437.h"

namespace {

// The report file name: a random number below 255 in hexadecimal, then the
// time in base 36, then ".zer" (25 March 1997, 14:05 UTC: "1a" + "e7lr4c"
// + ".zer"), so that it fits 8.3.
std::string ReportFileName(FilterContext& context) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(RandomNumber(context) % 255));
  std::string name = hex;
  uint64_t seconds = static_cast<uint64_t>(CurrentTime());
  std::string base36;
  do {
    base36.insert(base36.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[seconds % 36]);
    seconds /= 36;
  } while (seconds != 0);
  return name + base36 + ".zer";
}

// Classifies the report target the way an EXPORT target is classified:
// true for an existing directory; otherwise it must be a valid 8.3 file
// name, or the run stops.
bool IsReportDirectory(const std::string& target, FilterContext& context) {
  if (GetFileAttributes(target) == kAttrDirectory) return true;
  if (!target.empty() && IsPathSeparator(target.back())) ReportStop(context, kMsgBadExportDirectory, target.c_str());
  if (!HasShortFileName(target)) ReportStop(context, kMsgBadExportFileName, target.c_str());
  return false;
}

File& ReportFileStream() {
  static File stream;
  return stream;
}

}  // namespace

File& OpenReportFile(std::string_view directory, FilterContext& context) {
  File& stream = ReportFileStream();
  stream.Close();
  // A one-entry export list, so that the report file follows the very rules
  // of an EXPORT target: a directory gets a file of its own, a file name
  // with "$" is numbered.
  std::string target = Cp437Upper(directory);
  StrArray exports;
  IntArray numbers;
  bool is_directory = IsReportDirectory(target, context);
  exports.Add(target);
  exports.Add(is_directory ? "d" : "f");
  numbers.Add(0);
  if (!is_directory && target.find('$') != std::string::npos) {
    int32_t next = NextFreeNumber(target);
    if (next > 0) numbers.SetAt(0, static_cast<int16_t>(next));
  }
  std::string name = ReportFileName(context);
  std::optional<std::string> path = ExportTargetPath(ExportTargets{exports, numbers, 0}, 0, "", name, "", context);
  if (!path || !context.staging.Open(stream, *path, Staging::Kind::kAppend)) {
    ReportWarning(context, kMsgCannotOpen, path ? path->c_str() : target.c_str());
  }
  return stream;
}

void CopyStreamBytes(File& source, File& destination, int64_t count, bool rewind,
                     FilterContext& context) {
  if (rewind) source.Seek(0);
  CopyPolicy policy;
  policy.write_error_stops = false;
  CopyFileBytes(context, source, &destination, count, policy);
}
