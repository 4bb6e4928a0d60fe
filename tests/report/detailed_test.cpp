// The detailed report: entries with their action, header and trigger
// sections, the reason block, and the report message.
#include "report/detailed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "run/filter_context.h"
#include "run/current_message.h"
#include "report/framing.h"
#include "report_test_support.h"

namespace {

using report_test::C;
using report_test::Message;
using report_test::SplitMessage;

// The count must not be negative: the cast would turn -1 into a huge length. The tests pass it the
// column under which a continuation line starts, such as 21 for a 5-blank indent plus the 16
// characters of "Verschoben nach ".
std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Holds one prepared message in context.current, so a test only adds patterns, hits and results.
// The helpers call the writers with fixed arguments and hand back the plain text for comparison.
class DetailedTest : public report_test::ReportFixture {
 protected:
  DetailedTest() {
    // Shows up as "Nachricht Nr. 4" in the heading of an entry.
    context.messages_read = 4;
    CurrentMessage& m = context.current;
    m.bet = "Kaufen Sie jetzt";
    m.abs = "werbung@spam.example (Werber)";
    m.mid = "abc123@spam.example";
    m.len = 900;
    // Length and header bytes are added up in the deletion line: 900 + 124 gives "1024 Bytes".
    m.header_bytes = 124;
    // RF_FROM_HEADER is what brings a recipient into the EMP lines of the header excerpt;
    // recipients that a test adds with RF_TARGET stay out of it.
    m.recipients.Add("/Alt/Brett", RF_FROM_HEADER);
    m.recipients.Add("point@box.example", RF_FROM_HEADER);
  }

  // Records a hit of `leaf` (created as needed) on key with text.
  void Hit(PatternRecord& pattern, int leaf, int key, const char* text) {
    // Leaves are numbered from 0 and gaps are filled: a first hit on leaf 1 creates leaves 0 and
    // 1, and leaf 0 stays without hits.
    Condition& c = pattern.condition;
    while (c.LeafCount() <= leaf) c.leaves.Add(new ConditionLeaf);
    ConditionLeaf& l = c.Leaf(leaf);
    // Both arrays are missing until the leaf has its first hit, so a leaf created only to fill a
    // gap keeps them null.
    if (!l.hit_texts) l.hit_texts = std::make_unique<StrArray>();
    if (!l.hit_keys) l.hit_keys = std::make_unique<IntArray>();
    // Text and key are parallel: element i of one belongs to element i of the other, so they have
    // to be added in pairs.
    l.hit_texts->Add(text);
    l.hit_keys->Add(key);
  }

  // The entry for pattern, written to a work file.
  std::string Entry(PatternRecord& pattern, bool executed = true) {
    // The stream is closed before the file is read back, so no buffered text is missing from the
    // result. An entry that is suppressed gives an empty string.
    File stream;
    EXPECT_TRUE(stream.Open(Path("ENTRY"), File::Mode::kWrite));
    WriteReportEntry(context, context.current, executed, &stream, pattern);
    EXPECT_TRUE(stream.Close());
    return report_test::ReadAll(Path("ENTRY"));
  }

  // Collects the action lines with the indent of 5 that the full entry has too. With executed
  // false the lines are a preview taken from the pattern; indent_first false leaves out the blanks
  // before the first line.
  std::string Actions(PatternRecord& pattern, bool executed, bool indent_first = true) {
    std::string out;
    WriteActionLines(out, pattern, 5, indent_first, executed, context.current, context);
    return out;
  }

