// Loading pattern files: the keyword conversion, the consistency rules, the
// pattern list and the errors that stop a load.
#include "pattern/pattern_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/filter_context.h"
#include "run/key_table.h"
#include "match/search_text.h"
#include "pattern/condition.h"
#include "pattern/pattern_test_support.h"
#include "support/load_patterns.h"
#include "util/cp437.h"

namespace {

// Pattern files end their lines with CR LF; the tests write "\n".
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A bare line feed gets its carriage return here, so the texts must be written with plain
    // "\n"; a text that already held "\r\n" would end up with "\r\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Counts line feeds, so a last line without one is not counted. For a text ending in "END\n" the
// result is the line number of that END: "BET=x\nEND\n" gives 2.
int LineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// Fixture around a context that it borrows and does not own. The loader writes into the context's
// pattern list, so what one load leaves behind is still there for the next unless a test clears
// it.
class LoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    context_ = &PatternTestContext();
    context_->reading_pattern_file = false;
    context_->pattern_file_name.clear();
    context_->pattern_line = -1;
    context_->patterns.quote_statistics_needed = false;
    context_->patterns.address_book_needed = false;
    context_->abort_requested = 0;
    // Clears the results of an earlier load. Without this, First() could hand a test the patterns
    // of the test before it.
    context_->patterns.list.reset();
    context_->patterns.count = 0;
    RegisterPatternKeywordTable(context_->key_table);
    dir_ = TestDirectory();
    files_.RemoveAll();
    // The context only points at files_, so files added later are seen by the next load without
    // setting the pointer again.
    context_->pattern_files = &files_;
  }
  void TearDown() override {
    // files_ dies with the fixture while the context lives on, so the pointer is dropped here;
    // records go too, which ends the life of references returned by LoadOne and Records.
    context_->patterns.list.reset();
    context_->pattern_files = nullptr;
  }

  // Writes a pattern file (lines given with "\n") and adds it to the list.
  std::string AddFile(const std::string& name, const std::string& text) {
    std::string path = WriteTestFile(dir_, name, WithCrLf(text));
    // Files are loaded in the order they are added, and pattern numbers follow that order. A test
    // that loads again calls files_.RemoveAll() first, or the earlier file would be loaded once
    // more.
    files_.Add(path);
    return path;
  }

  void Load() { LoadContextPatterns(*context_); }
  // For loads that are expected to fail: returns what was printed up to the stop, so that callers
  // can look for the message number and the location in it.
  std::string LoadStops() {
    return StopOutput([&] { LoadContextPatterns(*context_); });
  }

  // The single loaded pattern of a one-pattern file.
  PatternRecord& LoadOne(const std::string& text) {
    // The name is fixed, so before a second call in one test both files_ and the pattern list have
    // to be cleared; otherwise the single-pattern expectation below fails. The returned reference
    // points into the context's list and is dead after patterns.list.reset().
    AddFile("ONE.MUS", text);
    Load();
    // EXPECT is used because the ASSERT macros return without a value and so need a void function.
    EXPECT_NE(context_->patterns.First(), nullptr);
    EXPECT_EQ(context_->patterns.First()->next, nullptr);
    return *context_->patterns.First();
  }

  // Flattens the linked list for access by index. The pointers stay owned by the list and are
  // valid until it is reset.
  std::vector<PatternRecord*> Records() {
    std::vector<PatternRecord*> records;
    for (PatternRecord* r = context_->patterns.First(); r != nullptr; r = r->next) records.push_back(r);
    return records;
  }

  FilterContext* context_ = nullptr;
  // Used as a plain prefix, as in dir_ + "FEHLT.MUS", so it has to end with a path separator.
  std::string dir_;
  StrArray files_;
};

std::string Location(const std::string& path, int line) {
  return "Fehler in der Datei '" + path + "' im Muster vor der Zeile " + std::to_string(line) +
         "\n   ";
}

