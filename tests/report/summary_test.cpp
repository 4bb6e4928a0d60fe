// The summary report: body lines, size line, count rows, board and pattern
// lines, and the message around them.
#include "report/summary.h"

#include <gtest/gtest.h>

#include <regex>

#include "run/messages.h"
#include "report/framing.h"
#include "report_test_support.h"

namespace {

using report_test::C;
using report_test::Message;
using report_test::SplitMessage;

// Checks the summary report byte for byte. The tests set counters, settings and patterns in the
// fixture's context, run the report on an output that already holds filler bytes, and compare what
// was written after them. Body() runs the report and leaves the split message in message_, while
// Head() supplies the opening of the expected text. context.buffer_size stands for the old size
// and the filler for the new one, so their difference drives the size line. log_board has to be
// assigned before a report or a board tally can be expected. Expected text with umlauts goes
// through C(), because the report is in code page 437.
class SummaryTest : public report_test::ReportFixture {
 protected:
  // Runs the report on an output of `new_size` bytes and returns the body
  // with the report time replaced by <JETZT>.
  std::string Body(int64_t new_size) {
    OpenOutput(new_size);
    WriteSummaryReport(context, context.output);
    // The same byte count is filler and skip, so the text handed over begins with the message, the
    // only place where SplitMessage looks for it. If nothing was written, a failure is recorded
    // and the body stays empty.
    message_ = SplitMessage(OutputAfter(new_size));
    std::string body = message_.body;
    // The title carries the clock time of the run, which no literal can match. Only the first
    // occurrence is replaced, so a second one would still show up as a difference.
    return std::regex_replace(body, std::regex("Bericht vom [0-9]{2}\\.[0-9]{2}\\.[0-9]{4}, [0-9]{2}:[0-9]{2}"),
                              "Bericht vom <JETZT>", std::regex_constants::format_first_only);
  }

  // The body up to the size line, for a buffer of 2048 bytes.
  std::string Head(const std::string& size_line) const {
    // The rule is as wide as the title with a real date, not with <JETZT>: 13 for "Sortwerk 1.41",
    // 3 for " - ", 12 for "Bericht vom " and 17 for "25.03.1997, 14:05" make 45. The size shown is
    // whatever context.buffer_size holds, so set that before calling.
    return "\r\nSortwerk 1.41 - Bericht vom <JETZT>\r\n" + std::string(45, '-') +
           "\r\n\r\nPuffer: C:\\QP\\PUFFER (25.03.1997, 14:05, " + std::to_string(context.buffer_size) +
           " Bytes)\r\n\r\n" + C(size_line) + "\r\n\r\n";
  }

