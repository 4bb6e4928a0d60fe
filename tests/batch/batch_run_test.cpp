// Batch execution: expansion, the command line with the exported file, the
// environment entries, the second try through the interpreter, the report
// line and SORTWERK.VAR; and that values from a message stay data.
#include "batch/batch_run.h"

#include <gtest/gtest.h>

#include "run/filter_context.h"
#include "support/scratch_directory.h"

namespace {

const char* const kIndent = "\r\n                      => ";

// Each slot points to the value with the same number, so a test sets variable n by assigning
// values_[n] and can read there what a command changed through the slot.
class BatchRunTest : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    SearchOwnProgramsFirst();
    context_.settings.quiet = true;
    for (int d = 0; d < 10; ++d) slots_[d] = &values_[d];
  }

  BatchCommands Commands(bool has_variables = true) {
    return BatchCommands{batches_, -1, has_variables, has_variables ? slots_ : VariableSlots{}};
  }

  std::string ReportLine(int index) { return context_.action_results.batch_report.GetAt(index); }

  // A program in bin/ that writes its arguments, one per line, to
  // args<n>.txt and SWK1 to env<n>.txt.
  void WriteTool(const std::string& name, int n = 0) {
    // Both files are written anew at each run, so they show just the latest call; a call without
    // arguments leaves args<n>.txt empty. Different n keep two tools in one test apart.
    WriteScript("bin/" + name, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + Path("args" + std::to_string(n) + ".txt") +
                                   "'\nprintf '%s' \"$SWK1\" > '" + Path("env" + std::to_string(n) + ".txt") + "'\n");
  }

  FilterContext context_;
  StrArray batches_;
  std::array<std::optional<std::string>, 10> values_;
  VariableSlots slots_{};
};

std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return std::vector<std::string>(lines); }

// --- expansion ---

TEST_F(BatchRunTest, ExpansionReplacesVariablesAndMarksTheirValues) {
  values_[1] = "abc";
  values_[3] = "";
  struct Case {
    const char* command;
    const char* expanded;
  } cases[] = {
      {"TOOL $1", "TOOL abc"},        {"TOOL \\$1", "TOOL $1"}, {"TOOL \\\\$1", "TOOL \\abc"},
      {"TOOL $2$3.", "TOOL ."},       {"A\\B $", "A\\B $"},     {"$1$1", "abcabc"},
      {"x\\\\\\$1", "x\\$1"},
  };
  // Before a variable two backslashes give one, and a single one left over makes the $ plain text:
  // three of them and $1 give \$1. A backslash elsewhere, as in A\B, and a $ without a digit stay.
  for (const Case& c : cases) EXPECT_EQ(ExpandCommand(c.command, true, slots_).text, c.expanded) << c.command;

  ArgumentText text = ExpandCommand("T $1 x", true, slots_);
  std::string marks;
  for (size_t i = 0; i < text.text.size(); ++i) marks += text.IsVerbatim(i) ? 'v' : '.';
  // The text is "T abc x", and only characters 2 to 4 came from the variable. These marks are what
  // later keeps a value from being read as quotes, redirections or shell syntax.
  EXPECT_EQ(marks, "..vvv..");

  EXPECT_EQ(ExpandCommand("TOOL $1", false, VariableSlots{}).text, "TOOL ");
}

TEST_F(BatchRunTest, ExpansionStopsAtItsLimit) {
  values_[1] = std::string(100, 'v');
  std::string command = std::string(8150, 'c') + "$1 tail";
  // 8150 + 100 characters would pass the limit of 8190, so the value is left out whole rather than
  // cut, and expansion ends there: " tail" is lost although it would fit.
  EXPECT_EQ(ExpandCommand(command, true, slots_).text, std::string(8150, 'c'));
  std::string long_command(9000, 'c');
  EXPECT_EQ(ExpandCommand(long_command, true, slots_).text.size(), 8190u);
}

// --- running ---

TEST_F(BatchRunTest, VariableReachesCommandLineAndEnvironment) {
  WriteTool("TOOL.EXE");
  values_[1] = "abc";
  batches_.Add("TOOL $1");
  RunBatch(Commands(), false, context_);
  ASSERT_EQ(context_.action_results.batch_report.GetSize(), 1);
  // A blank follows the expanded command to set off an exported file; with no file it stays at the
  // end.
  EXPECT_EQ(ReportLine(0), "TOOL abc ");
  EXPECT_EQ(ReadLines("args0.txt"), Lines({"abc"}));
  EXPECT_EQ(ReadFile("env0.txt"), "abc");
  EXPECT_TRUE(context_.banner_pending);
}

