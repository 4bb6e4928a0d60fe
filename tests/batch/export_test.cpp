// Export files: target paths (numbered files, directories and the three
// sources of a file name), what the file holds, and failing targets.
#include "batch/export.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "run/filter_context.h"
#include "pattern/pattern_file.h"
#include "support/scratch_directory.h"

namespace {

// --- MakeShortFileName ---

TEST(MakeShortFileNameTest, Examples) {
  // The rows fix these rules: the part up to the last slash, backslash or colon is dropped, a
  // blank, quote or control character ends the name, and a long base keeps its last eight
  // characters. So "verylongfilename.text" becomes "filename" plus the three letters "tex".
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"C:\\TEMP\\BILD.GIF", "BILD.GIF"},
      {"a.very.long.name", "a.ver"},
      {"..\\x", "x"},
      {"verylongfilename.text", "filename.tex"},
      {"foto 1.jpg", "foto"},
      {"report.pdf\"", "report.pdf"},
      {"it's.txt", "it"},
      {"tab\tx", "tab"},
      {"line\r\n", "line"},
      {"a..b.c", "a..bc"},
      {"name.", "name"},
      {"Mixed.Case", "Mixed.Cas"},
      {"dir/sub/file.tar.gz", "file.tar"},
      {"D:file.txt", "file.txt"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeShortFileName(c.text), c.name) << c.text;
}

TEST(MakeShortFileNameTest, NoDirectoryPartSurvivesHostileNames) {
  const char* hostile[] = {
      "x\\../../etc/passwd", "a\\b/../../c", "../../.bashrc", "/etc/passwd", "C:..\\..\\x", "....",
      "..", "a/..", "x:/../y", "\\\\server\\share\\..",
  };
  // A result may be empty or odd, but it must hold no separator or drive colon and must not be a
  // name that stands for the directory itself or its parent.
  for (const char* text : hostile) {
    std::string name = MakeShortFileName(text);
    EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos) << text << " -> " << name;
    EXPECT_NE(name, "..") << text;
    EXPECT_NE(name, ".") << text;
  }
}

// --- a message in a buffer, exported ---

// Runs a stopping action with standard output sent to standard error, where
// a death test can see the message that stopped it.
template <typename Action>
void ReportsOnStandardError(Action action) {
  // Text still buffered belongs to the old standard output, so it is flushed before the stream is
  // reopened.
  std::fflush(stdout);
  // Exit code 2 differs from the 1 that the death tests expect, so a failed redirection cannot
  // pass for the stop under test.
  if (!std::freopen("/dev/stderr", "w", stdout)) std::_Exit(2);
  action();
}

// Holds the parts of an export call: the target list, its counters and flags, and a context whose
// input is a buffer of three messages. A test adds targets, calls MakeBuffer and then adjusts
// context_.current, because MakeBuffer overwrites the position, length, KOM value and binary mark.
class ExportTest : public ScratchDirectory {
 protected:
  // Writes a buffer with a message before the one exported, opens it as the
  // input and describes the exported message in the context.
  void MakeBuffer(const std::vector<std::string>& header, const std::string& body, int kom = -1,
                  bool binary = false) {
    // This first message is 27 bytes long, so the exported one starts at offset 27 and an export
    // that read from the start of the buffer would show.
    std::string before = "EMP: /vorher\r\nLEN: 3\r\n\r\nabc";
    std::string text = before;
    for (const std::string& line : header) text += line + "\r\n";
    // The message behind the body makes an export that reads past the given length visible in the
    // result.
    text += "\r\n" + body + "EMP: /danach\r\n\r\n";
    WriteFile("PUFFER", text);
    ASSERT_TRUE(context_.input.Open(Path("PUFFER"), File::Mode::kRead));
    context_.buffer_path = Path("PUFFER");
    context_.current.message_start = static_cast<int64_t>(before.size());
    // The length counts the body alone, without the header lines and the empty line after them.
    context_.current.len = static_cast<int64_t>(body.size());
    context_.current.kom = kom;
    context_.current.binary = binary;
    header_ = header;
    body_ = body;
  }

  // Each target takes two entries in exports_, the path and its kind, but only one in numbers_.
  // Target n therefore sits at 2n and 2n+1, with its counter at n.
  void AddTarget(const std::string& target, const char* kind, int number = 0) {
    exports_.Add(target);
    exports_.Add(kind);
    numbers_.Add(number);
  }

  ExportTargets Targets() { return ExportTargets{exports_, numbers_, flags_}; }

  // The argument is the index of the path entry in exports_, so the second target is asked for
  // with 2, not 1.
  std::optional<std::string> PathFor(int pair) {
    // Left without a value unless the message has a file name of its own, so that the content
    // disposition and then the subject can supply one.
    std::optional<std::string_view> preferred;
    if (context_.current.has_file) preferred = context_.current.file;
    return ExportTargetPath(Targets(), pair, context_.current.bet, preferred, context_.current.u_content_disposition,
                            context_);
  }