// One small file per consistency rule, in the order the rules are tried.
TEST_F(LoaderTest, EveryCheckRuleStopsWithItsMessage) {
  // The rule behind [33] depends on the disk: REIMPORT with a plain file name as EXPORT is valid,
  // so this directory has to exist before the load.
  std::string directory = dir_ + "exportdir";
  std::filesystem::create_directory(directory);
  // Rows carry the extra lines that keep other rules quiet. "Move with reference" has a BRETT, for
  // example, so that the missing board [27] cannot be what stops it. The text is a std::string
  // because some rows are built from dir_ at run time.
  struct Case {
    const char* label;
    std::string text;
    const char* number;
  } cases[] = {
      {"delete with boards", "BET=x\nLOESCHEN=/a\nBRETT=/b\n", "[14]"},
      {"physical copy with move", "BET=x\nPHYS=j\nVERSCHIEBEN=j\nBRETT=/b\n", "[14]"},
      {"physical copy with reference", "BET=x\nPHYS=j\nBEZIEHEN=j\nBRETT=/b\n", "[14]"},
      {"move with reference", "BET=x\nVERSCHIEBEN=j\nBEZIEHEN=j\nBRETT=/b\n", "[14]"},
      {"move without board", "BET=x\nVERSCHIEBEN=j\n", "[27]"},
      {"reference without board", "BET=x\nBEZIEHEN=ja\n", "[27]"},
      {"append without export", "BET=x\nANHAENGEN=j\n", "[21]"},
      {"send self without export", "BET=x\nSENDEN=*\n", "[21]"},
      {"buffer without export", "BET=x\nPUFFER=j\n", "[21]"},
      {"del without export", "BET=x\nDEL=j\n", "[21]"},
      {"empty reimport without export", "BET=x\nREIMPORT=\n", "[21]"},
      {"send and import", "BET=x\nSENDEN=a.txt\nIMPORT=b.txt\nZIEL=/c\n", "[48]"},
      {"binary with send self", "BET=x\nSENDEN=*\nEXPORT=e.txt\nBINAER=j\n", "[13]"},
      {"no condition", "BRETT=/a\n", "[12]"},
      {"PERSOENLICH=n is no condition", "PERSOENLICH=n\nBRETT=/a\n", "[12]"},
      {"reimport with two exports", "BET=x\nREIMPORT=r\nEXPORT=a.txt\nEXPORT=b.txt\n", "[32]"},
      {"reimport into a directory", "BET=x\nREIMPORT=r\nEXPORT=" + directory + "\n", "[33]"},
      {"send self and more", "BET=x\nSENDEN=*\nSENDEN=x.txt\nEXPORT=e.txt\n", "[47]"},
      {"import without target", "BET=x\nIMPORT=a.txt\n", "[49]"},
      {"swap without batch", "BET=x\nSWAP=1\n", "[54]"},
      {"end of run with send self", "AMENDE=j\nSENDEN=*\nEXPORT=e.txt\n", "[55]"},
      {"end of run send without target", "AMENDE=j\nSENDEN=a.txt\n", "[56]"},
      {"delete and keep", "BET=x\nLOESCHEN=/a\nERHALTEN=j\n", "[65]"},
      {"original without send", "BET=x\nORIGINAL=j\n", "[69]"},
      {"original with send self", "BET=x\nORIGINAL=j\nSENDEN=*\nEXPORT=e.txt\n", "[70]"},
      {"original without binary", "BET=x\nORIGINAL=j\nSENDEN=a.txt\n", "[71]"},
      {"two discussion-in edits", "BET=x\nN-DISKUSSION-IN=/a\nN-HEADER=Diskussion-In: /b\n",
       "[84]"},
      {"two reply-to edits", "BET=x\nN-ANTWORT-AN=a@b\nN-HEADER=Antwort-An: c@d\n", "[88]"},
      {"keep and delete attributes", "BET=x\nATTRIBUT=h\nATTRIBUT=l\n", "[85]"},
      {"low priority without board", "BET=x\nLOWPRIO=j\n", "[27]"},
      {"low priority reference", "BET=x\nLOWPRIO=j\nBEZIEHEN=j\nBRETT=/a\n", "[14]"},
      {"low priority delete", "BET=x\nLOWPRIO=j\nLOESCHEN=\n", "[27]"},
      {"delete and mark", "BET=x\nLOESCHEN=/a\nMARKIEREN=m\n", "[14]"},
      {"export to a missing directory", "BET=x\nEXPORT=nirgends/\n", "[22]"},
      {"export name too long", "BET=x\nEXPORT=neunzeich.txt\n", "[24]"},
      {"export extension too long", "BET=x\nEXPORT=name.text\n", "[24]"},
      {"export without name", "BET=x\nEXPORT=" + dir_ + ".txt\n", "[24]"},
  };
  // Gives each case a file name of its own, RULE0.MUS, RULE1.MUS and so on, so the path found in
  // the message belongs to the current case.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops the file of the case before; it would be loaded first and stop the load with its own
    // message.
    files_.RemoveAll();
    std::string text = c.text + "END\n";
    std::string path = AddFile("RULE" + std::to_string(index++) + ".MUS", text);
    std::string output = LoadStops();
    EXPECT_EQ(ReportedNumber(output), c.number) << output;
    EXPECT_NE(output.find(Location(path, LineCount(text))), std::string::npos) << output;
  }
}

// Counterparts of the failing rows, often just inside a limit: "achtzeic.txt" has eight letters
// and passes where the nine of "neunzeich.txt" stop with [24], and a cache size of 16384k passes
// where 16385k stops with [118]. LOWPRIO goes with VERSCHIEBEN but not with BEZIEHEN.
TEST_F(LoaderTest, ValidPatternsPassTheCheck) {
  const char* texts[] = {
      "AMENDE=j\n",  // the end-of-run pattern needs no condition
      "AMENDE=j\nSENDEN=a.txt\nZIEL=/b\n",
      "BET=x\nSENDEN=*\nEXPORT=e.txt\n",
      "BET=x\nORIGINAL=j\nSENDEN=a.txt\nBINAER=j\n",
      "BET=x\nLOWPRIO=j\nBRETT=/a\n",
      "BET=x\nLOWPRIO=j\nVERSCHIEBEN=j\nBRETT=/a\n",
      "BET=x\nREIMPORT=r\nEXPORT=a.txt\n",
      "BET=x\nREIMPORT=\nEXPORT=a.txt\n",
      "BET=x\nIMPORT=a.txt\nZIEL=/b\n",
      "BET=x\nSWAP=0\nBATCH=a.bat\n",
      "BET=x\nEXPORT=$$$$$$$$.swk\n",
      "BET=x\nEXPORT=achtzeic.txt\n",
      "PERSOENLICH=j\nSENDEN=a.txt\n",  // a condition of its own
      "DOPPELT=d.mid,16384k\nLOESCHEN=\n",  // and another
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    files_.RemoveAll();
    // Needed for the check below to mean anything: a record left from the previous text would also
    // make First() non-null.
    context_->patterns.list.reset();
    AddFile("OK.MUS", text);
    Load();
    ASSERT_NE(context_->patterns.First(), nullptr);
  }
}