TEST_F(BatchRunTest, LongValuesAreCutForTheEnvironmentOnly) {
  WriteTool("TOOL.EXE");
  std::string value;
  for (int i = 0; i < 200; ++i) value += static_cast<char>('a' + i % 26);
  values_[1] = value;
  batches_.Add("TOOL $1");
  RunBatch(Commands(), false, context_);
  EXPECT_EQ(ReadLines("args0.txt"), Lines({value}));
  // SWK1 gets the first 120 of the 200 characters, so a program that needs the whole value must
  // take it from its arguments.
  EXPECT_EQ(ReadFile("env0.txt"), value.substr(0, 120));
}

TEST_F(BatchRunTest, TheExportedFileIsTheArgumentOfABatchFile) {
  WriteScript("PACK.BAT", "printf '%s\\n' \"$#\" \"$1\" > packed.txt\n", false);
  std::string exported = MakeDirectory("out dir") + "/ReIhreAn.fra";
  context_.action_results.exported_files.Add(exported);
  batches_.Add("PACK.BAT");
  RunBatch(Commands(false), false, context_);
  EXPECT_EQ(ReportLine(0), "PACK.BAT " + exported);
  EXPECT_EQ(ReadLines("packed.txt"), Lines({"1", exported}));
}

TEST_F(BatchRunTest, TwoCommandsShareOneExportedFile) {
  WriteTool("ONE.EXE", 1);
  WriteTool("TWO.EXE", 2);
  context_.action_results.exported_files.Add(Path("X.TXT"));
  batches_.Add("ONE");
  batches_.Add("TWO");
  RunBatch(Commands(), false, context_);
  EXPECT_EQ(ReadLines("args1.txt"), Lines({Path("X.TXT")}));
  EXPECT_EQ(ReadLines("args2.txt"), Lines({}));
  EXPECT_EQ(ReportLine(0), "ONE " + Path("X.TXT"));
  EXPECT_EQ(ReportLine(1), "TWO ");
}

TEST_F(BatchRunTest, AtTheEndOfTheRunNoFileIsHandedOver) {
  WriteTool("ONE.EXE", 1);
  context_.action_results.exported_files.Add(Path("X.TXT"));
  batches_.Add("ONE");
  // The second argument, true here, stands for the end of the run and keeps exported files off the
  // command line even when the list has one.
  RunBatch(Commands(), true, context_);
  EXPECT_EQ(ReadLines("args1.txt"), Lines({}));
  EXPECT_EQ(ReportLine(0), "ONE ");
}

TEST_F(BatchRunTest, ANotFoundCommandIsTriedThroughTheInterpreter) {
  batches_.Add("exit 3");
  batches_.Add("nosuchprogram x");
  batches_.Add("test x = x");  // found along PATH, runs directly
  batches_.Add("cd .");        // only the interpreter knows it
  RunBatch(Commands(false), false, context_);
  EXPECT_EQ(ReportLine(0), std::string("exit 3 ") + kIndent + "Returncode: 3 [3]");
  // A POSIX shell returns 127 for a command it cannot find, so a missing program shows as a return
  // code, here 7f in hexadecimal, and not as *Fehler*.
  EXPECT_EQ(ReportLine(1), std::string("nosuchprogram x ") + kIndent + "Returncode: 127 [7f]");
  EXPECT_EQ(ReportLine(2), "test x = x ");
  EXPECT_EQ(ReportLine(3), "cd . ");
}

TEST(BatchReportLineTest, FailuresAreMarkedAndExitCodesAreNot) {
  EXPECT_EQ(BatchReportLine("T ", 0), "T ");
  EXPECT_EQ(BatchReportLine("T ", 1), std::string("T ") + kIndent + "Returncode: 1 [1]");
  EXPECT_EQ(BatchReportLine("T ", 0x207), std::string("T ") + kIndent + "*Fehler*: COMMAND.COM nicht gefunden [207]");
  // The low byte carries the detail of a marked failure: 0x30d has 0x0d, shown as DOS-Nr. 13, with
  // the whole code in hexadecimal behind it.
  EXPECT_EQ(BatchReportLine("T ", 0x30d), std::string("T ") + kIndent + "*Fehler*: DOS-Nr. 13 [30d]");
  EXPECT_EQ(BatchReportLine("T ", 0x600), std::string("T ") + kIndent + "*Fehler*: Syntaxfehler bei Umleitung [600]");
}