  // The index is the digit after the dollar sign: index 1 fills $1. It has to be below
  // kPatternVariableCount, as nothing here checks it; the array is made at the first call and kept
  // for later ones.
  void SetVariable(PatternRecord& pattern, int index, const char* value) {
    if (!pattern.variables) pattern.variables = std::make_unique<PatternVariable[]>(kPatternVariableCount);
    pattern.variables[index].value = value;
  }
};

// Compares a whole entry, so the order of the sections and the closing blank line are fixed here
// as well.
TEST_F(DetailedTest, EntryForAMoveIntoTwoBoards) {
  PatternRecord& p = AddPattern("Werbung");
  p.flags |= kFlagVerschieben;
  p.boards.Add("/Werbung");
  p.boards.Add("/Spam/Sammel");
  // The targets join the same recipient list as the header's own, yet the excerpt expected below
  // has just the two EMP lines from the fixture.
  context.current.recipients.Add("/Werbung", RF_TARGET);
  context.current.recipients.Add("/Spam/Sammel", RF_TARGET);
  Hit(p, 0, kKeyBet, "Kaufen Sie jetzt");
  EXPECT_EQ(Entry(p), C("> Muster *Werbung* paßt auf Nachricht Nr. 4\r\n"
                        " o Aktionen\r\n"
                        "     Verschoben nach /Werbung\r\n") +
                          Blanks(21) + "/Spam/Sammel\r\n" +
                          " o Headerauszug\r\n"
                          "     EMP: /Alt/Brett\r\n"
                          "     EMP: point@box.example\r\n"
                          "     BET: Kaufen Sie jetzt\r\n"
                          "     ABS: werbung@spam.example (Werber)\r\n"
                          "     MID: abc123@spam.example\r\n" +
                          C(" o Auslöser:\r\n") +
                          "     BET: Kaufen Sie jetzt\r\n"
                          "\r\n");
}

// Numbers count from 1 in the order of adding, so the second pattern is "Muster 2", without the
// stars that enclose a name.
TEST_F(DetailedTest, UnnamedPatternIsNamedByItsNumber) {
  AddPattern();
  PatternRecord& p = AddPattern();
  // A mark is no substitute for a name: the heading still uses the number.
  p.mark = "*";
  std::string entry = Entry(p);
  EXPECT_EQ(entry.substr(0, entry.find("\r\n")), C("> Muster 2 paßt auf Nachricht Nr. 4"));
}

// Five hits give four lines. A repeat is dropped only if leaf, key and text all agree, case aside,
// and the spelling of the first hit is the one shown.
TEST_F(DetailedTest, TriggerLinesSkipCaseInsensitiveRepeatsOfOneLeafAndKey) {
  PatternRecord& p = AddPattern("T");
  Hit(p, 0, kKeyEmp, "/Werbung/Neu");
  Hit(p, 0, kKeyEmp, "/WERBUNG/neu");   // same leaf, same key: once
  Hit(p, 0, kKeyKop, "/werbung/neu");   // another key: listed
  Hit(p, 1, kKeyEmp, "/werbung/NEU");   // another leaf: listed
  Hit(p, 1, kKeyBet, "");               // a leaf that holds without a text
  std::string out;
  WriteTriggerLines(out, p, 5, nullptr, context.key_table);
  EXPECT_EQ(out,
            "     EMP: /Werbung/Neu\r\n"
            "     KOP: /werbung/neu\r\n"
            "     EMP: /werbung/NEU\r\n"
            "     BET: \r\n");
}

// Once the actions have run, the lines come from context.action_results and not from the pattern:
// the batch shows "X" where the pattern has $1, and the deleted board is "/Alt/Brett", not the
// pattern's "/alt".
TEST_F(DetailedTest, ExecutedActionsShowTheReportLists) {
  PatternRecord& p = AddPattern("Alles");
  p.exports.Add("C:\\OUT\\A.TXT");
  // Exports are stored in twos, the file name followed by a second element that is not printed.
  // The export report keeps the same layout with "dummy" in that place, so a lone name would shift
  // the names after it.
  p.exports.Add("f");
  p.exports.Add("C:\\OUT\\B$$.TXT");
  p.exports.Add("f");
  p.flags |= kFlagDel;
  p.batches.Add("tu.bat $1");
  p.sends.Add("*");
  p.delete_texts.Add("/alt");
  context.action_results.export_report.Add("C:\\OUT\\A.TXT *Fehler*");
  context.action_results.export_report.Add("dummy");
  context.action_results.export_report.Add("C:\\OUT\\B07.TXT");
  context.action_results.export_report.Add("dummy");
  context.action_results.exported_files.Add("C:\\OUT\\B07.TXT");
  context.action_results.exported_files.Add("C:\\OUT\\C.TXT");
  // The element brings its own line break and its own 22 blanks, which is 5 plus the 17 characters
  // of "Batch gestartet: ". It is printed as it stands.
  context.action_results.batch_report.Add("tu.bat X C:\\OUT\\B07.TXT\r\n" + Blanks(22) + "=> Fehler [1]");
  context.action_results.files_sent.Add("C:\\OUT\\B07.TXT");
  context.action_results.deleted_boards.Add("/Alt/Brett");
  // Each list aligns under its own first element: 5 + 16 = 21 for "Exportiert nach ", 5 + 30 = 35
  // for "Exportdateien wieder gelöscht ".
  EXPECT_EQ(Actions(p, true),
            "     Exportiert nach C:\\OUT\\A.TXT *Fehler*\r\n" + Blanks(21) + "C:\\OUT\\B07.TXT\r\n" +
                C("     Exportdateien wieder gelöscht C:\\OUT\\B07.TXT\r\n") + Blanks(35) + "C:\\OUT\\C.TXT\r\n" +
                "     Batch gestartet: tu.bat X C:\\OUT\\B07.TXT\r\n" + Blanks(22) + "=> Fehler [1]\r\n" +
                "     Datei verschickt C:\\OUT\\B07.TXT\r\n" + C("     EMP gelöscht: /Alt/Brett\r\n"));
}

// Before a run there are no results to show, so the pattern's own lists are printed with their
// variables filled in: with $1 as "Neu", X$1.TXT becomes XNeu.TXT.
TEST_F(DetailedTest, PreviewShowsThePatternsOwnListsExpanded) {
  PatternRecord& p = AddPattern("Vorschau");
  SetVariable(p, 1, "Neu");
  p.boards.Add("/Ablage/$1");
  p.exports.Add("C:\\OUT\\X$1.TXT");
  p.exports.Add("f");
  p.imports.Add("C:\\IN\\Y$1.TXT");
  p.delete_texts.Add("/alt/$1");
  EXPECT_EQ(Actions(p, false),
            "     Kopiert nach /Ablage/Neu\r\n"
            "     Exportiert nach C:\\OUT\\XNeu.TXT\r\n"
            "     Datei importiert C:\\IN\\YNeu.TXT\r\n" +
                C("     EMP gelöscht: /alt/Neu\r\n"));
}

// Sets one action of nearly every kind in a single pattern, because the order of the lines is part
// of what is expected, whatever the order of the assignments.
TEST_F(DetailedTest, EveryKindOfActionLineInItsOrder) {
  PatternRecord& p = AddPattern("Alle");
  SetVariable(p, 2, "wert");
  p.boards.Add("/Kopie");
  p.attributes = kAttributeHalten | kAttributeLoeschen | kAttributeGelesen | kAttributeFarbig;
  // Set but empty still counts as asked for and gives the "Reimportiert" line; the patterns of the
  // other tests leave it unset and get none.
  p.reimport = "";
  p.flags |= kFlagArchiv;
  p.flags2 |= kFlag2Erhalten;
  p.mark = "Spam";
  p.new_discussion_in = "/Diskussion/$2";
  p.new_reply_to = "antwort@$2.example";
  // Keys and values are parallel lists. A value is expanded like other texts, while an empty one,
  // as for ORG below, is reported as a deleted header.
  p.header_edit_keys.Add(kKeyStichwort);
  p.header_edit_values.Add("neu $2");
  p.header_edit_keys.Add(kKeyOrg);
  p.header_edit_values.Add("");
  EXPECT_EQ(Actions(p, false), C("     Kopiert nach /Kopie\r\n"
                                 "     Auf 'halten' 'löschen' 'gelesen' 'farbig' gesetzt\r\n"
                                 "     Reimportiert\r\n"
                                 "     Archiviert\r\n"
                                 "     Erhalten\r\n"
                                 "     Markiert mit \"Spam\"\r\n"
                                 "     Diskussion-In gesetzt auf /Diskussion/wert\r\n"
                                 "     Antwort-An gesetzt auf antwort@wert.example\r\n"
                                 "     Neuer Header STICHWORT: neu wert\r\n"
                                 "     Header ORG gelöscht\r\n"));
}

// Only one line tells what became of the message. A pattern with several such flags gets the one
// that ranks first: both kFlagBeziehen and kFlagLoeschen go before kFlagVerschieben.
TEST_F(DetailedTest, BoardActionLineIsTheFirstThatApplies) {
  PatternRecord& ref = AddPattern("R");
  ref.flags |= kFlagBeziehen | kFlagVerschieben;
  ref.boards.Add("/Bezug");
  EXPECT_EQ(Actions(ref, true), "     Bezug erstellt in /Bezug\r\n");
  PatternRecord& del = AddPattern("D");
  del.flags |= kFlagLoeschen | kFlagVerschieben;
  del.flags2 |= kFlag2DeleteMessage;
  del.delete_texts.Add("/nicht/gezeigt");
  // 900 bytes of content plus 124 of header.
  EXPECT_EQ(Actions(del, true), C("     Gelöscht (1024 Bytes)\r\n"));
}

// An empty new_discussion_in is reported as not set, but only while the message has shown no such
// header of its own.
TEST_F(DetailedTest, DiscussionInLineOnlyWithoutADiscussionInHeader) {
  PatternRecord& p = AddPattern("D");
  p.new_discussion_in = "";
  EXPECT_EQ(Actions(p, true), "     Diskussion-In nicht gesetzt\r\n");
  context.current.diskussion_in_seen = true;
  // No action line is left, but the caller that asked for no first indent has already begun a
  // line, so the line end is still written.
  EXPECT_EQ(Actions(p, true, false), "\r\n");
}

// The first line can continue a line the caller has begun. Its indent is then left out but still
// counted for the lines below: 5 + 13 for "Kopiert nach " puts "/B" at column 18.
TEST_F(DetailedTest, FirstLineIndentOnlyWhenAsked) {
  PatternRecord& p = AddPattern("I");
  p.boards.Add("/A");
  p.boards.Add("/B");
  p.flags |= kFlagArchiv;
  EXPECT_EQ(Actions(p, true, false), "Kopiert nach /A\r\n" + Blanks(18) + "/B\r\n     Archiviert\r\n");
  PatternRecord& none = AddPattern("N");
  EXPECT_EQ(Actions(none, true, false), "\r\n");
  // With the indent asked for, no line is open, so a pattern without actions writes nothing at
  // all.
  EXPECT_EQ(Actions(none, true, true), "");
}

// The first flag after the indent takes every second element, as the paired lists need: it gives
// eins, zwei, drei, and without it all five appear. Continuation lines start behind indent, title
// and one blank: 0 + 6 in the first call, 3 + 2 in the second.
TEST_F(DetailedTest, TitledListsAlignUnderTheFirstElement) {
  StrArray list;
  list.Add("eins");
  list.Add("x");
  list.Add("zwei");
  list.Add("y");
  list.Add("drei");
  std::string out;
  WriteStrArray(out, list, "Titel", 0, true, false, false, nullptr, context);
  EXPECT_EQ(out, "Titel eins\r\n      zwei\r\n      drei\r\n");
  out.clear();
  WriteStrArray(out, list, "T", 3, false, true, false, nullptr, context);
  EXPECT_EQ(out, "   T eins\r\n     x\r\n     zwei\r\n     y\r\n     drei\r\n");
  StrArray empty;
  out.clear();
  // An empty list leaves out its title too.
  WriteStrArray(out, empty, "Titel", 5, false, true, false, nullptr, context);
  EXPECT_EQ(out, "");
}

// The last flag asks for expansion, which needs the variables of a pattern. A null pattern then
// ends the program with status 1; the call runs in a child process, so the test itself goes on.
TEST_F(DetailedTest, ExpandingWithoutAPatternIsAnInternalError) {
  StrArray list;
  list.Add("x");
  std::string out;
  EXPECT_EXIT(WriteStrArray(out, list, "T", 0, false, false, true, nullptr, context),
              ::testing::ExitedWithCode(1), "");
}

// The texts come first, one line each, and a blank line closes them. The empty second text is a
// line of its own, so two blank lines stand before the heading. "##" is the prefix when the
// settings name none.
TEST_F(DetailedTest, ReasonBlockWithTextsAndDefaultPrefix) {
  PatternRecord& p = AddPattern("Werbung");
  SetVariable(p, 0, "Spam");
  p.texts.Add("Verschoben wegen $0.");
  p.texts.Add("");
  p.flags |= kFlagGrund;
  Hit(p, 0, kKeyAbs, "werbung@spam.example (Werber)");
  Hit(p, 1, kKeyBet, "Kaufen");
  std::string out;
  WriteReasonBlock(out, p, context.settings, context.key_table);
  EXPECT_EQ(out,
            "Verschoben wegen Spam.\r\n"
            "\r\n"
            "\r\n"
            "## Muster *Werbung* :\r\n"
            "##  ABS: werbung@spam.example (Werber)\r\n"
            "##  BET: Kaufen\r\n"
            "\r\n");
}

// The heading carries the whole prefix of 17 characters, the trigger lines only its first 10,
// "Sortwerk-H", followed by two blanks.
TEST_F(DetailedTest, ReasonBlockCutsALongPrefixInTheTriggerLines) {
  context.settings.prefix = "Sortwerk-Hinweis:";
  AddPattern();
  PatternRecord& p = AddPattern();
  p.flags |= kFlagGrund;
  Hit(p, 0, kKeyBet, "Kaufen");
  std::string out;
  WriteReasonBlock(out, p, context.settings, context.key_table);
  EXPECT_EQ(out,
            "Sortwerk-Hinweis: Muster 2 :\r\n"
            "Sortwerk-H  BET: Kaufen\r\n"
            "\r\n");
}

// The hit alone writes nothing, as the triggers depend on kFlagGrund. That is why the second call
// can go on with the same string without clearing it.
TEST_F(DetailedTest, ReasonBlockWithoutGrundHoldsOnlyTheTexts) {
  PatternRecord& p = AddPattern("T");
  Hit(p, 0, kKeyBet, "Kaufen");
  std::string out;
  WriteReasonBlock(out, p, context.settings, context.key_table);
  EXPECT_EQ(out, "");
  p.texts.Add("Hinweis");
  WriteReasonBlock(out, p, context.settings, context.key_table);
  EXPECT_EQ(out, "Hinweis\r\n\r\n");
}

// With selectoutput on, a pattern without kFlagAusgabe leaves no trace in the report, not even a
// heading.
TEST_F(DetailedTest, SelectOutputWritesOnlyMarkedPatterns) {
  context.settings.selectoutput = true;
  PatternRecord& quiet = AddPattern("Still");
  EXPECT_EQ(Entry(quiet), "");
  PatternRecord& shown = AddPattern("Laut");
  shown.flags |= kFlagAusgabe;
  EXPECT_NE(Entry(shown), "");
}

// The report work file and the screen (verbose) alike.
TEST_F(DetailedTest, FailedReportStreamStopsTheRun) {
  PatternRecord& p = AddPattern("P");
  // /dev/full opens normally but refuses the data. The exit codes keep the outcomes apart: 2 if it
  // could not be opened, 0 if the failed write went unnoticed, 1 if the run was stopped.
  EXPECT_EXIT(
      {
        File full;
        if (!full.Open("/dev/full", File::Mode::kAppend)) std::exit(2);
        WriteReportEntry(context, context.current, true, &full, p);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  // With a null stream the screen is the only place the entry goes to, so the second case tests
  // that path alone. Redirecting stdout happens in the child process and leaves the test's own
  // output as it was.
  context.settings.verbose = true;
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/full", "w", stdout) == nullptr) std::exit(2);
        WriteReportEntry(context, context.current, true, nullptr, p);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

// A report board that is set but empty stands for the default board, seen in the EMP line below.
TEST_F(DetailedTest, ReportMessageCarriesTheCollectedEntries) {
  context.settings.report_board = "";
  // Opened for reading as well as writing, because the report message takes its body back out of
  // this file.
  ASSERT_TRUE(context.report_work.Open(Path("SWKTMP.TMP"), File::Mode::kReadWrite, true));
  std::string collected = "Puffer: C:\\QP\\PUFFER (25.03.1997, 14:05, 10 Bytes)\r\n\r\n";
  PatternRecord& p = AddPattern("P");
  p.flags |= kFlagArchiv;
  context.report_work.Write(collected);
  WriteReportEntry(context, context.current, true, &context.report_work, p);
  OpenOutput(10);
  WriteDetailedReport(context, context.output);
  Message m = SplitMessage(OutputAfter(10));
  EXPECT_EQ(m.emp, C("/»Netzanruf"));
  EXPECT_TRUE(std::regex_match(m.bet, std::regex("[0-9]{2}:[0-9]{2}" + C(" - Sortwerk - Ausführl\\. Bericht"))))
      << m.bet;
  // The body keeps the order of writing: the buffer line first, the entry after it.
  EXPECT_EQ(m.body.substr(0, collected.size()), collected);
  EXPECT_NE(m.body.find("     Archiviert\r\n"), std::string::npos) << m.body;
  EXPECT_EQ(m.rest, "");
}

// With a report directory set, the message becomes a single new file there and the regular output
// gets nothing.
TEST_F(DetailedTest, ReportMessageIntoADirectory) {
  std::filesystem::create_directories(dir_ / "spool");
  context.settings.report_board = "/Berichte/Lang";
  context.settings.report_directory = Path("spool");
  ASSERT_TRUE(context.report_work.Open(Path("SWKTMP.TMP"), File::Mode::kReadWrite, true));
  context.report_work.Write("Inhalt\r\n");
  OpenOutput(10);
  WriteDetailedReport(context, context.output);
  EXPECT_EQ(OutputAfter(10), "");
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(dir_ / "spool")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  Message m = SplitMessage(report_test::ReadAll(files[0].string()));
  EXPECT_EQ(m.emp, "/Berichte/Lang");
  EXPECT_EQ(m.body, "Inhalt\r\n");
}

// The board is set here as well, so it is the closed work file alone that prevents the message.
TEST_F(DetailedTest, NoReportMessageWithoutTheWorkFile) {
  context.settings.report_board = "";
  OpenOutput(10);
  WriteDetailedReport(context, context.output);
  EXPECT_EQ(OutputAfter(10), "");
}

// The work file does hold text, but no action has been recorded in the context, and that decides.
TEST_F(DetailedTest, OnlyWhenActedSuppressesTheReportMessage) {
  context.settings.report_board = "";
  context.settings.report_only_when_acted = true;
  ASSERT_TRUE(context.report_work.Open(Path("SWKTMP.TMP"), File::Mode::kReadWrite, true));
  context.report_work.Write("x\r\n");
  OpenOutput(10);
  WriteDetailedReport(context, context.output);
  EXPECT_EQ(OutputAfter(10), "");
}

}  // namespace