// These errors arise while a keyword's value is being converted, yet they carry the same location
// prefix as the consistency rules, so the loop has the same shape as in the rule test.
TEST_F(LoaderTest, ConversionErrorsStopWithTheirMessages) {
  struct Case {
    const char* label;
    const char* text;
    const char* number;
  } cases[] = {
      {"empty SUCHEN", "SUCHEN=\n", "[38]"},
      {"SUCHEN negation", "SUCHEN=!(bet=\"x\")\n", "[50]"},
      {"header edit of an unknown key", "BET=x\nN-HEADER=foo: x\n", "[80]"},
      {"header edit of a pseudo-header", "BET=x\nN-HEADER=body: x\n", "[80]"},
      {"removal with a value", "BET=x\nN-HEADER=~org: x\n", "[80]"},
      {"header edit without key", "BET=x\nN-HEADER=: x\n", "[80]"},
      {"header edit of EMP", "BET=x\nN-HEADER=emp: x\n", "[83]"},
      {"unknown attribute", "BET=x\nATTRIBUT=rot\n", "[86]"},
      {"empty attribute word", "BET=x\nATTRIBUT=halten++gelesen\n", "[86]"},
      {"blank in attribute", "BET=x\nATTRIBUT=h + g\n", "[86]"},
      {"once-file missing after tilde", "BET=x\nEINMAL=~\n", "[109]"},
      {"once-file only blanks after tilde", "BET=x\nEINMAL=~   \n", "[109]"},
      {"duplicate cache without a file", "BET=x\nDOPPELT=,1000\n", "[118]"},
      {"duplicate cache size not a number", "BET=x\nDOPPELT=d.mid,viel\n", "[118]"},
      {"duplicate cache size too small", "BET=x\nDOPPELT=d.mid,255\n", "[118]"},
      {"duplicate cache size too large", "BET=x\nDOPPELT=d.mid,16385k\n", "[118]"},
      {"variable in a variable", "BET=x\nVAR1=bet:$2\n", "[58]"},
      {"subexpression too high", "BET=x\nVAR1=bet:6:(x)\n", "[60]"},
      {"subexpression without expression", "BET=x\nVAR1=bet:1:\n", "[50]"},
      {"variable on body", "BET=x\nVAR1=body:x\n", "[61]"},
      {"variable on unknown key", "BET=x\nVAR1=betreff:x\n", "[73]"},
      {"two reply prefixes", "BET=x\nVAR1=bet:&a&b\n", "[66]"},
      {"numeric key list not numeric", "LEN=>viel\n", "[19]"},
      {"range on numeric key list", "LEN=z1:5\n", "[91]"},
      {"two ranges in a key list", "BODY=z1:z2:x\n", "[92]"},
      // Delete texts are compiled to prove them valid.
      {"misplaced anchor in a delete text", "BET=x\nLOESCHEN=/a^b\n", "[75]"},
      {"unbalanced group in a search text", "BET=x(\n", "[75]"},
      {"unbalanced group in a variable", "BET=x\nVAR1=bet:(x\n", "[75]"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    files_.RemoveAll();
    // The cast to std::string comes first because a char pointer and a literal cannot be added.
    std::string text = std::string(c.text) + "END\n";
    std::string path = AddFile("CONV" + std::to_string(index++) + ".MUS", text);
    std::string output = LoadStops();
    EXPECT_EQ(ReportedNumber(output), c.number) << output;
    EXPECT_NE(output.find(Location(path, LineCount(text))), std::string::npos) << output;
  }
  // The argument of message 73 is the key as written.
  files_.RemoveAll();
  AddFile("VAR.MUS", "BET=x\nVAR3=Betreff:x\n");
  // The message shows 'betreff' although the file says "Betreff", as the value is lower-cased
  // before its key is looked up. "\x81" is the code page 437 byte for a small u umlaut; the hex
  // escape ends at the "r", which is no hex digit.
  EXPECT_NE(LoadStops().find(Shown("Unbekannte Kennung f\x81r Variable: 'betreff'")),
            std::string::npos);
}

// An unknown or doubled keyword is reported by the reader with its own text, which names the very
// line of the keyword (2 for FOO) and has no number in brackets.
TEST_F(LoaderTest, ReaderErrorsStopWithoutAFurtherMessage) {
  AddFile("A.MUS", "BET=x\nFOO=1\n");
  std::string output = LoadStops();
  EXPECT_NE(output.find("Unbekannte Kennung 'foo' in Datei " + dir_ + "A.MUS, Zeile 2"),
            std::string::npos)
      << output;
  // An empty result means that no numbered message followed the reader's text.
  EXPECT_EQ(ReportedNumber(output), "") << output;

  files_.RemoveAll();
  // NAME holds a single value, so a second line is an error, while list keywords such as BRETT or
  // TEXT may be repeated.
  AddFile("B.MUS", "BET=x\nNAME=a\nNAME=b\n");
  output = LoadStops();
  EXPECT_NE(output.find("Option 'name' doppelt"), std::string::npos) << output;
}

TEST_F(LoaderTest, MissingFileStopsWithMessage3) {
  // Added directly and not through AddFile, which would create the file.
  files_.Add(dir_ + "FEHLT.MUS");
  std::string output = LoadStops();
  EXPECT_EQ(ReportedNumber(output), "[3]") << output;
  EXPECT_NE(output.find(dir_ + "FEHLT.MUS"), std::string::npos) << output;
}

TEST_F(LoaderTest, CommentOnlyFilesAreSkippedWithWarning62) {
  std::string empty = AddFile("LEER.MUS", "; nur Kommentar\n\n# noch einer\n");
  AddFile("VOLL.MUS", "BET=x\n");
  std::string output = NormalOutput([&] {
    Load();
    // The check runs inside the callable and reports a failure through exit status 2. A file
    // without patterns is also taken out of files_, so the two entries shrink to one.
    if (context_->patterns.count != 1 || files_.GetSize() != 1) std::exit(2);
  });
  EXPECT_NE(output.find("Warnung: [62] In der Datei '" + empty + "' sind keine Muster vorhanden"),
            std::string::npos)
      << output;

  // With both files skipped nothing is left to run, and the warning case turns into the stop [63].
  files_.RemoveAll();
  AddFile("LEER1.MUS", "; nur Kommentar\n");
  AddFile("LEER2.MUS", "\n\n");
  output = LoadStops();
  EXPECT_EQ(ReportedNumber(output), "[63]") << output;
}

TEST_F(LoaderTest, EndLinesSeparatePatterns) {
  // "Ende" closes a pattern just as "END" does. The comment and blank lines behind it must not
  // open a third, empty pattern, which would fail for lack of a condition.
  AddFile("A.MUS", "; Kopf\nBET=eins\nEND\n\nABS=zwei\nEnde\n\n; Schluss\n\n");
  AddFile("B.MUS", "BET=drei\n");
  Load();
  std::vector<PatternRecord*> records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(context_->patterns.count, 3);
  // Numbers start at 1 and run on across files: A.MUS holds 1 and 2, B.MUS goes on with 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(records[static_cast<size_t>(i)]->number, i + 1);
  EXPECT_EQ(Dump(records[0]->condition), "BET=");
  EXPECT_EQ(Dump(records[1]->condition), "ABS=");
  EXPECT_FALSE(records[0]->flags & kFlagLastInFile);
  // The second pattern counts as last in A.MUS although comment and blank lines follow it.
  EXPECT_TRUE(records[1]->flags & kFlagLastInFile);
  EXPECT_TRUE(records[2]->flags & kFlagLastInFile);
  // After loading no file is being read.
  EXPECT_FALSE(context_->reading_pattern_file);
  // These are the same idle values that SetUp assigns.
  EXPECT_EQ(context_->pattern_line, -1);
  EXPECT_EQ(context_->pattern_file_name, "");
}

TEST_F(LoaderTest, InactivePatternsAreDroppedAndNotChecked) {
  // The inactive middle pattern would fail the check (no condition).
  AddFile("A.MUS", "BET=eins\nEND\nINAKTIV=j\nVERSCHIEBEN=j\nEND\nBET=drei\nEND\nBET=vier\nINAKTIV\n");
  // A file whose sole pattern is inactive adds no record and still uses up number 5. In A.MUS,
  // INAKTIV without "=" counts as yes.
  AddFile("B.MUS", "INAKTIV=j\nBET=fuenf\n");
  AddFile("C.MUS", "BET=sechs\n");
  Load();
  std::vector<PatternRecord*> records = Records();
  ASSERT_EQ(records.size(), 3u);
  // The count covers the patterns that were kept, so it is 3 while the highest number is 6.
  EXPECT_EQ(context_->patterns.count, 3);
  // Sequence numbers are kept.
  EXPECT_EQ(records[0]->number, 1);
  // A.MUS holds numbers 1 to 4, of which 2 and 4 are inactive; B.MUS has 5 and C.MUS 6. That
  // leaves 1, 3 and 6.
  EXPECT_EQ(records[1]->number, 3);
  EXPECT_EQ(records[2]->number, 6);
  // The mark of the dropped last pattern of A.MUS moves to its predecessor.
  EXPECT_FALSE(records[0]->flags & kFlagLastInFile);
  EXPECT_TRUE(records[1]->flags & kFlagLastInFile);
  EXPECT_TRUE(records[2]->flags & kFlagLastInFile);
}

TEST_F(LoaderTest, OnlyInactivePatternsStopWithMessage63) {
  AddFile("A.MUS", "BET=x\nINAKTIV=j\n");
  std::string output = LoadStops();
  EXPECT_EQ(ReportedNumber(output), "[63]") << output;
  EXPECT_NE(output.find("Die angegebenen Dateien enthalten keine aktiven Muster"),
            std::string::npos);
}

TEST_F(LoaderTest, CheckModeNamesEveryGoodFile) {
  // Check mode prints one line for a file, not for a pattern: B.MUS has two patterns and is named
  // once. The comparison is exact, so any further output fails the test.
  context_->settings.check = true;
  std::string a = AddFile("A.MUS", "BET=x\n");
  std::string b = AddFile("B.MUS", "BET=y\nEND\nABS=z\n");
  std::string output = NormalOutput([&] { Load(); });
  EXPECT_EQ(output, "Datei '" + a + "' ist in Ordnung\nDatei '" + b + "' ist in Ordnung\n");
  // Quiet wins over check mode: the same two files load again and nothing is printed.
  context_->settings.quiet = true;
  context_->patterns.list.reset();
  output = NormalOutput([&] { Load(); });
  EXPECT_EQ(output, "");
}

TEST_F(LoaderTest, CtrlCStopsTheLoad) {
  AddFile("A.MUS", "BET=x\n");
  // Set before the load starts, so an otherwise good file has to stop. SetUp puts the request back
  // to 0.
  context_->abort_requested = 1;
  std::string output = LoadStops();
  EXPECT_EQ(ReportedNumber(output), "[100]") << output;
}

TEST_F(LoaderTest, ErrorInTheSecondPatternNamesItsLines) {
  AddFile("A.MUS", "BET=x\n");
  std::string b = AddFile("B.MUS", "; Kopf\nBET=x\nEND\n\nBET=y\nVERSCHIEBEN=j\nEND\nBET=z\n");
  std::string output = LoadStops();
  EXPECT_EQ(ReportedNumber(output), "[27]") << output;
  EXPECT_NE(output.find(Location(b, 7) + Shown("[27] BRETT wird ben\x94tigt")), std::string::npos)
      << output;
}

// A dump lists the leaves in order and then the links, whose numbers are leaf indexes from 0.
// Three BET lines give (1&0) and (2&1) for the chain and (0&2) to join its end to the start. After
// SUCHEN, whose own link is (0|1), two BET leaves are chained by (3&2) and joined by (0&3). ODER
// turns "&" into "|".
TEST_F(LoaderTest, KeyListsAreChainedInKeyNumberOrder) {
  struct Case {
    const char* text;
    const char* dump;
  } cases[] = {
      {"BET=a\n", "BET="},
      // ABS (key 3) comes before BET (key 4) whatever the line order.
      {"BET=a\nABS=b\n", "ABS= BET= (1&0) (0&1)"},
      {"BET=a\nBET=b\nBET=c\n", "BET= BET= BET= (1&0) (2&1) (0&2)"},
      {"ODER=j\nBET=a\nABS=b\n", "ABS= BET= (1|0) (0|1)"},
      // SUCHEN comes first; the chain is joined to its result.
      {"BET=a\nSUCHEN=emp=\"x\"\n", "EMP= BET= (0&1)"},
      {"BET=a\nBET=b\nSUCHEN=emp=\"x\"|kop=\"y\"\n", "EMP= KOP= BET= BET= (0|1) (3&2) (0&3)"},
      {"SUCHEN=emp=\"x\"\nSUCHEN=kop=\"y\"\nODER=j\n", "EMP= KOP= (0|1)"},
      // xbet in a list chains through its bet leaf.
      {"XBET=a\nBODY=b\n",
       "BODY= BET= ZUSAMMENFASSUNG= STICHWORT= (1|2) (1|3) (1&0) (0&1)"},
      // Numeric lists take "<", ">" and "~" as comparisons.
      {"LEN=>1000\n", "LEN>"},
      {"LEN=<1k\nGRUPPEN=~2\nQUOTE-ANTEIL=30\n", "LEN< QUOTE-ANTEIL= GRUPPEN~ (1&0) (2&1) (0&2)"},
      {"BET=~a\n", "BET=h0-0"},
      {"BODY=h0:Werbung\n", "BODY=h0-0"},
  };
  // In the last rows "~" before a text value dumps as h0-0, just like the written prefix "h0:",
  // whereas on a numeric list such as GRUPPEN it is a comparison.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    files_.RemoveAll();
    context_->patterns.list.reset();
    PatternRecord& record = LoadOne(c.text);
    EXPECT_EQ(Dump(record.condition), c.dump);
  }
}

