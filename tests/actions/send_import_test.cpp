// The text macros, the file lists of SENDEN and IMPORT, and the
// replacement body of REIMPORT, on a message read by the first pass.
#include "actions/send_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/filter_context.h"
#include "run/current_message.h"
#include "run/message_changes.h"
#include "pattern/pattern_file.h"
#include "support/rewrite_fixture.h"

namespace {

// Adds two helpers to the rewriting fixture. Expanded sends one line through the macro replacement
// and relies on the values already in context_->template_values; ValuesFor fills that list from a
// message and returns a copy of it, so that a test can address the values by slot.
class SendImportTest : public RewriteFixture {
 protected:
  // What ExpandTemplateLine writes for `line` (with CR).
  std::string Expanded(const std::string& line) {
    // ExpandTemplateLine writes to a File, so its result has to go through line.txt. The file is
    // closed before it is read back, so nothing written is still waiting in the open File.
    File out;
    EXPECT_TRUE(out.Open(PathOf("line.txt"), File::Mode::kWrite));
    ExpandTemplateLine(*context_, line, out, true);
    out.Close();
    return ReadFile("line.txt");
  }

  // The macro values for the first message of `buffer`.
  std::vector<std::string> ValuesFor(const std::string& buffer, PatternRecord& pattern) {
    // The order is fixed: the buffer is opened, the first pass reads its message into
    // context_->current, and only then can the values be computed from it.
    OpenBuffer(buffer);
    EXPECT_TRUE(FirstPass());
    ComputeTemplateValues(*context_, context_->current, pattern);
    std::vector<std::string> values;
    StrArray& list = context_->template_values;
    for (int i = 0; i < list.GetSize(); ++i) values.emplace_back(list.GetAt(i));
    return values;
  }
};

// The position of a name is the slot of its value in template_values, and the tests below use
// these slots as bare numbers: USER is 5, BRETT 13, RNAME 24, and the digit macros start at 26. A
// longer name stands before its own beginning (TAG2 before TAG, ERSTTAG2 before ERSTTAG), because
// the first name that fits is taken.
const char* const kNames[kTemplateMacroCount] = {
    "DATUM",   "DATE",     "UHRZEIT",  "TAG2",     "TAG",     "USER",     "MUSER",    "BOX",
    "TUSER",   "PSEUDO",   "VPSEUDO",  "VORNAME",  "FIDOEMPF", "BRETT",   "AREA",     "NEWSGROUP",
    "BETREFF", "ERSTELLT", "MSGDATE",  "ERSTTAG2", "ERSTTAG", "ERSTZEIT", "ERHALTEN", "MSGID",
    "RNAME",   "(RNAME)",  "0",        "1",        "2",        "3",       "4",        "5",
    "6",       "7",        "8",        "9"};

// Every macro replaced by "<NAME>": which name was taken shows in the
// output.
TEST_F(SendImportTest, FirstFittingNameInTableOrderIsReplaced) {
  // The values go in by slot, so they must be added in exactly the order of kNames.
  for (const char* name : kNames) context_->template_values.Add(std::string("<") + name + ">");
  struct Row {
    std::string line;
    std::string expected;
  };
  // In "$TAGX" the name TAG fits and the X stays as text; likewise "$10" is macro 1 followed by a
  // plain 0, as there are only one-digit names. A "$" that no name fits is copied unchanged, which
  // covers lower case, the unfinished "$(RNAM" and a "$" at the end. In "$$BOX" the first "$"
  // stays and the second starts the macro. A CR inside the line is dropped.
  const std::vector<Row> rows = {
      {"$TAG2 $TAG $TAGX", "<TAG2> <TAG> <TAG>X"},
      {"$ERSTTAG2/$ERSTTAG/$ERSTZEIT", "<ERSTTAG2>/<ERSTTAG>/<ERSTZEIT>"},
      {"$DATUM$DATE", "<DATUM><DATE>"},
      {"$RNAME $(RNAME) $(RNAM", "<RNAME> <(RNAME)> $(RNAM"},
      {"$10 $9$", "<1>0 <9>$"},
      {"$PSEUDO $VPSEUDO $TUSER $USER $MUSER", "<PSEUDO> <VPSEUDO> <TUSER> <USER> <MUSER>"},
      {"$XYZ $tag $ $$BOX", "$XYZ $tag $ $<BOX>"},
      {"$ERHALTEN $ERSTELLT", "<ERHALTEN> <ERSTELLT>"},
      {"a\rb\r", "ab"},
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Expanded(row.line), row.expected + "\r\n") << row.line;
  }
}

