// Reading QPMAIN.CFG and deriving QP's directories, the next file number
// and the temporary directory.
#include "config/host_config.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "run/messages.h"
#include "config/options.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

// A host path keeps its form: a path with slashes is continued with one,
// any other with a backslash.
char SeparatorFor(std::string_view path) {
  return path.find('/') != std::string_view::npos ? '/' : '\\';
}

std::string WithSeparator(std::string_view path) {
  std::string result(path);
  if (result.empty() || !IsPathSeparator(result.back())) result += SeparatorFor(result);
  return result;
}

std::string Subdirectory(const std::string& directory, const char* name) {
  return directory + name + SeparatorFor(directory);
}

bool UsableTempCandidate(std::string_view candidate, std::string& directory) {
  std::optional<std::string> full = FullPath(candidate);
  if (!full) return false;
  int attributes = GetFileAttributes(*full);
  if (attributes < 0 || (attributes & kAttrDirectory) == 0 || (attributes & kAttrReadOnly) != 0) {
    return false;
  }
  directory = *full;
  return true;
}

}  // namespace

int32_t NextFreeNumber(std::string_view pattern) {
  const size_t name_start = pattern.find_last_of("/\\:") == std::string_view::npos
                                ? 0
                                : pattern.find_last_of("/\\:") + 1;
  const size_t last_dollar = pattern.rfind('$');
  if (last_dollar == std::string_view::npos || last_dollar < name_start) return 0;

  std::string wildcard(pattern);
  std::replace(wildcard.begin() + static_cast<std::ptrdiff_t>(name_start), wildcard.end(), '$', '?');
  const std::string_view name_pattern = std::string_view(wildcard).substr(name_start);

  FileSearch search;
  if (!search.First(wildcard)) return 0;
  int64_t best = 0;
  do {
    const std::string& found = search.Current().name;
    int64_t number = 0;
    bool digits = false;  // the last taken character was a digit
    for (size_t i = 0; i < name_pattern.size() && i < found.size(); ++i) {
      if (name_pattern[i] != '?') continue;
      char c = found[i];
      digits = c >= '0' && c <= '9';
      if (!digits) break;
      // Far more digits than a number of files can need: keep the count
      // from running past what the 32-bit file number holds.
      number = std::min<int64_t>(number * 10 + (c - '0'), INT32_MAX - 1);
    }
    if (digits) best = std::max(best, number + 1);
  } while (search.Next());
  return static_cast<int32_t>(best);
}

bool FindTempDir(std::string& directory) {
  for (const char* variable : {"TMP", "TEMP"}) {
    const char* value = EnvironmentValue(variable);
    if (value != nullptr && *value != '\0' && UsableTempCandidate(value, directory)) return true;
  }
  for (const char* candidate : {".\\", "\\"}) {
    if (UsableTempCandidate(candidate, directory)) return true;
  }
  return false;
}

void ReadHostConfig(const OptionalText& qp_directory, const OptionalText& tmpdir, HostValues& host,
                    const Reporter& report) {
  if (!qp_directory) return;
  host.qp_directory = WithSeparator(*qp_directory);
  host.autoexec_directory = Subdirectory(host.qp_directory, "AUTOEXEC");

  // QP's own file holds many more keys; only these three are looked at.
  OptionalText send_file_directory;
  OptionalText time_zone;
  bool show_message_date = true;
  OptionList options;
  options.report_unknown = false;
  options.quiet = true;
  AddOption(options, "sendfiledir", kOptionText, &send_file_directory);
  AddOption(options, "timezone", kOptionText, &time_zone);
  AddOption(options, "showmsgdatum", kOptionFlag, &show_message_date);
  if (!ReadOptionFile(host.qp_directory + "QPMAIN.CFG", 0, nullptr, nullptr, options)) {
    report.Stop(kMsgHostConfigUnreadable);
  }
  FreeOptionList(options);

  host.send_file_directory = send_file_directory && !send_file_directory->empty()
                                 ? *send_file_directory
                                 : host.qp_directory;
  host.time_zone = time_zone && !time_zone->empty() ? *time_zone : "S+2";
  host.mark_width = 25;

  // The send-file directory is joined as QP wrote it.
  host.next_file_number = static_cast<uint32_t>(
      std::max({NextFreeNumber(host.send_file_directory + "$$$$$$$$.SWK"),
                NextFreeNumber(host.autoexec_directory + "$$$$$$$$.MSD"),
                NextFreeNumber(host.autoexec_directory + "$$$$$$$$.MSG")}));

  std::string temp;
  if (tmpdir) {
    if (!tmpdir->empty()) {
      temp = *tmpdir;
    } else if (!FindTempDir(temp)) {
      temp.clear();
    }
  }
  host.temp_directory_given = !temp.empty();
  host.temp_directory = host.temp_directory_given ? WithSeparator(temp) : std::string();
}