TEST_F(LoaderTest, ListValuesReachTheirConditions) {
  PatternRecord& record = LoadOne("BODY=Hallo\nBET=Hallo\nLEN=<2k\nX-FOO=Wert\n");
  // ASSERT, because the leaves are then read by fixed index.
  ASSERT_EQ(record.condition.LeafCount(), 4);
  // Leaves in key-number order: BET, BODY, X-FOO, and LEN first of all.
  ConditionLeaf& len = record.condition.Leaf(0);
  EXPECT_EQ(len.key, kKeyLen);
  // The suffix k multiplies by 1024, so "<2k" is stored as 2 * 1024 = 2048.
  EXPECT_EQ(len.number, 2048);
  ConditionLeaf& bet = record.condition.Leaf(1);
  // The value was written "Hallo", so a hit on "hallo" shows that BET is matched in lower case.
  // BODY keeps the case as written, which is why the same word misses there.
  EXPECT_EQ(SearchText(TheContext(), *bet.pattern, "hallo"), 1);
  ConditionLeaf& body = record.condition.Leaf(2);
  EXPECT_EQ(body.key, kKeyBody);
  EXPECT_EQ(SearchText(TheContext(), *body.pattern, "Hallo"), 1);
  EXPECT_EQ(SearchText(TheContext(), *body.pattern, "hallo"), 0);
  EXPECT_EQ(record.condition.Leaf(3).key, kTestExtraKey);
}