  // Holds the message of the latest Body() call, so read it only after one.
  Message message_;
};

TEST_F(SummaryTest, RunWithoutHitsSaysSo) {
  context.settings.log_board = "";
  context.buffer_size = 2048;
  context.messages_read = 3;
  std::string body = Body(2048);
  EXPECT_EQ(body, Head("Größenänderung des Puffer: ca. 0 KB (0%)") +
                      "    3 Nachr. im Puffer\r\n\r\nKeine Nachrichten bearbeitet.\r\n");
  EXPECT_EQ(message_.emp, C("/»Netzanruf"));
  EXPECT_TRUE(std::regex_match(message_.bet, std::regex("[0-9]{2}:[0-9]{2} - Sortwerk - Bericht"))) << message_.bet;
  // Together with the exact body above this pins LEN: a value too small would leave the end of the
  // body in rest, one too large fails in SplitMessage.
  EXPECT_EQ(message_.rest, "");
  EXPECT_FALSE(std::filesystem::exists(context.host.swktmpii_path)) << "body file left behind";
}

TEST_F(SummaryTest, OnlyWhenActedSuppressesTheReport) {
  context.settings.log_board = "";
  context.settings.log_only_when_acted = true;
  context.buffer_size = 100;
  // Body() is no use here, since SplitMessage reports a failure when there is no message to split.
  OpenOutput(100);
  WriteSummaryReport(context, context.output);
  EXPECT_EQ(OutputAfter(100), "");
}

// The KB values fit adding 512 to the change and dividing by 1024, truncated toward zero: 512
// gives 1024 / 1024 = +1, but -1600 gives -1088 / 1024 = -1, not -2. The percentage is truncated
// too: -400 * 100 / 2048 = -19.5 becomes -19. A KB value of 0 has no sign even where the
// percentage has one. An old size of 0 gets no percentage, as there is nothing to divide by.
TEST_F(SummaryTest, SizeLineSignsRoundingAndPercentIn64Bits) {
  struct Case {
    int64_t old_size, new_size;
    const char* tail;
  } cases[] = {
      {2048, 2648, "+1 KB (+29%)"},
      {2048, 1648, "0 KB (-19%)"},
      {2048, 2048, "0 KB (0%)"},
      {2048, 2559, "0 KB (+24%)"},
      {2048, 2560, "+1 KB (+25%)"},
      {4096, 2496, "-1 KB (-39%)"},
      {0, 700, "+1 KB"},
      // The product of the change and 100 passes 2^31 here.
      {30000000, 55000000, "+24414 KB (+83%)"},
      {30000000, 5000000, "-24413 KB (-83%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.old_size) + " -> " + std::to_string(c.new_size));
    context.settings.log_board = "/Berichte";
    context.buffer_size = c.old_size;
    OpenOutput(c.new_size);
    WriteSummaryReport(context, context.output);
    Message m = SplitMessage(OutputAfter(c.new_size));
    // The text before the tail and the line end after it hold the value on both sides, so an
    // unwanted sign, or a percentage in the row with old size 0, makes the search fail.
    std::string expected = C("Größenänderung des Puffer: ca. ") + c.tail + "\r\n";
    EXPECT_NE(m.body.find(expected), std::string::npos) << m.body;
    EXPECT_EQ(m.emp, "/Berichte");
  }
}

TEST_F(SummaryTest, SizeCountsTheCollectedDetailedReport) {
  context.settings.log_board = "";
  context.settings.report_board = "";
  context.buffer_size = 2048;
  ASSERT_TRUE(context.report_work.Open(Path("SWKTMP.TMP"), File::Mode::kReadWrite, true));
  // The output alone would show no change. With these 600 bytes the new size counts as 2648, so
  // the line reads (600 + 512) / 1024 = +1 KB and 60000 / 2048 = +29%.
  context.report_work.Write(std::string(600, 'r'));
  std::string body = Body(2048);
  EXPECT_NE(body.find(C("ca. +1 KB (+29%)")), std::string::npos) << body;
}

TEST_F(SummaryTest, MovedAndCopiedRowsCountPerPatternAndTotalPerMessage) {
  context.settings.log_board = "";
  context.buffer_size = 2048;
  context.messages_read = 5;
  // Lower than the 3 + 2 hits of the patterns below, as one message can hit several. The total row
  // must show this counter and not the sum.
  context.messages_acted_on = 3;
  // The reference stays valid while more patterns are added, because the fixture keeps each record
  // behind its own unique_ptr.
  PatternRecord& move = AddPattern("Werbung");
  move.flags |= kFlagVerschieben;
  move.boards.Add("/Werbung");
  move.acted_count = 3;
  PatternRecord& copy = AddPattern();
  copy.boards.Add("/Archiv");
  copy.acted_count = 2;
  AddPattern("Nie");  // no hits: not listed
  EXPECT_EQ(Body(2048), Head("Größenänderung des Puffer: ca. 0 KB (0%)") +
                            "    5 Nachr. im Puffer\r\n"
                            "    3 Nachr. insgesamt bearbeitet\r\n"
                            "    2 Nachr. kopiert\r\n"
                            "    3 Nachr. verschoben\r\n"
                            "\r\n---\r\n\r\n"
                            "    3 Nachr. verschoben von Muster *Werbung*\r\n"
                            "    2 Nachr. kopiert    von Muster 2\r\n");
}

TEST_F(SummaryTest, DeletedKilobytesAreTruncated) {
  struct Case {
    uint32_t bytes;
    const char* kb;
  } cases[] = {{3100, "3"}, {1023, "0"}, {1024, "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    context.settings.log_board = "";
    context.buffer_size = 10000;
    context.messages_read = 4;
    context.messages_acted_on = 3;
    // Without this the records of the previous round would stay in the list, and the second round
    // would count 6 deleted messages instead of 3.
    ClearPatterns();
    PatternRecord& p = AddPattern("Weg");
    // Both flags are set for a deleted message. The next test sets kFlagLoeschen with a delete
    // text but without kFlag2DeleteMessage, and expects the "ggf. bearbeitet mit LOESCHEN=..." row
    // instead.
    p.flags |= kFlagLoeschen;
    p.flags2 |= kFlag2DeleteMessage;
    p.acted_count = 3;
    p.deleted_bytes = c.bytes;
    std::string body = Body(10000);
    EXPECT_NE(body.find(C("    3 Nachr. gelöscht (") + c.kb + " KB)\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find(C("    3 Nachr. gelöscht   von Muster *Weg* (") + c.kb + " KB)\r\n"), std::string::npos)
        << body;
  }
}

TEST_F(SummaryTest, EveryCountRowInItsOrder) {
  context.settings.log_board = "";
  context.buffer_size = 2048;
  context.messages_read = 9;
  context.messages_acted_on = 9;
  PatternRecord& ref = AddPattern("Bezug");
  ref.flags |= kFlagBeziehen;
  ref.boards.Add("/Ref");
  ref.acted_count = 1;
  // One pattern with many actions adds its 2 hits to each matching row but gets a single
  // "bearbeitet" line below. The actions are set in another order than the rows appear, so the row
  // order cannot come from here.
  PatternRecord& all = AddPattern();
  all.acted_count = 2;
  all.delete_texts.Add("/alt");
  all.flags |= kFlagLoeschen;
  all.exports.Add("C:\\OUT");
  // A second export target must not double the row: it counts messages, so it stays at 2.
  all.exports.Add("d");
  all.batches.Add("tu.bat");
  all.sends.Add("A.TXT");
  all.imports.Add("b.txt");
  all.reimport = "";
  all.mark = "*";
  all.flags |= kFlagArchiv;
  all.new_discussion_in = "/x";
  all.header_edit_keys.Add(11);
  all.header_edit_values.Add("neu");
  all.attributes = kAttributeGelesen;
  all.new_reply_to = "a@b";
  EXPECT_EQ(Body(2048), Head("Größenänderung des Puffer: ca. 0 KB (0%)") +
                            "    9 Nachr. im Puffer\r\n"
                            "    9 Nachr. insgesamt bearbeitet\r\n"
                            "    1 Nachr. Bezug erstellt\r\n"
                            "    2 Nachr. exportiert\r\n"
                            "    2 Nachr. startete(n) Batch\r\n"
                            "    2 Nachr. sendete(n) eine Datei\r\n"
                            "    2 Nachr. importierten eine Datei\r\n"
                            "    2 Nachr. reimportiert\r\n"
                            "    2 Nachr. archiviert\r\n"
                            "    2 Nachr. markiert\r\n"
                            "    2 Nachr. bearbeitet mit N-DISKUSSION-IN\r\n"
                            "    2 Nachr. bearbeitet mit N-HEADER\r\n"
                            "    2 Nachr. bearbeitet mit N-ANTWORT-AN\r\n"
                            "    2 Nachr. ggf. bearbeitet mit LOESCHEN=...\r\n"
                            "    2 Nachr. mit ATTRIBUT versehen\r\n"
                            "\r\n---\r\n\r\n"
                            "    1 Nachr. Bezug      von Muster *Bezug*\r\n"
                            "    2 Nachr. bearbeitet von Muster 2\r\n");
}

TEST_F(SummaryTest, BoardTallyIgnoresCaseAndKeepsTheFirstForm) {
  context.settings.log_board = "";
  context.buffer_size = 2048;
  context.messages_read = 3;
  context.messages_acted_on = 3;
  // log_board must already be assigned at this point, or the tally collects nothing. "/TEST" later
  // joins this entry, giving 2 under the spelling seen first.
  TallyBoard(context.settings, context.counters, "/Test");
  TallyBoard(context.settings, context.counters, "/Andere");
  TallyBoard(context.settings, context.counters, "/TEST");
  PatternRecord& a = AddPattern("A");
  a.boards.Add("/Test");
  a.acted_count = 3;
  std::string body = Body(2048);
  EXPECT_NE(body.find("---\r\n\r\n"
                      "    2 Nachr. in Brett /Test\r\n"
                      "    1 Nachr. in Brett /Andere\r\n"
                      "\r\n---\r\n\r\n"
                      "    3 Nachr. kopiert    von Muster *A*\r\n"),
            std::string::npos)
      << body;
}

TEST_F(SummaryTest, BoardTallyOnlyWhileTheReportIsWanted) {
  TallyBoard(context.settings, context.counters, "/Test");
  EXPECT_EQ(context.counters.board_names.GetSize(), 0);
}

TEST_F(SummaryTest, UnnamedPatternWithoutBoardAction) {
  context.settings.log_board = "";
  context.buffer_size = 2048;
  context.messages_read = 1;
  context.messages_acted_on = 1;
  // Six patterns without hits push the next one to number 7, which an unnamed pattern shows in
  // place of a name.
  for (int i = 0; i < 6; ++i) AddPattern();
  PatternRecord& p = AddPattern();
  p.mark = "*";
  p.acted_count = 1;
  std::string body = Body(2048);
  EXPECT_NE(body.find("\r\n    1 Nachr. bearbeitet von Muster 7\r\n"), std::string::npos) << body;
}

TEST_F(SummaryTest, LargeCountsTakeTheRoomTheyNeed) {
  context.settings.log_board = "";
  context.buffer_size = 2048;
  context.messages_read = 123456;
  std::string body = Body(2048);
  // Counts are right-aligned in five columns, as in "    3". Six digits must widen the column
  // rather than be cut.
  EXPECT_NE(body.find("\r\n123456 Nachr. im Puffer\r\n"), std::string::npos) << body;
}

TEST_F(SummaryTest, LogDirectoryGetsItsOwnReportFile) {
  std::filesystem::create_directories(dir_ / "spool");
  context.settings.log_board = "/Berichte";
  context.settings.log_directory = Path("spool");
  context.buffer_size = 2048;
  context.messages_read = 1;
  OpenOutput(2048);
  WriteSummaryReport(context, context.output);
  EXPECT_EQ(OutputAfter(2048), "") << "the buffer must not be extended";
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(dir_ / "spool")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex("[0-9a-f]{1,2}[0-9a-z]{6}\\.zer")));
  Message m = SplitMessage(report_test::ReadAll(files[0].string()));
  EXPECT_EQ(m.emp, "/Berichte");
  EXPECT_NE(m.body.find("    1 Nachr. im Puffer\r\n"), std::string::npos) << m.body;
  EXPECT_EQ(m.rest, "");
}

TEST_F(SummaryTest, HiddenTextAppearsOnceInAThousand) {
  // Find a seed whose draw for the hidden text (the first draw of the
  // report) is a multiple of 1000.
  unsigned seed = 1;
  // The probe has to repeat the report's draw exactly, with the same engine and the same
  // reduction. Seed 1 draws 48271, which leaves 15503 and then 503, so the search goes on. Another
  // draw placed ahead of this one in the report would make the seed found here useless.
  for (;; ++seed) {
    std::minstd_rand probe(seed);
    if ((probe() % 32768u) % 1000 == 0) break;
  }
  context.random_generator.seed(seed);
  context.settings.log_board = "";
  context.buffer_size = 2048;
  std::string body = Body(2048);
  std::string expected = "\r\nKeine Nachrichten bearbeitet.\r\n" + HiddenText(103);
  // Stops the test before the subtraction below, which would wrap around for a shorter body and
  // make substr throw.
  ASSERT_GE(body.size(), expected.size());
  EXPECT_EQ(body.substr(body.size() - expected.size()), expected);
}

}  // namespace
