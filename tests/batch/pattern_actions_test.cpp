// EXPORT and BATCH as the action phase calls them: with a loaded pattern
// record, its export list, numbers, flags and variables.
#include <gtest/gtest.h>

#include "run/filter_context.h"
#include "batch/batch_run.h"
#include "batch/export.h"
#include "pattern/evaluation.h"
#include "pattern/pattern_file.h"
#include "support/scratch_directory.h"

namespace {

// Drives both actions with one pattern record and one context, as they share state: ExportMessage
// leaves its files in action_results, and RunBatch takes them from there for the command line. The
// counters and variables that the actions change belong to the pattern and are checked there.
class PatternActionsTest : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    SearchOwnProgramsFirst();
    context_.settings.quiet = true;
  }

  // The array and the flag are set together. Each call makes a new array, so values have to be
  // assigned afterwards.
  void GiveVariables() {
    pattern_.variables = std::make_unique<PatternVariable[]>(kPatternVariableCount);
    pattern_.flags2 |= kFlag2HasVariables;
  }

  void MakeBuffer(const std::string& subject, const std::string& body) {
    std::string text = "EMP: /x\r\nBET: " + subject + "\r\nLEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    WriteFile("PUFFER", text);
    ASSERT_TRUE(context_.input.Open(Path("PUFFER"), File::Mode::kRead));
    context_.buffer_path = Path("PUFFER");
    context_.current.message_start = 0;
    context_.current.bet = subject;
    context_.current.len = static_cast<int64_t>(body.size());
  }

  FilterContext context_;
  PatternRecord pattern_{1};
};

TEST_F(PatternActionsTest, ExportThenBatchWithTheExportedFileAndVariables) {
  // The directory is "Out" while the target says "OUT", so the expected path shows the spelling
  // found on disk.
  MakeDirectory("Out");
  pattern_.exports.Add(Path("OUT"));
  pattern_.exports.Add("d");
  pattern_.export_numbers.Add(0);
  // The value put in for $1 contains a blank, yet it must reach the tool as one argument. The
  // exported file is added behind it.
  pattern_.batches.Add("TOOL.EXE $1");
  GiveVariables();
  pattern_.variables[1].value = "Ihre Anfrage";
  // The script records its argument count, both arguments and the variable SWK1 from its
  // environment, then leaves a new value for variable 1 in SORTWERK.VAR.
  WriteScript("bin/TOOL.EXE",
              "printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$SWK1\" > '" + Path("args.txt") + "'\n"
              "printf '1=neu\\n' > SORTWERK.VAR\n");
  MakeBuffer("Re: Ihre Anfrage vom 3.4.", "Text\r\n");

  // The export has to run first, since the batch call takes the file name from its results.
  ExportMessage(pattern_, context_.current, context_);
  ASSERT_EQ(context_.action_results.exported_files.GetSize(), 1);
  std::string exported = Path("Out/ReIhreAn.fra");
  EXPECT_EQ(context_.action_results.exported_files.GetAt(0), exported);
  EXPECT_EQ(ReadFile("Out/ReIhreAn.fra"), "Text\r\n");

  RunBatch(pattern_, false, context_);
  EXPECT_EQ(ReadFile("args.txt"), "2\nIhre Anfrage\n" + exported + "\nIhre Anfrage\n");
  ASSERT_EQ(context_.action_results.batch_report.GetSize(), 1);
  // The report shows the command without any quoting, although the tool received two separate
  // arguments.
  EXPECT_EQ(std::string(context_.action_results.batch_report.GetAt(0)), "TOOL.EXE Ihre Anfrage " + exported);
  // The value written by the tool replaces the old one, and the file that carried it is gone after
  // the run.
  EXPECT_EQ(pattern_.variables[1].value, "neu");
  EXPECT_FALSE(Exists("SORTWERK.VAR"));
}

