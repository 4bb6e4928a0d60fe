// The program's entry point: banner, Ctrl-C, QP's directory, the options
// of SWKOPT, the configuration files and the command line, their checks,
// and the hand-over to the run.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/driver.h"
#include "run/filter_context.h"
#include "run/messages.h"
#include "config/host_config.h"
#include "config/key_definitions.h"
#include "match/search_text.h"
#include "config/program_config.h"
#include "pattern/pattern_file.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/signals.h"
#include "platform/process.h"

namespace {

constexpr int kExitKobalt = 42;

}  // namespace

int main(int argc, char** argv) {
  EnsureStandardHandles();
  InstallAllocationFailureHandler();
  TextFile::SetReplacementReporter(ReportReplacedCharacters);
  FilterContext& context = TheContext();
  context.program_path = ProgramPath();

  ConsoleLineEnd(ConsoleStream::kErr);
  ConsoleWrite(ConsoleStream::kErr, MessageText(kMsgBanner));
  ConsoleLineEnd(ConsoleStream::kErr);
  ConsoleLineEnd(ConsoleStream::kErr);

  if (argc == 2 && std::strcmp(argv[1], "KOBALT") == 0) {
    ConsoleWrite(ConsoleStream::kOut, HiddenText(kMsgKobalt));
    ConsoleLineEnd(ConsoleStream::kOut);
    return kExitKobalt;
  }

  InstallInterruptHandler(&context.abort_requested, MessageText(kMsgInterrupt));

  context.settings.qpdir = FindQpDirectory(context.program_path);

  StrArray arguments = MergeArguments(context, argc, argv, EnvironmentValue("SWKOPT"));

  {
    StrArray files, excluded;
    CollectConfigFiles(arguments, files, excluded);
    StrArray to_read = ConfigFilesToRead(files, excluded);
    static ConfigSettings config;  // its option list refers to it until the end
    for (int i = 0; i < to_read.GetSize(); ++i) {
      ReadConfigFile(to_read.GetAt(i), context.program_path, config, Reporter(context));
    }
    AdoptConfigSettings(config, context.settings);
  }

  OptionalText buffer;
  ApplyOptions(context, arguments, buffer);
  SettleSettings(context);
  CheckSettings(context, buffer);
  // Before the first file is touched: from here on nothing outside the
  // dry run's private directory changes.
  if (context.settings.probelauf) StartProbelauf(context);

  SplitReportSettings(context.settings);
  ReadHostConfig(context.settings.qpdir, context.settings.tmpdir, context.host, Reporter(context));
  SetQuoteExpression(context, context.settings.quote);
  SetSearchMemoryMode(context, context.settings.savemem);
  BuildKeyTable(context.program_path, context.key_table, Reporter(context));
  RegisterPatternKeywordTable(context.key_table);
  RunFilter(buffer, &context.settings.pattern, context);

  arguments.RemoveAll();
  ConsoleLineEnd(ConsoleStream::kOut);
  return 0;
}