TEST_F(LoaderTest, NeedsSetTheContextFlags) {
  // The pattern that needs quote statistics is inactive and gets dropped, but the need is noted
  // while it is converted and stays set.
  AddFile("A.MUS", "QUOTE-ANTEIL=>30\nINAKTIV=j\nEND\nBET=x\n");
  Load();
  EXPECT_TRUE(context_->patterns.quote_statistics_needed);
  EXPECT_FALSE(context_->patterns.address_book_needed);
  context_->patterns.list.reset();
  files_.RemoveAll();
  AddFile("B.MUS", "IN-ADRBUCH=1\n");
  Load();
  EXPECT_TRUE(context_->patterns.address_book_needed);
}

TEST_F(LoaderTest, ListsAndTextsAreCopied) {
  PatternRecord& record = LoadOne(
      "BET=x\nBRETT=/Ziel/Eins\nBRETT=/Ziel/Zwei\nEXPORT=aus.txt\nBATCH=Lauf.bat\n"
      "TEXT=Zeile Eins\nTEXT=Zeile Zwei\nZIEL=/Ziel\nNAME=Mein Muster\nSERVER=Srv\n"
      "N-DISKUSSION-IN=/Disk\nN-ANTWORT-AN=Ich@Hier\nSWAP=3\nMARKIEREN=Merk\nGRUND\n");
  ASSERT_EQ(record.boards.GetSize(), 2);
  EXPECT_STREQ(record.boards.GetAt(1), "/Ziel/Zwei");
  // One EXPORT line takes two entries, the upper-cased name and a kind, "f" for a file.
  // export_numbers has one entry per EXPORT, so index i there belongs to exports 2*i and 2*i+1.
  ASSERT_EQ(record.exports.GetSize(), 2);
  EXPECT_STREQ(record.exports.GetAt(0), "AUS.TXT");
  EXPECT_STREQ(record.exports.GetAt(1), "f");
  ASSERT_EQ(record.export_numbers.GetSize(), 1);
  EXPECT_EQ(record.export_numbers.GetAt(0), 0);
  // Unlike EXPORT, the batch name keeps its case.
  EXPECT_STREQ(record.batches.GetAt(0), "Lauf.bat");
  EXPECT_STREQ(record.texts.GetAt(1), "Zeile Zwei");
  EXPECT_EQ(record.target, "/Ziel");
  EXPECT_EQ(record.name, "Mein Muster");
  EXPECT_EQ(record.server, "Srv");
  EXPECT_EQ(record.new_discussion_in, "/Disk");
  EXPECT_EQ(record.new_reply_to, "Ich@Hier");
  EXPECT_EQ(record.swap, 3);
  EXPECT_EQ(record.mark, "Merk");
  EXPECT_FALSE(record.title);
  EXPECT_FALSE(record.reimport);
  EXPECT_FALSE(record.once_file);
  // GRUND stands in the file without "=" and still counts as yes. The last-in-file flag is there
  // because this is the file's sole pattern.
  EXPECT_EQ(record.flags, kFlagGrund | kFlagLastInFile);
  EXPECT_EQ(record.flags2, 0);
  EXPECT_EQ(record.attributes, 0);
  EXPECT_FALSE(record.variables);
}

