// SORTWERK.DEF read into the key table.
#include "config/key_definitions.h"

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"
#include "run/key_table.h"
#include "run/messages.h"

void BuildKeyTable(std::string_view program_path, KeyTable& table, const Reporter& report) {
  // The lines are collected first: a bad line stops the run before the
  // table is touched.
  std::vector<std::string> lines;
  TextFile file;
  if (file.Open(std::string(DirectoryPart(program_path)) + "SORTWERK.DEF")) {
    std::string line;
    while (file.ReadLine(line)) {
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      lines.push_back(line);
    }
    file.Close();
  }

  table.Clear();
  table.AddBuiltinKeys();
  for (const std::string& line : lines) {
    KeyEntry entry = ParseKeyEntry(line);
    if (entry.kind != kKindRepeatable && entry.kind != kKindOnce) report.Stop(kMsgDefBadNumber);
    if (entry.name.empty()) report.Stop(kMsgHeaderEditSyntax | kPatternLocation);
    table.AddOrChange(entry.name, static_cast<KeyKind>(entry.kind));
  }
  table.BuildIndex();
}
