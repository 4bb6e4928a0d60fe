// Batch execution. Entry points: RunBatch, ReadVariableFile and the
// command-line building they use.
//
// The values put into a command line come from the message. The first try
// hands the line to the program as an argument vector in which a value is
// part of one word; the second try, through the interpreter, replaces each
// value by a reference to a positional parameter of the shell, so that the
// shell expands it as data and never parses it. The report line shows the
// values as they were inserted.
#include "batch/batch_run.h"

#include <cstdio>
#include <vector>

#include "run/filter_context.h"
#include "run/messages.h"
#include "pattern/pattern_file.h"
#include "platform/fs.h"
#include "util/char_class.h"
#include "util/cp437.h"

namespace {

constexpr size_t kMaxExpanded = 8190;
constexpr size_t kEnvironmentValueLength = 120;
constexpr size_t kMaxVariableLine = 8191;
constexpr int kEnvironmentReserve = 256;
constexpr const char* kVariableFile = "SORTWERK.VAR";

VariableSlots SlotsOf(PatternRecord& pattern) {
  VariableSlots slots{};
  if (pattern.variables) {
    for (int d = 0; d < kPatternVariableCount; ++d) slots[d] = &pattern.variables[d].value;
  }
  return slots;
}

SwapRequest SwapFor(int16_t swap) {
  SwapRequest request;
  request.methods = kSwapExpanded | kSwapExtended | kSwapFile | kSwapFileHidden;
  if (swap < 0) {
    request.threshold = 0;
  } else if (swap == 0) {
    request.threshold = 0xFFFF;
  } else {
    request.threshold = static_cast<unsigned>(swap) * 64;
  }
  return request;
}

// The shell's quoting state at a point of a command, as far as the choice
// of how to insert a parameter reference needs it: plain, in single or in
// double quotes, with command substitutions ("$(...)" and backquotes)
// starting a level of their own.
class ShellQuoting {
 public:
  enum class State { kPlain, kSingle, kDouble };

  void Feed(char c) {
    char previous = previous_;
    previous_ = c;
    if (escaped_) {
      escaped_ = false;
      previous_ = '\0';
      return;
    }
    Level& level = levels_.back();
    switch (level.state) {
      case State::kPlain:
        if (c == '\\') escaped_ = true;
        if (c == '\'') level.state = State::kSingle;
        if (c == '"') level.state = State::kDouble;
        if (c == '(') {
          if (previous == '$') {
            levels_.push_back(Level{State::kPlain, 0, false});
          } else {
            ++level.parentheses;
          }
        }
        if (c == ')') {
          if (level.parentheses > 0) {
            --level.parentheses;
          } else if (levels_.size() > 1 && !level.backquoted) {
            levels_.pop_back();
          }
        }
        if (c == '`') Backquote();
        break;
      case State::kSingle:
        if (c == '\'') level.state = State::kPlain;
        break;
      case State::kDouble:
        if (c == '\\') escaped_ = true;
        if (c == '"') level.state = State::kPlain;
        if (c == '(' && previous == '$') levels_.push_back(Level{State::kPlain, 0, false});
        if (c == '`') Backquote();
        break;
    }
  }

  // The text that inserts parameter `number` here as one piece of data. A
  // pending backslash of the command becomes a literal backslash instead of
  // escaping the reference. Even where the state is misjudged the result
  // stays a parameter expansion (at worst split into words), never command
  // text.
  std::string Reference(size_t number) {
    std::string reference = "${" + std::to_string(number) + "}";
    std::string text;
    if (escaped_) {
      text += '\\';
      escaped_ = false;
    }
    previous_ = '\0';
    switch (levels_.back().state) {
      case State::kPlain: return text + "\"" + reference + "\"";
      case State::kDouble: return text + reference;
      case State::kSingle: return "'\"" + reference + "\"'";
    }
    return text;
  }