  std::string Exported(int index) { return context_.action_results.exported_files.GetAt(index); }
  // The report has two entries for a target, so the even indexes hold the target texts.
  std::string Report(int index) { return context_.action_results.export_report.GetAt(index); }

  FilterContext context_;
  StrArray exports_;
  IntArray numbers_;
  uint16_t flags_ = 0;
  std::vector<std::string> header_;
  std::string body_;
};

TEST_F(ExportTest, NumberedTargetsTakeTheNextFreeNumber) {
  MakeDirectory("out");
  for (int i = 0; i <= 4; ++i) WriteFile("out/MSG00" + std::to_string(i) + ".TXT", "");
  // The loader starts one above the highest number found.
  AddTarget(Path("out") + "\\MSG$$$.TXT", "f", 5);
  MakeBuffer({"EMP: /x", "BET: eins"}, "body\r\n");
  ExportMessage(Targets(), context_.current, context_);
  ExportMessage(Targets(), context_.current, context_);
  ASSERT_EQ(context_.action_results.exported_files.GetSize(), 2);
  // The target was written with a backslash before the file name, and the path comes back with a
  // slash.
  EXPECT_EQ(Exported(0), Path("out/MSG005.TXT"));
  EXPECT_EQ(Exported(1), Path("out/MSG006.TXT"));
  EXPECT_EQ(ReadFile("out/MSG005.TXT"), "body\r\n");
  // The counter holds the next number to try: started at 5, it stands at 7 after two exports.
  EXPECT_EQ(numbers_.GetAt(0), 7);
}

TEST_F(ExportTest, NumberingWrapsAfterTheLastNumber) {
  MakeDirectory("out");
  AddTarget(Path("out") + "/MSG$$$.TXT", "f", 999);
  MakeBuffer({"EMP: /x"}, "b");
  // Three placeholders reach from 000 to 999, so 999 is still handed out and the next call starts
  // over at 000, leaving the counter at 1.
  EXPECT_EQ(PathFor(0), Path("out/MSG999.TXT"));
  WriteFile("out/MSG999.TXT", "");
  EXPECT_EQ(PathFor(0), Path("out/MSG000.TXT"));
  EXPECT_EQ(numbers_.GetAt(0), 1);
}

TEST_F(ExportTest, NumberingSkipsTakenNames) {
  MakeDirectory("out");
  for (const char* taken : {"out/MSG998.TXT", "out/MSG999.TXT", "out/msg000.txt"}) WriteFile(taken, "");
  // The search tries 998 and 999, wraps to 000, finds that taken as well and settles on 001.
  AddTarget(Path("out") + "/MSG$$$.TXT", "f", 998);
  MakeBuffer({"EMP: /x"}, "b");
  // Taken names are found without regard to case.
  EXPECT_EQ(PathFor(0), Path("out/MSG001.TXT"));
  EXPECT_EQ(numbers_.GetAt(0), 2);
}

TEST_F(ExportTest, AllNumbersTakenGivesWarning101AndAFailedTarget) {
  MakeDirectory("out");
  // All thousand names that three digits can form exist, so a search from any start comes round
  // without a free one.
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "out/MSG%03d.TXT", i);
    WriteFile(name, "");
  }
  AddTarget(Path("out") + "/MSG$$$.TXT", "f", 5);
  AddTarget(Path("out") + "/OTHER.TXT", "f");
  MakeBuffer({"EMP: /x"}, "b");
  testing::internal::CaptureStdout();
  ExportMessage(Targets(), context_.current, context_);
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("[101] Keine freien Nummern mehr f"), std::string::npos) << output;
  EXPECT_NE(output.find("[3] Datei '" + Path("out") + "/MSG$$$.TXT' kann nicht ge"), std::string::npos) << output;
  // Two targets give four entries. The failed one keeps its place in the report with a mark, but
  // is left out of exported_files.
  ASSERT_EQ(context_.action_results.export_report.GetSize(), 4);
  EXPECT_EQ(Report(0), Path("out") + "/MSG$$$.TXT *Fehler*");
  EXPECT_EQ(Report(1), "dummy");
  EXPECT_EQ(Report(2), Path("out") + "/OTHER.TXT");
  ASSERT_EQ(context_.action_results.exported_files.GetSize(), 1);
  EXPECT_EQ(Exported(0), Path("out/OTHER.TXT"));
}