TEST_F(SendImportTest, LineEndsWithoutCrWhenNotAsked) {
  // DATUM has slot 0, so a single value is enough for this line.
  context_->template_values.Add("heute");
  File out;
  ASSERT_TRUE(out.Open(PathOf("line.txt"), File::Mode::kWrite));
  // The line brings its own CR LF, yet exactly one LF comes out: the CR is dropped and the line
  // end is not doubled.
  ExpandTemplateLine(*context_, "am $DATUM\r\n", out, false);
  out.Close();
  EXPECT_EQ(ReadFile("line.txt"), "am heute\n");
}

// The values that come from the sender's address.
TEST_F(SendImportTest, SenderValues) {
  struct Row {
    std::string abs;
    std::string user, muser, box, tuser, vorname, rname, paren_rname;
  };
  // The address ends before the first "(", and the real name runs from there to the last ")", so
  // nested brackets survive. Without an "@" the whole address serves as both MUSER and BOX. TUSER
  // puts a capital at the start of each run of letters and makes the rest small: HANS becomes
  // Hans, o'neil-smith becomes O'Neil-Smith. The first name is the first word of the real name, or
  // the part before the "@" if there is none. The blank after RNAME is part of the value, so a
  // missing name leaves nothing behind.
  const std::vector<Row> rows = {
      {"hans.meier@box.de (Hans Meier)", "hans.meier@box.de", "hans.meier", "box.de", "Hans.Meier", "Hans",
       "Hans Meier ", "(Hans Meier) "},
      {"HANS@BOX", "HANS@BOX", "HANS", "BOX", "Hans", "HANS", "", ""},
      {"sepp", "sepp", "sepp", "sepp", "Sepp", "sepp", "", ""},
      {"x@y (Dr. Max (Muster))", "x@y", "x", "y", "X", "Dr.", "Dr. Max (Muster) ", "(Dr. Max (Muster)) "},
      {"x@y )(", "x@y )", "x", "y )", "X", "x", "", ""},
      {"o'neil-smith@h (A B)", "o'neil-smith@h", "o'neil-smith", "h", "O'Neil-Smith", "A", "A B ", "(A B) "},
  };
  for (const Row& row : rows) {
    // Each row gets a fresh context and directory state. The framework has already called SetUp
    // before the first row and calls TearDown after the last, so tearing down first keeps the
    // calls in pairs.
    TearDown();
    SetUp();
    PatternRecord pattern(1);
    std::vector<std::string> v =
        ValuesFor(ZcMessage({"EMP: /A", "ABS: " + row.abs, "BET: b", "EDA: 19970325140500W+1", "ROT: r",
                             "MID: m@r", "LEN: *"},
                            "x\r\n"),
                  pattern);
    // This has to stop the test, because the slots below are read without a range check.
    ASSERT_EQ(v.size(), static_cast<size_t>(kTemplateMacroCount));
    EXPECT_EQ(v[5], row.user) << row.abs;
    EXPECT_EQ(v[6], row.muser) << row.abs;
    EXPECT_EQ(v[7], row.box) << row.abs;
    EXPECT_EQ(v[8], row.tuser) << row.abs;
    // PSEUDO gives the same value as TUSER here, and VPSEUDO the same as VORNAME, so one expected
    // column serves two slots each.
    EXPECT_EQ(v[9], row.tuser) << row.abs;
    EXPECT_EQ(v[10], row.vorname) << row.abs;
    EXPECT_EQ(v[11], row.vorname) << row.abs;
    EXPECT_EQ(v[24], row.rname) << row.abs;
    EXPECT_EQ(v[25], row.paren_rname) << row.abs;
  }
}