// --- SORTWERK.VAR ---

TEST_F(BatchRunTest, VariablesComeBackFromSortwerkVar) {
  // Comment lines with # or ; and blank lines pass without a warning, which leaves x=1, whose key
  // is no digit, as the one bad line. Blanks and the carriage return at the end of a value go,
  // blanks after the = stay.
  WriteScript("bin/ANSWER.EXE", "printf '# comment\\r\\n\\n2=/Brett/Neu  \\r\\nx=1\\n;x\\n5= lead\\n7=\\n' > SORTWERK.VAR\n");
  values_[2] = "old";
  values_[7] = "seven";
  batches_.Add("ANSWER");
  context_.settings.quiet = false;
  testing::internal::CaptureStdout();
  RunBatch(Commands(), false, context_);
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(values_[2], "/Brett/Neu");
  EXPECT_EQ(values_[5], " lead");
  // The comparison holds only if the optional has a value, so "7=" sets the variable to empty text
  // and does not unset it.
  EXPECT_EQ(values_[7], "");
  EXPECT_NE(output.find("Warnung: [68] Syntaxfehler in der SORTWERK.VAR Datei"), std::string::npos) << output;
  EXPECT_EQ(output.find("[68]"), output.rfind("[68]")) << "one bad line, one warning";
  EXPECT_FALSE(Exists("SORTWERK.VAR"));
}

TEST_F(BatchRunTest, APatternWithoutVariablesIgnoresSortwerkVar) {
  WriteScript("bin/ANSWER.EXE", "echo 1=x > sortwerk.var\n");
  batches_.Add("ANSWER");
  context_.settings.quiet = false;
  testing::internal::CaptureStdout();
  RunBatch(Commands(false), false, context_);
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("[78] Muster definiert keine Variablen - SORTWERK.VAR ignoriert"), std::string::npos)
      << output;
  EXPECT_FALSE(Exists("sortwerk.var"));
  EXPECT_FALSE(values_[1]);
}

TEST_F(BatchRunTest, VariableFileLinesAreCutLikeTheOriginalReader) {
  // One read takes at most 8191 characters: the two of "1=" and 8189 of the value. "tail" then
  // stands as a line without a key, and reading still goes on to 3=x.
  WriteFile("SORTWERK.VAR", "1=" + std::string(8189, 'a') + "tail\n3=x");
  TextFile stream;
  ASSERT_TRUE(stream.Open(Path("SORTWERK.VAR")));
  testing::internal::CaptureStdout();
  ReadVariableFile(context_, true, slots_, stream);
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(values_[1], std::string(8189, 'a'));
  EXPECT_EQ(values_[3], "x");
  EXPECT_NE(output.find("[68]"), std::string::npos) << "the rest of the long line is a line of its own";
}

TEST_F(BatchRunTest, CtrlCBetweenCommandsStopsTheRun) {
  batches_.Add("exit 0");
  context_.abort_requested = 1;
  // RunBatch ends the process here, so EXPECT_EXIT runs it in a child. The command itself would
  // return 0; status 1 comes from the stop.
  EXPECT_EXIT(RunBatch(Commands(false), false, context_), ::testing::ExitedWithCode(1), "");
}

// --- values from the message stay data ---

const char* const kHostileValues[] = {
    "x; touch pwned",  "$(touch pwned)", "`touch pwned`", "a > out.txt", "\"q\" b", "'",
    "a\\",             "| touch pwned",  "&& touch pwned", "\"; touch pwned; \"", "' ; touch pwned ; '",
    "< /etc/passwd",   "a\nb",           "${HOME}",        "%PATH%",
};

TEST_F(BatchRunTest, HostileValuesAreOneArgumentOfAProgram) {
  WriteTool("TOOL.EXE");
  batches_.Add("TOOL $1 --end");
  for (const char* value : kHostileValues) {
    values_[1] = value;
    context_.action_results.batch_report.RemoveAll();
    RunBatch(Commands(), false, context_);
    std::vector<std::string> expected;
    std::string text = value;
    // The recorder writes one argument per line.
    size_t start = 0;
    // A value with a line break, a\nb, reads back as two lines though it was one argument, so the
    // expectation is split the same way.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      expected.push_back(text.substr(start, nl - start));
    }
    expected.push_back(text.substr(start));
    expected.push_back("--end");
    EXPECT_EQ(ReadLines("args0.txt"), expected) << value;
    EXPECT_EQ(ReportLine(0), std::string("TOOL ") + value + " --end ") << value;
    // These files appear only if a shell ran part of a value or a > in it was taken as a
    // redirection.
    EXPECT_FALSE(Exists("pwned")) << value;
    EXPECT_FALSE(Exists("out.txt")) << value;
  }
}