 private:
  struct Level {
    State state;
    int parentheses;
    bool backquoted;
  };

  void Backquote() {
    if (levels_.size() > 1 && levels_.back().backquoted) {
      levels_.pop_back();
    } else {
      levels_.push_back(Level{State::kPlain, 0, true});
    }
  }

  std::vector<Level> levels_{Level{State::kPlain, 0, false}};
  bool escaped_ = false;
  char previous_ = '\0';
};

void ReadBackVariables(BatchCommands& commands, FilterContext& context) {
  // The values often come from the message itself, whose bytes are taken
  // as they are: the file is never read as UTF-8.
  TextFile stream;
  if (!stream.Open(kVariableFile, false)) return;
  ReadVariableFile(context, commands.has_variables, commands.variables, stream);
  stream.Close();
  if (!RemoveFile(kVariableFile)) ReportWarning(context, kMsgDeleteFailed, kVariableFile);
}

}  // namespace

ArgumentText ExpandCommand(std::string_view command, bool has_variables, const VariableSlots& variables) {
  ArgumentText expanded;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (c == '$' && i + 1 < command.size() && command[i + 1] >= '0' && command[i + 1] <= '9') {
      int digit = command[i + 1] - '0';
      ++i;
      const std::optional<std::string>* value = has_variables ? variables[digit] : nullptr;
      if (value == nullptr || !*value) continue;
      if (expanded.text.size() + (*value)->size() > kMaxExpanded) break;
      expanded.Append(**value, true);
      continue;
    }
    if (c == '\\' && i + 1 < command.size() && (command[i + 1] == '$' || command[i + 1] == '\\')) {
      c = command[++i];
    }
    if (expanded.text.size() >= kMaxExpanded) continue;
    expanded.Append(std::string_view(&c, 1), false);
  }
  return expanded;
}

BatchCommandLine MakeBatchCommandLine(const ArgumentText& expanded, const char* exported_path) {
  ArgumentText whole = expanded;
  whole.Append(" ", false);
  if (exported_path != nullptr) whole.Append(exported_path, true);

  BatchCommandLine line;
  line.report = whole.text;
  size_t split = 0;
  while (split < whole.text.size() && (whole.IsVerbatim(split) || !IsAsciiSpace(whole.text[split]))) ++split;
  size_t rest = split;
  while (rest < whole.text.size() && !whole.IsVerbatim(rest) && IsAsciiSpace(whole.text[rest])) ++rest;
  for (size_t i = 0; i < split; ++i) line.program.Append(std::string_view(&whole.text[i], 1), whole.IsVerbatim(i));
  for (size_t i = rest; i < whole.text.size(); ++i) {
    line.arguments.Append(std::string_view(&whole.text[i], 1), whole.IsVerbatim(i));
  }
  return line;
}

ArgumentText InterpreterCommandLine(const BatchCommandLine& line) {
  ArgumentText source = line.program;
  source.Append(" ", false);
  for (size_t i = 0; i < line.arguments.text.size(); ++i) {
    source.Append(std::string_view(&line.arguments.text[i], 1), line.arguments.IsVerbatim(i));
  }

  ArgumentText command;
  command.Append("/c ", false);
  ShellQuoting quoting;
  size_t i = 0;
  while (i < source.text.size()) {
    if (!source.IsVerbatim(i)) {
      quoting.Feed(source.text[i]);
      command.Append(std::string_view(&source.text[i], 1), false);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < source.text.size() && source.IsVerbatim(end)) ++end;
    command.parameters.push_back(source.text.substr(i, end - i));
    command.Append(quoting.Reference(command.parameters.size()), true);
    i = end;
  }
  return command;
}

std::string BatchReportLine(const std::string& command_line, unsigned result) {
  if (result == 0) return command_line;
  char code[16];
  std::snprintf(code, sizeof code, "%x", result);
  std::string line = command_line;
  line += "\r\n                      => ";
  if (result >= 0x100) line += "*Fehler*: ";
  line += ChildResultText(result);
  line += " [";
  line += code;
  line += "]";
  return line;
}