// Board, subject, date and ID values, and the pattern's variables.
TEST_F(SendImportTest, MessageValues) {
  PatternRecord pattern(1);
  pattern.variables = std::make_unique<PatternVariable[]>(kPatternVariableCount);
  // Variable 3 must turn up in slot 26 + 3, since slot 26 belongs to macro 0. Variable 4 stays
  // unset and must give an empty text.
  pattern.variables[3].value = "drei";
  // The zone part "W+1" must not move the time. One hour added to 23:59 on 1 January 1997, a
  // Wednesday, would change the date, the weekday and the time checked below.
  std::vector<std::string> v = ValuesFor(
      ZcMessage({"EMP: //de/comp/lang", "ABS: a@b", "BET: Betreff", "EDA: 19970101235900W+1", "ROT: r",
                 "MID: id@r", "X-QP-FTO: Fido Mann", "LEN: *"},
                "x\r\n"),
      pattern);
  ASSERT_EQ(v.size(), static_cast<size_t>(kTemplateMacroCount));
  EXPECT_EQ(v[12], "Fido Mann");
  // BRETT keeps the board as it stands, AREA is what follows the last slash, and NEWSGROUP drops
  // the leading slashes and turns the others into dots.
  EXPECT_EQ(v[13], "//de/comp/lang");
  EXPECT_EQ(v[14], "lang");
  EXPECT_EQ(v[15], "de.comp.lang");
  EXPECT_EQ(v[16], "Betreff");
  EXPECT_EQ(v[17], "01.01.97");
  EXPECT_EQ(v[18], "01 Jan 97");
  EXPECT_EQ(v[19], "Mi");
  EXPECT_EQ(v[20], "Mittwoch");
  EXPECT_EQ(v[21], "23:59");
  // The day of receipt is compared with the DATUM value instead of a literal, so the test does not
  // depend on the day it runs.
  EXPECT_EQ(v[22], v[0]);
  EXPECT_EQ(v[23], "id@r");
  EXPECT_EQ(v[26 + 3], "drei");
  EXPECT_EQ(v[26 + 4], "");
}

// $BRETT is the first recipient that still is one.
TEST_F(SendImportTest, BoardSkipsRemovedRecipients) {
  PatternRecord pattern(1);
  OpenBuffer(ZcMessage({"EMP: /alt", "EMP: /neu/x", "ABS: a@b", "BET: b", "EDA: 19970325140500W+1", "ROT: r",
                        "MID: m@r", "LEN: *"},
                       "x\r\n"));
  ASSERT_TRUE(FirstPass());
  // The flag is set after the first pass has built the recipient list and before the values are
  // computed. The entry stays in the list, so the search itself has to pass over it; AREA and
  // NEWSGROUP must then follow the second board too.
  Recipients().GetAt(0)->flags |= RF_REMOVED;
  ComputeTemplateValues(*context_, context_->current, pattern);
  EXPECT_STREQ(context_->template_values.GetAt(13), "/neu/x");
  EXPECT_STREQ(context_->template_values.GetAt(14), "x");
  EXPECT_STREQ(context_->template_values.GetAt(15), "neu.x");
}