TEST_F(ExportTest, ManyPlaceholdersCountUpToTheSixteenBitLimit) {
  MakeDirectory("out");
  AddTarget(Path("out") + "/$$$$$$$$.SWK", "f", 32767);
  MakeBuffer({"EMP: /x"}, "b");
  // Eight digits would have room for more, yet the counter goes from 32767 straight to 0. The
  // second call moves on to 1 although no file was created in between.
  EXPECT_EQ(PathFor(0), Path("out/00000000.SWK"));
  EXPECT_EQ(PathFor(0), Path("out/00000001.SWK"));
}

TEST_F(ExportTest, AppendingTargetsAreNotNumbered) {
  MakeDirectory("out");
  AddTarget(Path("out") + "/MSG$$$.TXT", "f", 5);
  // With this flag the placeholders stay in the name as they are, so both exports reach the same
  // file and the counter remains 5.
  flags_ = kFlagAnhaengen;
  MakeBuffer({"EMP: /x"}, "one\r\n");
  ExportMessage(Targets(), context_.current, context_);
  ExportMessage(Targets(), context_.current, context_);
  EXPECT_EQ(ReadFile("out/MSG$$$.TXT"), "one\r\none\r\n");
  EXPECT_EQ(numbers_.GetAt(0), 5);
}

TEST_F(ExportTest, DirectoryTargetsNameTheFileAfterTheMessage) {
  MakeDirectory("out");
  AddTarget(Path("out"), "d");
  MakeBuffer({"EMP: /x"}, "b");
  context_.current.bet = "Re: Ihre Anfrage vom 3.4.";
  // Only letters and digits of the subject are taken: "ReIhreAn" fills the eight places before the
  // dot and "fra" the three after it.
  EXPECT_EQ(PathFor(0), Path("out") + "/ReIhreAn.fra");

  // The subject is still set, so this shows that the file name of the disposition goes before it.
  context_.current.u_content_disposition = "attachment; filename= \"report.pdf\"";
  EXPECT_EQ(PathFor(0), Path("out") + "/report.pdf");

  // Both other sources are still set, and the message's own file name wins. Its leading blanks and
  // its quotes are dropped.
  context_.current.has_file = true;
  context_.current.file = "  \"bild.gif\"";
  EXPECT_EQ(PathFor(0), Path("out") + "/bild.gif");
}

TEST_F(ExportTest, ShortSubjectsAndDosStyleTargets) {
  exports_.Add("C:\\OUT\\");
  exports_.Add("d");
  exports_.Add("C:\\OUT");
  exports_.Add("d");
  numbers_.Add(0);
  numbers_.Add(0);
  MakeBuffer({"EMP: /x"}, "b");
  context_.current.bet = "Hallo!";
  // Five characters do not fill the first eight places, so no dot is added. The backslash of the
  // target is kept as it is.
  EXPECT_EQ(PathFor(0), "C:\\OUT\\Hallo");
  // The dot follows the eighth character taken, also when nothing more
  // follows it.
  context_.current.bet = "ABCDEFGH";
  EXPECT_EQ(PathFor(2), "C:\\OUT\\ABCDEFGH.");
  context_.current.bet = "Re: ABCDEFG-H-I";
  // Without the punctuation the subject reads "ReABCDEFGHI", which splits after eight characters
  // into "ReABCDEF" and "GHI".
  EXPECT_EQ(PathFor(2), "C:\\OUT\\ReABCDEF.GHI");
}

TEST_F(ExportTest, NamesFromTheMessageStayInTheTargetDirectory) {
  MakeDirectory("out");
  AddTarget(Path("out"), "d");
  MakeBuffer({"EMP: /x"}, "b");
  struct Case {
    const char* file;
    const char* disposition;
    const char* subject;
  } cases[] = {
      {"x\\../../etc/passwd", nullptr, ""},
      {"/etc/passwd", nullptr, ""},
      {"..", nullptr, ""},
      {nullptr, "attachment; filename=\"..\\..\\..\\evil.sh\"", ""},
      {nullptr, "attachment; filename=../../x", ""},
      {nullptr, nullptr, "../../../etc/passwd"},
      {nullptr, nullptr, "$(rm -rf ~); `id`"},
  };
  for (const Case& c : cases) {
    // A null entry switches its source off, so each row tests the one source it fills.
    context_.current.has_file = c.file != nullptr;
    context_.current.file = c.file ? c.file : "";
    context_.current.u_content_disposition = c.disposition ? c.disposition : "";
    context_.current.bet = c.subject;
    std::optional<std::string> path = PathFor(0);
    ASSERT_TRUE(path);
    // Cuts off the directory and one separator, leaving just the part that came from the message.
    std::string name = path->substr(Path("out").size() + 1);
    EXPECT_EQ(path->substr(0, Path("out").size() + 1), Path("out") + "/") << *path;
    EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos) << *path;
    EXPECT_NE(name, "..") << *path;
  }
}