TEST_F(PatternActionsTest, NumberedExportAdvancesThePatternsNumber) {
  MakeDirectory("out");
  WriteFile("out/M01.TXT", "");
  pattern_.exports.Add(Path("out") + "/M$$.TXT");
  pattern_.exports.Add("f");
  pattern_.export_numbers.Add(1);
  MakeBuffer("x", "b");
  ExportMessage(pattern_, context_.current, context_);
  // Number 1 is taken, so the export uses 2 and leaves 3 in the pattern record.
  EXPECT_EQ(context_.action_results.exported_files.GetAt(0), Path("out/M02.TXT"));
  EXPECT_EQ(pattern_.export_numbers.GetAt(0), 3);
}

TEST_F(PatternActionsTest, AmendeAtTheEndRunsWithoutVariables) {
  pattern_.flags |= kFlagAmende;
  pattern_.batches.Add("exit $1");
  // A file left from an earlier message must not be handed to a command that runs at the end.
  context_.action_results.exported_files.Add(Path("stale.txt"));
  RunBatch(pattern_, true, context_);
  ASSERT_EQ(context_.action_results.batch_report.GetSize(), 1);
  // The first blank belongs to the command, where $1 gives nothing; the second stands before the
  // file name, which is empty here.
  EXPECT_EQ(std::string(context_.action_results.batch_report.GetAt(0)), "exit  ");
}

TEST_F(PatternActionsTest, ReadVariableFileFillsThePatternsVariables) {
  GiveVariables();
  // A script on Linux writes LF; the values keep their bytes, which are
  // often the message's own.
  WriteFile("vars", "0=null\r\n9=neun\n1=Gr\xC3\xBC\xC3\x9F" "e\n");
  TextFile stream;
  ASSERT_TRUE(stream.Open(Path("vars"), false));
  ReadVariableFile(context_, pattern_, stream);
  EXPECT_EQ(pattern_.variables[0].value, "null");
  EXPECT_EQ(pattern_.variables[9].value, "neun");
  // The literal is split because "e" is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  EXPECT_EQ(pattern_.variables[1].value, "Gr\xC3\xBC\xC3\x9F" "e");
  // A variable with no line in the file stays unset, which differs from an empty value.
  EXPECT_FALSE(pattern_.variables[5].value);
}

// The batch command line is expanded by its own routine, which marks the
// inserted values; its text must be what every other action text gets.
TEST_F(PatternActionsTest, CommandExpansionAgreesWithTheActionTexts) {
  const char* commands[] = {
      "TOOL $1 $2", "\\$1\\", "\\$1", "A\\B", "\\\\$1", "x$", "$$1", "$1$9$0", "\\x $",
      "p\\\\\\$1",
  };
  // The pass without variables has to come first, because GiveVariables is not undone.
  for (bool with_variables : {false, true}) {
    if (with_variables) {
      GiveVariables();
      pattern_.variables[1].value = "eins";
      // The three values cover one that is set but empty, a short one and one long enough to
      // matter for a length limit; the other variables stay unset.
      pattern_.variables[0].value = "";
      pattern_.variables[9].value = std::string(5000, 'n');
    }
    VariableSlots slots{};
    if (with_variables) {
      // The slots point at the pattern's own values, so both routines expand from the same data.
      // Without variables they remain null.
      for (int d = 0; d < kPatternVariableCount; ++d) slots[d] = &pattern_.variables[d].value;
    }
    for (const char* command : commands) {
      EXPECT_EQ(ExpandCommand(command, with_variables, slots).text, ExpandVariables(command, pattern_))
          << command << (with_variables ? " with variables" : "");
    }
    // With variables this would come to 4000 + 2 * 5000 + 5 = 14005 characters, so both routines
    // must cut or keep the text alike. The next text does the same with plain characters alone.
    std::string at_limit = std::string(4000, 'c') + "$9$9 tail";
    EXPECT_EQ(ExpandCommand(at_limit, with_variables, slots).text, ExpandVariables(at_limit, pattern_));
    std::string beyond(9000, 'c');
    EXPECT_EQ(ExpandCommand(beyond, with_variables, slots).text, ExpandVariables(beyond, pattern_));
  }
}

}  // namespace