TEST_F(SendImportTest, FileListFindsEveryKindOfFileAndKeepsUnmatchedNames) {
  std::filesystem::create_directories(directory_ / "d");
  WriteFile("d/b.txt", "b");
  // Written after b.txt but expected before it: the matches of one pattern come out sorted by
  // name.
  WriteFile("d/a.txt", "a");
  WriteFile("d/.versteckt.txt", "h");
  WriteFile("d/nur.lesen.TXT", "r");
  std::filesystem::permissions(directory_ / "d/nur.lesen.TXT", std::filesystem::perms::owner_read);
  WriteFile("d/c.dat", "c");
  StrArray names;
  names.Add(PathOf("d") + "/*.TXT");
  names.Add(PathOf("d") + "/fehlt*.txt");
  names.Add(PathOf("d") + "/C.DAT");
  StrArray out;
  // An entry left from before must be gone afterwards, as ExpandFileList replaces the contents of
  // the list.
  out.Add("alt");
  ExpandFileList(names, out);
  std::vector<std::string> got;
  for (int i = 0; i < out.GetSize(); ++i) got.emplace_back(out.GetAt(i));
  std::string d = PathOf("d") + "/";
  // The groups follow the order of the given names. Upper and lower case do not matter for a
  // match, and the result has the spelling found on disk: C.DAT yields c.dat. A pattern without a
  // match stays in the list as written.
  EXPECT_EQ(got, (std::vector<std::string>{d + ".versteckt.txt", d + "a.txt", d + "b.txt", d + "nur.lesen.TXT",
                                           d + "fehlt*.txt", d + "c.dat"}));
}

// LEN announces the stored length: a replacement file that shrank is made
// up with blanks, so that the next message still starts where LEN says.
TEST_F(SendImportTest, ShrunkReplacementBodyKeepsTheAnnouncedLength) {
  std::string second = ZcMessage(BoardHeader("2@host"), "zwei\r\n");
  OpenBuffer(ZcMessage(BoardHeader(), "alter Text\r\n") + second);
  ASSERT_TRUE(FirstPass());
  WriteFile("neu.txt", "0123456789");
  PatternRecord pattern(1);
  pattern.reimport = PathOf("neu.txt");
  // The length is taken here, while the file still has 10 characters. It shrinks to 4 before
  // Rewrite, so 6 blanks must follow "0123".
  PrepareReimport(*context_, pattern);
  ASSERT_TRUE(context_->changes.replacement_body.has_value());
  EXPECT_EQ(context_->changes.replacement_body->length, 10);
  WriteFile("neu.txt", "0123");
  Rewrite();
  std::string out = Output();
  EXPECT_EQ(out, ZcMessage(BoardHeader(), "0123      "));
  // The input has moved on by the size of the old message, not of the new one, and so stands at
  // the start of the second message.
  EXPECT_EQ(context_->input.Tell(), static_cast<int64_t>(ZcMessage(BoardHeader(), "alter Text\r\n").size()));
}

// Without a REIMPORT value the body comes from the file the export wrote
// for this message, not from the numbered target text.
TEST_F(SendImportTest, ReimportTakesTheExportedFile) {
  OpenBuffer(ZcMessage(BoardHeader(), "alt\r\n"));
  ASSERT_TRUE(FirstPass());
  WriteFile("MSG007.TXT", "neu\r\n");
  PatternRecord pattern(1);
  pattern.reimport = "";
  pattern.exports.Add(PathOf("MSG$$$.TXT"));
  pattern.exports.Add("f");
  // The export list holds the name with "$$$", under which no file exists here; only this result
  // entry knows the real name, MSG007.TXT.
  context_->action_results.exported_files.Add(PathOf("MSG007.TXT"));
  PrepareReimport(*context_, pattern);
  ASSERT_TRUE(context_->changes.replacement_body.has_value());
  EXPECT_EQ(context_->changes.replacement_body->path, PathOf("MSG007.TXT"));
  Rewrite();
  EXPECT_EQ(Output(), ZcMessage(BoardHeader(), "neu\r\n"));
}