TEST_F(LoaderTest, AbsentValuesKeepTheirDefaults) {
  // Slots are cleared before every pattern: nothing of the first survives.
  AddFile("A.MUS", "BET=x\nNAME=eins\nSWAP=2\nBATCH=a.bat\nSTOP=j\nVAR1=bet\nEND\nABS=y\n");
  Load();
  PatternRecord& second = *context_->patterns.First()->next;
  EXPECT_FALSE(second.name);
  // -1 marks an absent SWAP; 0 would not do, since SWAP=0 is a valid setting.
  EXPECT_EQ(second.swap, -1);
  EXPECT_EQ(second.batches.GetSize(), 0);
  EXPECT_EQ(second.flags, kFlagLastInFile);
  EXPECT_FALSE(second.variables);
  EXPECT_EQ(Dump(second.condition), "ABS=");
}

TEST_F(LoaderTest, YesNoKeywordsSetTheirFlags) {
  // The expected bits are split over two flag words. Rows with a second line supply what the
  // consistency rules demand, such as EXPORT for PUFFER or BRETT for VERSCHIEBEN; without it the
  // load would stop.
  struct Case {
    const char* line;
    uint16_t flags;
    uint16_t flags2;
  } cases[] = {
      {"ODER=j", kFlagOder, 0},
      {"GRUND=j", kFlagGrund, 0},
      {"STOP=j", kFlagStop, 0},
      {"PUFFER=j\nEXPORT=a.txt", kFlagPuffer, 0},
      {"AUSGABE=j", kFlagAusgabe, 0},
      {"DEL=j\nEXPORT=a.txt", kFlagDel, 0},
      {"AMENDE=j", kFlagAmende, 0},
      {"ARCHIV=j", kFlagArchiv, 0},
      {"ANHAENGEN=j\nEXPORT=a.txt", kFlagAnhaengen, 0},
      {"VERSCHIEBEN=j\nBRETT=/a", kFlagVerschieben, 0},
      {"BEZIEHEN=j\nBRETT=/a", kFlagBeziehen, 0},
      {"PHYS=j", kFlagPhys, 0},
      {"BINAER=j", kFlagBinaer, 0},
      {"ERHALTEN=j", 0, kFlag2Erhalten},
      {"ABBRUCH=j", 0, kFlag2Abbruch},
      {"ORIGINAL=j\nBINAER=j\nSENDEN=a.txt", kFlagBinaer, kFlag2Original},
      {"LOWPRIO=j\nBRETT=/a", 0, kFlag2Lowprio},
      {"DEBUG=j", 0, kFlag2Debug},
      {"STOP=n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    files_.RemoveAll();
    context_->patterns.list.reset();
    PatternRecord& record = LoadOne(std::string("BET=x\n") + c.line + "\n");
    // The last-in-file flag is masked out, as a one-pattern file sets it whatever the keyword is.
    EXPECT_EQ(record.flags & ~kFlagLastInFile, c.flags);
    EXPECT_EQ(record.flags2, c.flags2);
  }
}

TEST_F(LoaderTest, SendValues) {
  PatternRecord& self = LoadOne("BET=x\nSENDEN=*\nEXPORT=a.txt\n");
  EXPECT_TRUE(self.flags & kFlagSendSelf);
  EXPECT_STREQ(self.sends.GetAt(0), "*");

  files_.RemoveAll();
  // From here on self refers to a freed record and must not be used.
  context_->patterns.list.reset();
  PatternRecord& files = LoadOne("BET=x\nSENDEN=c:\\Dat\\\x84rger.txt\nTITEL=Neu\n");
  EXPECT_FALSE(files.flags & kFlagSendSelf);
  // Upper-casing follows code page 437: "\x84", a small a umlaut, becomes "\x8E", the capital one.
  EXPECT_STREQ(files.sends.GetAt(0), "C:\\DAT\\\x8ERGER.TXT");
  // With SENDEN present TITEL is kept as the title, so it must not turn up among the header edits
  // as well.
  EXPECT_EQ(files.title, "Neu");
  EXPECT_EQ(files.header_edit_keys.GetSize(), 0);
}

TEST_F(LoaderTest, HeaderEdits) {
  PatternRecord& record = LoadOne(
      "BET=x\nN-HEADER=~org\nN-HEADER=org:\nN-HEADER=Org :  neu  \nN-HEADER=x-foo::: a: b\n"
      "N-HEADER=~  Prio\nN-STICHWORT=Eins\nN-STICHWORT=Zwei\nTITEL=Neu\n");
  // Keys and values are parallel arrays. A removal with "~" stores an empty value and "org:" a
  // single blank, which keeps the two apart. Blanks around a value are cut, and extra colons after
  // the key are skipped while a later one stays: "x-foo::: a: b" gives "a: b".
  const struct {
    int key;
    const char* value;
  } expected[] = {
      {kKeyOrg, ""},         {kKeyOrg, " "},         {kKeyOrg, "neu"},      {kTestExtraKey, "a: b"},
      {kKeyPrio, ""},        {kKeyStichwort, "Eins"}, {kKeyStichwort, "Zwei"}, {kKeyBet, "Neu"},
  };
  ASSERT_EQ(record.header_edit_keys.GetSize(), 8);
  ASSERT_EQ(record.header_edit_values.GetSize(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(record.header_edit_keys.GetAt(i), expected[i].key);
    EXPECT_STREQ(record.header_edit_values.GetAt(i), expected[i].value);
  }
  // Without SENDEN or IMPORT the title is a header edit, not a title.
  EXPECT_FALSE(record.title);
}

TEST_F(LoaderTest, Attributes) {
  // Words may be cut to one letter, case does not matter, and several lines add up. The umlaut in
  // "l\x94schen" or "L\x99SCHEN" is a code page 437 byte; the spelling with "oe" sets the same
  // bit.
  struct Case {
    const char* lines;
    uint8_t bits;
  } cases[] = {
      {"ATTRIBUT=h+g", kAttributeHalten | kAttributeGelesen},
      {"ATTRIBUT=Farbig\nATTRIBUT=gelesen", kAttributeFarbig | kAttributeGelesen},
      {"ATTRIBUT=l\x94schen", kAttributeLoeschen},
      {"ATTRIBUT=L\x99SCHEN+f", kAttributeLoeschen | kAttributeFarbig},
      {"ATTRIBUT=loeschen", kAttributeLoeschen},
      {"ATTRIBUT=halten", kAttributeHalten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    files_.RemoveAll();
    context_->patterns.list.reset();
    EXPECT_EQ(LoadOne(std::string("BET=x\n") + c.lines + "\n").attributes, c.bits);
  }
  files_.RemoveAll();
  // The clash is also found within one line, not just across two ATTRIBUT lines.
  AddFile("A.MUS", "BET=x\nATTRIBUT=halten+loeschen\n");
  EXPECT_EQ(ReportedNumber(LoadStops()), "[85]");
}

TEST_F(LoaderTest, MarkWithoutTextIsAStar) {
  EXPECT_EQ(LoadOne("BET=x\nMARKIEREN=\n").mark, "*");
}

TEST_F(LoaderTest, OnceFile) {
  // Written directly, since this is no pattern file and its line ends are mixed on purpose:
  // trailing blanks are cut, empty and blank lines dropped, a lone line feed ends a line, and the
  // last entry needs no line end. Five lines give three entries.
  std::string list = WriteTestFile(dir_, "einmal.lst", "<a@b>  \r\n\r\n   \r\n<c@d>\n<e@f>");
  PatternRecord& record = LoadOne("BET=x\nEINMAL=~  " + list + "\n");
  // The "~" and the blanks behind it are not part of the name; the tilde survives as this flag.
  EXPECT_TRUE(record.flags2 & kFlag2OnceTilde);
  EXPECT_EQ(record.once_file, Cp437Lower(list));  // EINMAL is lower-cased
  ASSERT_EQ(record.once_list.GetSize(), 3);
  EXPECT_STREQ(record.once_list.GetAt(0), "<a@b>");
  EXPECT_STREQ(record.once_list.GetAt(1), "<c@d>");
  EXPECT_STREQ(record.once_list.GetAt(2), "<e@f>");

  // A once-file that does not exist yet is an empty list.
  files_.RemoveAll();
  context_->patterns.list.reset();
  PatternRecord& fresh = LoadOne("BET=x\nEINMAL=" + dir_ + "neu.lst\n");
  EXPECT_FALSE(fresh.flags2 & kFlag2OnceTilde);
  EXPECT_EQ(fresh.once_list.GetSize(), 0);
}

TEST_F(LoaderTest, DeleteTexts) {
  PatternRecord& record = LoadOne("BET=x\nLOESCHEN=/Werbung\nLOESCHEN=~^/a\nLOESCHEN=\nLOESCHEN=/b\n");
  EXPECT_TRUE(record.flags & kFlagLoeschen);
  // The empty LOESCHEN line sets this flag. The pattern further down has a text only, and there it
  // stays clear.
  EXPECT_TRUE(record.flags2 & kFlag2DeleteMessage);
  // The scan ends at the empty value.
  ASSERT_EQ(record.delete_texts.GetSize(), 2);
  EXPECT_STREQ(record.delete_texts.GetAt(0), "/werbung");
  EXPECT_STREQ(record.delete_texts.GetAt(1), "~^/a");

  files_.RemoveAll();
  context_->patterns.list.reset();
  PatternRecord& boards = LoadOne("BET=x\nLOESCHEN=/a\n");
  EXPECT_TRUE(boards.flags & kFlagLoeschen);
  EXPECT_FALSE(boards.flags2 & kFlag2DeleteMessage);
}

TEST_F(LoaderTest, Variables) {
  PatternRecord& record =
      LoadOne("BET=x\nVAR1=bet:1:&(.*)\nVAR2=Bet\nVAR3=abs:\nVAR4=bet:2:(a)&(b)\nVAR5=bet:\\$1\n"
              "VAR0=body-i:x(y)z\n");
  ASSERT_TRUE(record.variables);
  EXPECT_TRUE(record.flags2 & kFlag2HasVariables);
  // The index is the digit of the VAR keyword, whatever the line order: VAR0 is written last and
  // lands in v[0]. The array belongs to the record.
  PatternVariable* v = record.variables.get();
  EXPECT_EQ(v[0].key, kKeyBodyI);
  // Without a number between the colons the subexpression is 0.
  EXPECT_EQ(v[0].subexpression, 0);
  ASSERT_NE(v[0].expression, nullptr);
  EXPECT_EQ(SearchText(TheContext(), *v[0].expression, "axyz"), 1);
  EXPECT_EQ(v[1].key, kKeyBet);
  // The reply prefix in front of the group holds groups 1 and 2.
  EXPECT_EQ(v[1].subexpression, 3);
  ASSERT_NE(v[1].expression, nullptr);
  EXPECT_EQ(SearchText(TheContext(), *v[1].expression, "re^2: thema"), 1);
  EXPECT_EQ(v[2].key, kKeyBet);
  EXPECT_EQ(v[2].expression, nullptr);
  EXPECT_EQ(v[3].key, kKeyAbs);
  // "abs:" with nothing behind the colon counts as no expression, the same as "Bet" without a
  // colon.
  EXPECT_EQ(v[3].expression, nullptr);
  // A group before the "&" keeps its number; one behind it moves by 2.
  EXPECT_EQ(v[4].subexpression, 4);
  // The backslash in front of "$1" makes the dollar plain text; an unescaped "$2" stops the load
  // with [58].
  EXPECT_EQ(v[5].key, kKeyBet);
  // VAR0 to VAR5 are in use; the slots behind them show what an unset variable looks like.
  for (int i = 6; i < kPatternVariableCount; ++i) {
    EXPECT_EQ(v[i].key, -1);
    EXPECT_EQ(v[i].expression, nullptr);
  }

  files_.RemoveAll();
  context_->patterns.list.reset();
  PatternRecord& before = LoadOne("BET=x\nVAR1=bet:1:(a)&b\n");
  // Group 1 stands before the "&", so the prefix does not shift it.
  EXPECT_EQ(before.variables[1].subexpression, 1);
}

TEST_F(LoaderTest, TildeInAVariableIsOnlyAWarning) {
  AddFile("A.MUS", "BET=x\nVAR1=bet:~x\n");
  std::string output = NormalOutput([&] {
    Load();
    // The load has to go on after the warning and still compile the expression; status 2 reports
    // that it did not.
    if (context_->patterns.First()->variables[1].expression == nullptr) std::exit(2);
  });
  EXPECT_NE(output.find("Warnung: Fehler in der Datei '" + dir_ + "A.MUS' im Muster vor der Zeile 3\n   [59]"),
            std::string::npos)
      << output;
}

TEST_F(LoaderTest, ExportDirectoriesAndNumbers) {
  std::filesystem::create_directory(dir_ + "ausgabe");
  // Has to exist before the load, which looks for names that fit "exp$$.txt" regardless of case.
  WriteTestFile(dir_, "EXP07.TXT", "");
  PatternRecord& record = LoadOne("BET=x\nEXPORT=" + dir_ + "ausgabe\nEXPORT=" + dir_ +
                                  "exp$$.txt\nEXPORT=" + dir_ + "neu$$.txt\n");
  ASSERT_EQ(record.exports.GetSize(), 6);
  // Odd entries hold the kind: "d" for the existing directory, "f" for the two file names.
  EXPECT_STREQ(record.exports.GetAt(1), "d");
  EXPECT_STREQ(record.exports.GetAt(3), "f");
  EXPECT_STREQ(record.exports.GetAt(5), "f");
  ASSERT_EQ(record.export_numbers.GetSize(), 3);
  EXPECT_EQ(record.export_numbers.GetAt(0), 0);
  // The highest number found is 07, so the next export gets 8. Nothing fits "neu$$.txt" yet, so
  // its count begins at 0.
  EXPECT_EQ(record.export_numbers.GetAt(1), 8);
  EXPECT_EQ(record.export_numbers.GetAt(2), 0);

  // Appending exports take no number.
  files_.RemoveAll();
  context_->patterns.list.reset();
  PatternRecord& append = LoadOne("BET=x\nANHAENGEN=j\nEXPORT=" + dir_ + "exp$$.txt\n");
  // EXP07.TXT still exists, so without ANHAENGEN this would be 8.
  EXPECT_EQ(append.export_numbers.GetAt(0), 0);
}

}  // namespace