void RunBatch(BatchCommands commands, bool at_end, FilterContext& context) {
  int exported_index = 0;
  for (int i = 0; i < commands.batches.GetSize(); ++i) {
    if (context.abort_requested) ReportStop(context, kMsgUserAbort);
    ArgumentText expanded = ExpandCommand(commands.batches.GetAt(i), commands.has_variables, commands.variables);

    // The entries go to the child only, so no later child sees a stale one.
    StrArray environment;
    if (commands.has_variables) {
      for (int d = 0; d < kPatternVariableCount; ++d) {
        const std::optional<std::string>* value = commands.variables[d];
        if (value == nullptr || !*value) continue;
        environment.Add("SWK" + std::to_string(d) + "=" + (*value)->substr(0, kEnvironmentValueLength));
      }
    }

    int exported_count = context.action_results.exported_files.GetSize();
    const char* exported = (!at_end && exported_index < exported_count)
                               ? context.action_results.exported_files.GetAt(exported_index)
                               : nullptr;
    BatchCommandLine line = MakeBatchCommandLine(expanded, exported);
    SwapRequest swap = SwapFor(commands.swap);
    unsigned result;
    if (line.program.text.empty()) {
      // No program names the interpreter itself, which reads the rest as a
      // command: the values must reach it as parameters there as well.
      ArgumentText through_interpreter = InterpreterCommandLine(line);
      result = RunChildProgram(nullptr, &through_interpreter, &environment, swap, kEnvironmentReserve);
    } else {
      result = RunChildProgram(line.program.text.c_str(), &line.arguments, &environment, swap, kEnvironmentReserve);
    }
    if (result == 0x200) {
      // Perhaps a command of the interpreter itself.
      if (context.settings.probelauf) {
        std::string command = line.program.text + " " + line.arguments.text;
        while (!command.empty() && IsAsciiSpace(command.back())) command.pop_back();
        std::string call = InterpreterCallText(command);
        context.action_results.probe_lines.Add(Utf8ToCp437("Batch wiederholt über den Interpreter: ") +
                                (call.empty() ? Utf8ToCp437("(keiner gefunden)") : call));
      }
      ArgumentText through_interpreter = InterpreterCommandLine(line);
      result = RunChildProgram(nullptr, &through_interpreter, &environment, swap, kEnvironmentReserve);
    }
    context.action_results.batch_report.Add(BatchReportLine(line.report, result));
    context.banner_pending = true;
    if (exported_index < exported_count) ++exported_index;
    ReadBackVariables(commands, context);
  }
}

void RunBatch(PatternRecord& pattern, bool at_end, FilterContext& context) {
  RunBatch(BatchCommands{pattern.batches, pattern.swap, (pattern.flags2 & kFlag2HasVariables) != 0,
                         SlotsOf(pattern)},
           at_end, context);
}

void ReadVariableFile(FilterContext& context, bool has_variables, const VariableSlots& variables, TextFile& stream) {
  if (!has_variables) {
    ReportWarning(context, kMsgVarFileIgnored);
    return;
  }
  std::string line;
  while (stream.ReadLine(line, kMaxVariableLine)) {
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    while (!line.empty() && IsAsciiSpace(line.back())) line.pop_back();
    if (line.empty()) continue;
    if (line.size() >= 2 && line[0] >= '0' && line[0] <= '9' && line[1] == '=' && variables[line[0] - '0']) {
      *variables[line[0] - '0'] = line.substr(2);
    } else {
      ReportWarning(context, kMsgVarFileSyntax);
    }
  }
}

void ReadVariableFile(FilterContext& context, PatternRecord& pattern, TextFile& stream) {
  ReadVariableFile(context, (pattern.flags2 & kFlag2HasVariables) != 0, SlotsOf(pattern), stream);
}