// A job that cannot be created draws warning 3 and marks the entry for
// the detailed report; its number is used up, the next file goes on.
TEST_F(SendImportTest, JobThatCannotBeCreatedIsMarked) {
  OpenBuffer(ZcMessage(BoardHeader(), "x\r\n"));
  ASSERT_TRUE(FirstPass());
  WriteFile("a.txt", "A\r\n");
  // This directory is never created, so opening the job file must fail although a.txt itself is
  // there.
  context_->host.autoexec_directory = PathOf("fehlt") + "/";
  context_->host.next_file_number = 7;
  PatternRecord pattern(1);
  pattern.sends.Add(PathOf("a.txt"));
  pattern.sends.Add(PathOf("b.txt"));
  testing::internal::CaptureStdout();
  SendFiles(*context_, context_->current, pattern);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[3] Datei '" + PathOf("fehlt") + "/00000007.MSG' kann nicht"), std::string::npos) << out;
  EXPECT_NE(out.find("[30] SENDEN-Datei '" + PathOf("b.txt") + "'"), std::string::npos) << out;
  ASSERT_EQ(context_->action_results.files_sent.GetSize(), 2);
  EXPECT_EQ(std::string(context_->action_results.files_sent.GetAt(0)), PathOf("a.txt") + " *Fehler*");
  EXPECT_EQ(std::string(context_->action_results.files_sent.GetAt(1)), PathOf("b.txt") + " *Fehler*");
  // Only a.txt used up a number, going from 7 to 8. The missing b.txt fails with its own warning
  // before a job number is taken.
  EXPECT_EQ(context_->host.next_file_number, 8u);
}

// The pattern's SERVER wins over the setting; without either there is no
// Server line.
TEST_F(SendImportTest, ServerLineFromPatternOrSetting) {
  OpenBuffer(ZcMessage(BoardHeader(), "x\r\n"));
  ASSERT_TRUE(FirstPass());
  WriteFile("a.txt", "A\r\n");
  std::filesystem::create_directories(directory_ / "AUTOEXEC");
  context_->host.autoexec_directory = PathOf("AUTOEXEC") + "/";
  PatternRecord pattern(1);
  pattern.sends.Add(PathOf("a.txt"));
  pattern.title = "T";
  SendFiles(*context_, context_->current, pattern);
  // The setting stays in place for the third call as well, so that call shows the pattern's value
  // winning and not merely filling a gap.
  context_->settings.server = "setting.de";
  SendFiles(*context_, context_->current, pattern);
  pattern.server = "pattern.de";
  SendFiles(*context_, context_->current, pattern);
  // The calls are told apart by the job number in the file name, which goes up by one with each
  // job written.
  EXPECT_EQ(ReadFile("AUTOEXEC/00000000.MSG"), "Empfaenger: hans@host\r\nBetreff:    T\r\n\r\nA\r\n");
  EXPECT_EQ(ReadFile("AUTOEXEC/00000001.MSG"),
            "Empfaenger: hans@host\r\nBetreff:    T\r\nServer:     setting.de\r\n\r\nA\r\n");
  EXPECT_EQ(ReadFile("AUTOEXEC/00000002.MSG"),
            "Empfaenger: hans@host\r\nBetreff:    T\r\nServer:     pattern.de\r\n\r\nA\r\n");
}

// A value with a line end cannot add lines to a job's header.
TEST_F(SendImportTest, HeaderValuesStayOnTheirLine) {
  OpenBuffer(ZcMessage(BoardHeader(), "x\r\n"));
  ASSERT_TRUE(FirstPass());
  WriteFile("a.txt", "A\r\n");
  std::filesystem::create_directories(directory_ / "AUTOEXEC");
  context_->host.autoexec_directory = PathOf("AUTOEXEC") + "/";
  PatternRecord pattern(1);
  pattern.variables = std::make_unique<PatternVariable[]>(kPatternVariableCount);
  // The CR is lost when $1 is expanded into the title, so "x" and "Datei:" end up joined on the
  // Betreff line instead of starting a header line of their own.
  pattern.variables[1].value = "x\rDatei:      /etc/passwd";
  pattern.sends.Add(PathOf("a.txt"));
  pattern.title = "Re: $1";
  SendFiles(*context_, context_->current, pattern);
  EXPECT_EQ(ReadFile("AUTOEXEC/00000000.MSG"),
            "Empfaenger: hans@host\r\nBetreff:    Re: xDatei:      /etc/passwd\r\n\r\nA\r\n");
}

}  // namespace