TEST_F(ExportTest, BinaryCommentIsSkippedWithoutPuffer) {
  std::string body;
  // The comment bytes are all 'k' and the rest runs through the alphabet, so a cut at the wrong
  // place changes the result. Of 5120 bytes, 5000 remain.
  for (int i = 0; i < 5120; ++i) body += static_cast<char>(i < 120 ? 'k' : 'a' + i % 26);
  MakeDirectory("out");
  AddTarget(Path("out") + "/BIN.DAT", "f");
  MakeBuffer({"EMP: /x", "TYP: bin", "LEN: 5120", "KOM: 120"}, body, 120, true);
  ExportMessage(Targets(), context_.current, context_);
  EXPECT_EQ(ReadFile("out/BIN.DAT"), body.substr(120));
}

TEST_F(ExportTest, PufferWritesTheWholeMessage) {
  std::string body(5120, 'z');
  body.replace(0, 120, std::string(120, 'k'));
  MakeDirectory("out");
  AddTarget(Path("out") + "/BIN.DAT", "f");
  flags_ = kFlagPuffer;
  MakeBuffer({"EMP: /x", "TYP: bin", "LEN: 5120", "KOM: 120"}, body, 120, true);
  ExportMessage(Targets(), context_.current, context_);
  // The flag brings the header, the empty line and the 120 comment bytes into the file, but
  // nothing of the neighbouring messages.
  EXPECT_EQ(ReadFile("out/BIN.DAT"), "EMP: /x\r\nTYP: bin\r\nLEN: 5120\r\nKOM: 120\r\n\r\n" + body);
}

TEST_F(ExportTest, BodiesLargerThanOnePieceAreCopiedWhole) {
  std::string body;
  // The body has 24593 bytes. Its ten-digit cycle does not divide 8192, so a piece that is
  // repeated or left out breaks the sequence.
  for (int i = 0; i < 3 * 8192 + 17; ++i) body += static_cast<char>('0' + i % 10);
  MakeDirectory("out");
  AddTarget(Path("out") + "/BIG.TXT", "f");
  MakeBuffer({"EMP: /x"}, body, 30000, false);  // KOM counts only for binary messages
  ExportMessage(Targets(), context_.current, context_);
  EXPECT_EQ(ReadFile("out/BIG.TXT"), body);
}

TEST_F(ExportTest, AFailingTargetLeavesTheOthers) {
  MakeDirectory("out");
  // The failing target comes first, so the second one shows that the loop goes on after a warning.
  AddTarget(Path("missing") + "/A.TXT", "f");
  AddTarget(Path("OUT") + "/B.TXT", "f");  // found without regard to case
  MakeBuffer({"EMP: /x"}, "text");
  testing::internal::CaptureStdout();
  ExportMessage(Targets(), context_.current, context_);
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Warnung: [3] Datei '" + Path("missing") + "/A.TXT'"), std::string::npos) << output;
  ASSERT_EQ(context_.action_results.exported_files.GetSize(), 1);
  EXPECT_EQ(Exported(0), Path("out/B.TXT"));
  EXPECT_EQ(ReadFile("out/B.TXT"), "text");
  EXPECT_EQ(Report(0), Path("missing") + "/A.TXT *Fehler*");
  // The report repeats the target as it was written, while exported_files has the directory as it
  // is spelled on disk.
  EXPECT_EQ(Report(2), Path("OUT") + "/B.TXT");
}

TEST_F(ExportTest, AWriteErrorStopsTheRun) {
  // This Linux device can be opened but refuses every write, so the run gets past the opening,
  // where a failure is just a warning, and fails while writing.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  AddTarget("/dev/full", "f");
  MakeBuffer({"EMP: /x"}, std::string(100000, 'x'));
  // EXPECT_EXIT runs the action in a child process and matches the pattern against its standard
  // error.
  EXPECT_EXIT(ReportsOnStandardError([&] { ExportMessage(Targets(), context_.current, context_); }),
              ::testing::ExitedWithCode(1), "\\[5\\] Schreibfehler bei Datei '/dev/full'");
}

TEST_F(ExportTest, ABodyShorterThanItsLengthStopsTheRun) {
  MakeDirectory("out");
  AddTarget(Path("out") + "/CUT.TXT", "f");
  MakeBuffer({"EMP: /x"}, "short");
  // Set after MakeBuffer, which fills in the true length. Just 21 bytes follow the header, the
  // body and the next message, so reading meets the end of the buffer.
  context_.current.len = 1000000;
  EXPECT_EXIT(ReportsOnStandardError([&] { ExportMessage(Targets(), context_.current, context_); }),
              ::testing::ExitedWithCode(1), "\\[4\\] Lesefehler bei Datei '.*PUFFER'");
}

}  // namespace
