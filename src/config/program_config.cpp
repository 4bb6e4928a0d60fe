// Reading SORTWERK.CFG and the other configuration files named with -n.
#include "config/program_config.h"

#include <cstdlib>
#include <string>

#include "run/messages.h"
#include "config/options.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/cp437.h"

namespace {

// The list is declared once and lives until the program ends; the x forms
// have variables of their own because only their presence in the current
// file matters.
struct ConfigList {
  OptionList options;
  ConfigSettings* bound = nullptr;
  OptionalText logx;
  OptionalText verbosemailx;
};

ConfigList& TheConfigList() {
  static ConfigList list;
  return list;
}

void Declare(ConfigList& list, ConfigSettings& s) {
  OptionList& o = list.options;
  FreeOptionList(o);
  o.report_unknown = true;
  o.quiet = false;
  // The order of the table every configuration file is documented by.
  AddOption(o, "abort", kOptionFlag, &s.abort);
  AddOption(o, "quiet", kOptionFlag, &s.quiet);
  AddOption(o, "check", kOptionFlag, &s.check);
  AddOption(o, "nokop", kOptionFlag, &s.nokop);
  AddOption(o, "followup", kOptionFlag, &s.followup);
  AddOption(o, "keep", kOptionText, &s.keep);
  AddOption(o, "verbose", kOptionFlag, &s.verbose);
  AddOption(o, "error", kOptionNumber, &s.error);
  AddOption(o, "log", kOptionText, &s.log);
  AddOption(o, "logx", kOptionText, &list.logx);
  AddOption(o, "verbosemail", kOptionText, &s.verbosemail);
  AddOption(o, "verbosemailx", kOptionText, &list.verbosemailx);
  AddOption(o, "selectoutput", kOptionFlag, &s.selectoutput);
  AddOption(o, "server", kOptionText, &s.server);
  AddOption(o, "verbosescreen", kOptionFlag, &s.verbosescreen);
  AddOption(o, "pattern", kOptionLowerList, &s.pattern);
  AddOption(o, "qpdir", kOptionText, &s.qpdir);
  AddOption(o, "init", kOptionFlag, &s.init);
  AddOption(o, "checkdisc", kOptionFlag, &s.checkdisc);
  AddOption(o, "delre", kOptionFlag, &s.delre);
  AddOption(o, "quote", kOptionText, &s.quote);
  AddOption(o, "ignoresig", kOptionFlag, &s.ignoresig);
  AddOption(o, "prefix", kOptionText, &s.prefix);
  AddOption(o, "keepmails", kOptionFlag, &s.keepmails);
  AddOption(o, "savemem", kOptionFlag, &s.savemem);
  AddOption(o, "tmpdir", kOptionText, &s.tmpdir);
  AddOption(o, "domain", kOptionText, &s.domain);
  AddOption(o, "workdir", kOptionLowerText, &s.workdir);
  AddOption(o, "pentium", kOptionFlag, &s.pentium);
  AddOption(o, "probelauf", kOptionText, &s.probelauf);
  list.bound = &s;
}

bool CanOpen(const std::string& path) {
  File file;
  return file.Open(path, File::Mode::kRead);
}

}  // namespace

void ReadConfigFile(std::string_view file_name, std::string_view program_path,
                    ConfigSettings& settings, const Reporter& report) {
  std::string name = file_name.empty() ? std::string("SORTWERK.CFG") : std::string(file_name);

  ConfigList& list = TheConfigList();
  if (list.bound != &settings) Declare(list, settings);
  list.logx.reset();
  list.verbosemailx.reset();

  bool ok = false;
  if (CanOpen(name)) {
    ok = ReadOptionFile(name, 0, nullptr, nullptr, list.options);
  } else {
    std::string_view directory = DirectoryPart(program_path);
    if (!directory.empty()) {
      std::string beside = Cp437Lower(std::string(directory) + name);
      ok = ReadOptionFile(beside, 0, nullptr, nullptr, list.options);
      // The message names only the second place; both were looked in.
      if (!ok && !CanOpen(beside)) {
        for (const std::string& tried : {name, beside}) {
          ConsoleHint("Gesucht als: " + FullPath(tried).value_or(tried));
        }
      }
    }
  }
  if (!ok) {
    // The value as this file left it; nothing has settled it yet.
    report.ErrorWait(settings.error == -2 ? 42 : settings.error);
    ConsoleFlushAll();
    EndProcess(1);
  }

  if (settings.keep) settings.keep_flag = true;
  if (list.verbosemailx) {
    settings.verbosemail = list.verbosemailx;
    settings.report_only_when_acted = true;
  }
  if (list.logx) {
    settings.log = list.logx;
    settings.log_only_when_acted = true;
  }
}

namespace {

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// board[:directory]: the board before the first ":" without the blanks in
// front of it, the directory the first word after it (it may hold a colon
// of its own, as in "report: C:\OUT").
void SplitReportValue(const OptionalText& value, OptionalText& board, OptionalText& directory) {
  board.reset();
  directory.reset();
  if (!value) return;
  const std::string& text = *value;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    board = text;
    return;
  }
  size_t end = colon;
  while (end > 0 && IsSpaceOrTab(text[end - 1])) --end;
  board = text.substr(0, end);
  size_t start = colon + 1;
  while (start < text.size() && IsSpaceOrTab(text[start])) ++start;
  if (start == text.size()) return;
  size_t stop = start;
  while (stop < text.size() && !IsSpaceOrTab(text[stop])) ++stop;
  directory = text.substr(start, stop - start);
}

}  // namespace

void SplitReportSettings(Settings& settings) {
  SplitReportValue(settings.log, settings.log_board, settings.log_directory);
  SplitReportValue(settings.verbosemail, settings.report_board, settings.report_directory);
  if (settings.domain) {
    const std::string& text = *settings.domain;
    size_t start = 0;
    while (start < text.size() && IsSpaceOrTab(text[start])) ++start;
    if (start == text.size()) {
      settings.domain.reset();
    } else {
      settings.domain = text.substr(start, text.find('!', start) - start);
    }
  }
}