TEST_F(BatchRunTest, HostileValuesStayDataThroughTheInterpreter) {
  // A shell function is no file, so the first try fails and the second try
  // gives the line to the interpreter. The function hands its argument
  // count and arguments to the recorder.
  WriteTool("TOOL.EXE");
  std::string record = "f() { " + Path("bin/TOOL.EXE") + " \"$#\" \"$@\"; }; ";
  // The forms put $1 in places where a shell needs different quoting: bare, inside double or
  // single quotes, after a literal backslash, and inside command substitutions.
  struct Form {
    std::string command;
    std::string prefix;  // what f receives around the value
    std::string suffix;
  } forms[] = {
      {record + "f $1", "", ""},
      {record + "f pre$1post", "pre", "post"},
      {record + "f \"in $1 dq\"", "in ", " dq"},
      {record + "f 'in $1 sq'", "in ", " sq"},
      {record + "f \\\\$1", "\\", ""},
      {record + "f \"\\\\$1\"", "\\", ""},
      {record + "f \"$(printf %s $1)\"", "", ""},
      {record + "f \"$(printf %s \"($1)\")\"", "(", ")"},
      {record + "f `printf %s \"$1\"`", "", ""},
  };
  for (const Form& form : forms) {
    batches_.RemoveAll();
    batches_.Add(form.command);
    for (const char* value : kHostileValues) {
      values_[1] = value;
      context_.action_results.batch_report.RemoveAll();
      // Without this a round in which f is never called could pass on the recording of the round
      // before.
      std::filesystem::remove(Path("args0.txt"));
      RunBatch(Commands(), false, context_);
      // The leading 1 is the argument count: whatever blanks or quotes the value has, f must get a
      // single argument.
      std::string expected = "1\n" + form.prefix + value + form.suffix + "\n";
      // What an unquoted backquote form produces is split into words by the
      // shell, as the command asks; only safety counts there.
      bool exact = form.command.find('`') == std::string::npos;
      if (exact) {
        EXPECT_EQ(ReadFile("args0.txt"), expected) << form.command << " with " << value;
      }
      EXPECT_EQ(ReportLine(0).find("*Fehler*"), std::string::npos) << ReportLine(0);
      EXPECT_FALSE(Exists("pwned")) << form.command << " with " << value;
      EXPECT_FALSE(Exists("out.txt")) << form.command << " with " << value;
    }
  }
}

TEST_F(BatchRunTest, ACommandWithoutProgramNameKeepsValuesOutOfTheShell) {
  // A leading blank, or an empty value in the place of the program, leaves
  // the interpreter to read the line.
  WriteTool("TOOL.EXE");
  batches_.Add(" TOOL.EXE $1");
  // $2 is unset, so this line begins with a blank as well. Both commands record into the same
  // file, and the comparison below sees the second one's recording.
  batches_.Add("$2 " + Path("bin/TOOL.EXE") + " $1");
  for (const char* value : kHostileValues) {
    values_[1] = value;
    context_.action_results.batch_report.RemoveAll();
    std::filesystem::remove(Path("args0.txt"));
    RunBatch(Commands(), false, context_);
    EXPECT_EQ(ReadFile("args0.txt"), std::string(value) + "\n") << value;
    EXPECT_FALSE(Exists("pwned")) << value;
    EXPECT_FALSE(Exists("out.txt")) << value;
  }
}

TEST_F(BatchRunTest, AnExportedPathIsOneArgumentToo) {
  WriteTool("TOOL.EXE");
  std::string exported = MakeDirectory("a b") + "/x>y;z";
  context_.action_results.exported_files.Add(exported);
  batches_.Add("TOOL");
  RunBatch(Commands(), false, context_);
  EXPECT_EQ(ReadLines("args0.txt"), Lines({exported}));
  // y would be created if the > in the path acted as an operator.
  EXPECT_FALSE(Exists("y"));
}

}  // namespace
