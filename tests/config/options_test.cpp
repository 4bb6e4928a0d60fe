// The keyword=value reader: line assembly, conversions, sections and the
// three complaints.
#include "config/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/filter_context.h"
#include "support/console_text.h"
#include "support/scratch_directory.h"
#include "util/cp437.h"

namespace {

// Each test has a scratch directory of its own, which is also the current
// directory: complaints name the file as it was given.
class ReadOptionFileTest : public ScratchDirectory {
 protected:
  ReadOptionFileTest() : ScratchDirectory("swk-options-") {}

  // Writes `content` to the file `name` and returns its full path.
  std::string Write(const std::string& name, const std::string& content) {
    WriteFile(name, content);
    return Path(name);
  }
};

// The targets of a list that declares one key of every type.
struct Targets {
  bool abort = false;
  int16_t error = -2;
  int16_t ab = -1;
  OptionalText suchen;
  OptionalText lower;
  StrArray pattern;
  StrArray list;

  // The list gets the addresses of this object's fields, and a reading stores straight into them,
  // so the object has to stay in place for as long as the list is used for reading.
  void Declare(OptionList& options) {
    AddOption(options, "abort", kOptionFlag, &abort);
    AddOption(options, "error", kOptionNumber, &error);
    AddOption(options, "ab", kOptionNumber, &ab);
    AddOption(options, "suchen", kOptionText, &suchen);
    AddOption(options, "lower", kOptionLowerText, &lower);
    AddOption(options, "pattern", kOptionLowerList, &pattern);
    AddOption(options, "list", kOptionList, &list);
  }

  // A compact picture of every target, for comparing table rows.
  std::string Describe() { return Join(Fields()); }

  // Untouched targets give abort=0, error=-2, ab=-1, suchen=none, lower=none, pattern= and list=
  // in this order. Describe and Picture both start from here, so a new target added here shows up
  // on both sides of a comparison.
  std::vector<std::string> Fields() {
    std::vector<std::string> out = {"abort=" + std::to_string(abort),
                                    "error=" + std::to_string(error),
                                    "ab=" + std::to_string(ab)};
    // The brackets keep a stored empty text, [], apart from a text that was not set, none, and
    // make blanks left at the ends of a value visible.
    out.push_back("suchen=" + (suchen ? "[" + *suchen + "]" : std::string("none")));
    out.push_back("lower=" + (lower ? "[" + *lower + "]" : std::string("none")));
    std::string texts = "pattern=";
    for (int i = 0; i < pattern.GetSize(); ++i) texts += "[" + std::string(pattern.GetAt(i)) + "]";
    out.push_back(texts);
    texts = "list=";
    for (int i = 0; i < list.GetSize(); ++i) texts += "[" + std::string(list.GetAt(i)) + "]";
    out.push_back(texts);
    return out;
  }

  static std::string Join(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& field : fields) out += field + " | ";
    return out;
  }
};

// The picture of untouched targets with the given "name=value" fields
// replaced.
std::string Picture(const std::vector<std::string>& changes) {
  Targets fresh;
  std::vector<std::string> fields = fresh.Fields();
  for (const std::string& change : changes) {
    // The name keeps its = sign, which stops ab=3 from replacing the field abort=0 as well. A
    // change therefore needs an =: without one, find gives npos, npos + 1 is 0, and the empty name
    // would match every field.
    std::string name = change.substr(0, change.find('=') + 1);
    bool found = false;
    for (std::string& field : fields) {
      if (field.rfind(name, 0) == 0) {
        field = change;
        found = true;
      }
    }
    // A misspelt name in a table row is reported here; otherwise the row would silently expect
    // untouched targets.
    if (!found) ADD_FAILURE() << "no field " << name;
  }
  return Targets::Join(fields);
}

struct ValueCase {
  const char* what;
  std::string content;
  std::vector<std::string> expected;  // changed fields, see Picture
};

TEST_F(ReadOptionFileTest, StoresValuesAsTheLinesSay) {
  // A hex escape takes in every hex digit after it, so "\x8E" "Ab" is written as two literals: in
  // one piece the escape would run on through A and b. The wrapping row follows from the int16_t
  // target: 65537 - 65536 = 1. In the continuation rows the blank before the backslash is what
  // makes it join lines; that blank and the indent of the next line are dropped, which gives ab.
  const std::vector<ValueCase> cases = {
      {"blanks around =", "abort = ja\r\n", {"abort=1"}},
      {"no blanks", "abort=ja", {"abort=1"}},
      {"upper-case key, Nein", "error=3\r\nABORT=Nein\r\n", {"abort=0", "error=3"}},
      {"key alone is yes", "abort\r\n", {"abort=1"}},
      {"yes forms", "abort=Yes\r\n", {"abort=1"}},
      {"empty number is 0", "error=\r\n", {"error=0"}},
      {"digits then text", "error=12abc\r\n", {"error=12"}},
      {"sign and blanks", "error=   -7\r\n", {"error=-7"}},
      {"number wraps at 16 bits", "error=65537\r\n", {"error=1"}},
      {"key cut at its first blank", "ab cd=1\r\n", {"ab=1"}},
      {"key cut before a control character", "ab\x01xy=4\r\n", {"ab=4"}},
      {"only the first = splits", "suchen=a=b\r\n", {"suchen=[a=b]"}},
      {"blanks around the value", "suchen=  x y \t\r\n", {"suchen=[x y]"}},
      {"empty text is not none", "suchen=\r\n", {"suchen=[]"}},
      {"continuation after a blank", "suchen=a \\\r\n   b\r\n", {"suchen=[ab]"}},
      {"continuation, blanks after the backslash", "suchen=a \\  \r\nb\r\n", {"suchen=[ab]"}},
      {"backslash after a letter stays", "suchen=a\\\r\nab=2\r\n", {"ab=2", "suchen=[a\\]"}},
      {"backslash cancelled by a later letter", "suchen=a \\x\r\n", {"suchen=[a \\x]"}},
      {"backslash at the start of a line", "suchen=a \\\r\n\\\r\n  b\r\n", {"suchen=[ab]"}},
      {"comment between continued lines", "suchen=a \\\r\n  ; note\r\n b\r\n", {"suchen=[ab]"}},
      {"comment and empty lines", "\r\n# x\r\n ;y\r\n\r\nab=5\r\n", {"ab=5"}},
      {"list types repeat", "pattern=A.MUS\r\npattern=A.MUS\r\nlist=X \r\nlist=Y\r\n",
       {"pattern=[a.mus][a.mus]", "list=[X][Y]"}},
      {"lower-casing includes the umlauts", "lower=\x8E\x99\x9A Ab\xE1\r\n",
       {"lower=[\x84\x94\x81 ab\xE1]"}},
      {"text keeps its case", "suchen=\x8E" "Ab\r\n", {"suchen=[\x8E" "Ab]"}},
      {"undeclared keys are skipped", "zzz=1\r\nab=3\r\n", {"ab=3"}},
      {"line feeds alone end lines", "ab=1\nsuchen=x\n", {"ab=1", "suchen=[x]"}},
      {"mixed line ends", "ab=1\r\nsuchen=x\nerror=2\r\n", {"ab=1", "error=2", "suchen=[x]"}},
      {"continuation over line feeds", "suchen=a \\\n  ; c\n b\n", {"suchen=[ab]"}},
      {"UTF-8 is read in code page 437", "lower=\xC3\x84" "rger \xC3\x9F\n", {"lower=[\x84" "rger \xE1]"}},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" "ab=7\r\n", {"ab=7"}},
      {"a character outside code page 437", "suchen=a\xE2\x82\xAC" "b\n", {"suchen=[a?b]"}},
      {"invalid UTF-8 stays code page 437", "suchen=\x8E\xC3\x84\n", {"suchen=[\x8E\xC3\x84]"}},
      {"Ctrl-Z ends the reading", "ab=1\r\n\x1Asuchen=x\r\n", {"ab=1"}},
      {"Ctrl-Z inside a line", "suchen=ab\x1A" "cd\r\nab=1\r\n", {"suchen=[ab]"}},
      {"end=1 is not an end line", "end=1\r\nab=6\r\n", {"ab=6"}},
      {"END closes the section", "ab=1\r\nEND\r\nab=2\r\n", {"ab=1"}},
      {"Ende closes too", "ab=1\r\nEnde\r\nsuchen=x\r\n", {"ab=1"}},
      {"no final line end", "suchen=last", {"suchen=[last]"}},
  };
  for (const ValueCase& row : cases) {
    Targets targets;
    OptionList options;
    targets.Declare(options);
    std::string file = Write("case.cfg", row.content);
    EXPECT_TRUE(ReadOptionFile(file, 0, nullptr, nullptr, options)) << row.what;
    EXPECT_EQ(targets.Describe(), Picture(row.expected)) << row.what;
    // A reading has to leave its seen marks cleared, even for keys it met, since the same list may
    // be used for another file or section that gives the same key again.
    for (const OptionEntry& entry : options.entries) EXPECT_FALSE(entry.seen) << row.what;
  }
}

TEST_F(ReadOptionFileTest, LogicalLinesHaveNoLengthLimit) {
  Targets targets;
  OptionList options;
  targets.Declare(options);
  const std::string long_value(200000, 'x');
  // The value is cut into two halves of 100000 characters. The blank and the backslash between
  // them belong to the joining and not to the value, so the result has to equal long_value
  // exactly.
  std::string file = Write("long.cfg", "suchen=" + long_value.substr(0, 100000) + " \\\r\n" +
                                            long_value.substr(100000) + "\r\nab=9\r\n");
  ASSERT_TRUE(ReadOptionFile(file, 0, nullptr, nullptr, options));
  EXPECT_EQ(*targets.suchen, long_value);
  EXPECT_EQ(targets.ab, 9);
}

struct ErrorCase {
  const char* what;
  std::string content;
  bool report_unknown;
  std::string message;  // "" when the reading succeeds
};

TEST_F(ReadOptionFileTest, ComplainsInTheReadersWords) {
  const std::vector<ErrorCase> cases = {
      {"unknown key", "ab=1\r\nXyz Q=1\r\n", true, "Unbekannte Kennung 'xyz' in Datei F, Zeile 2"},
      {"unknown key without the flag", "xyz=1\r\n", false, ""},
      {"empty key", "=5\r\n", true, "Unbekannte Kennung '' in Datei F, Zeile 1"},
      {"duplicate", "\r\nSuchen=a\r\nsuchen=b\r\n", true,
       "Option 'suchen' doppelt in Datei F, Zeile 3"},
      {"duplicate flag", "abort\r\nabort=0\r\n", true, "Option 'abort' doppelt in Datei F, Zeile 2"},
      {"bad yes/no", "abort=x\r\n", true, "Fehler bei Option 'abort' in Datei F, Zeile 1"},
      {"bad number", "error=abc\r\n", true, "Fehler bei Option 'error' in Datei F, Zeile 1"},
      {"sign without digits", "error=-\r\n", true, "Fehler bei Option 'error' in Datei F, Zeile 1"},
      {"line of a continued line is its last", "abort=a \\\r\n;c\r\n  q\r\n", true,
       "Fehler bei Option 'abort' in Datei F, Zeile 3"},
      {"line feeds count lines", "ab=1\n\nab=2\n", true, "Option 'ab' doppelt in Datei F, Zeile 3"},
  };
  for (const ErrorCase& row : cases) {
    Targets targets;
    OptionList options;
    options.report_unknown = row.report_unknown;
    targets.Declare(options);
    std::string file = Write("F", row.content);
    ::testing::internal::CaptureStdout();
    // The bare name F is given instead of the full path, which would put the scratch directory
    // into the expected texts.
    bool ok = ReadOptionFile("F", 0, nullptr, nullptr, options);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, row.message.empty()) << row.what;
    EXPECT_EQ(out, row.message.empty() ? "" : row.message + "\n") << row.what;
  }
}

TEST_F(ReadOptionFileTest, MissingFileAndQuietList) {
  Targets targets;
  OptionList options;
  targets.Declare(options);
  std::string missing = Path("NOPE.CFG");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadOptionFile(missing, 0, nullptr, nullptr, options));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            Shown(Utf8ToCp437("Fehler beim Öffnen der Datei '") + missing + "'\n"));

  options.quiet = true;
  std::string bad = Write("bad.cfg", "abort=1\r\nabort=1\r\n");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadOptionFile(missing, 0, nullptr, nullptr, options));
  EXPECT_FALSE(ReadOptionFile(bad, 0, nullptr, nullptr, options));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(ReadOptionFileTest, TypeCodeOutsideTheTableIsAnInternalError) {
  int16_t target = 0;
  OptionList options;
  // The failure is expected from the reading, not from this call: the capture starts after it. The
  // text goes to standard error, while complaints about a file's content go to standard output.
  AddOption(options, "odd", 3, &target);
  std::string file = Write("odd.cfg", "odd=1\r\n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadOptionFile(file, 0, nullptr, nullptr, options));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Internal error in options\n");
}

TEST_F(ReadOptionFileTest, LaterFileReplacesEarlierValues) {
  Targets targets;
  OptionList options;
  options.report_unknown = true;
  targets.Declare(options);
  std::string first = Write("a.cfg", "suchen=one\r\npattern=A\r\n");
  std::string second = Write("b.cfg", "suchen=two\r\npattern=B\r\n");
  ASSERT_TRUE(ReadOptionFile(first, 0, nullptr, nullptr, options));
  // suchen stands in both files, yet this is no duplicate: repeats are counted within one reading.
  // The text is replaced, while the list type appends, which gives [a][b].
  ASSERT_TRUE(ReadOptionFile(second, 0, nullptr, nullptr, options));
  EXPECT_EQ(targets.Describe(), Picture({"suchen=[two]", "pattern=[a][b]"}));
  FreeOptionList(options);
  EXPECT_EQ(*targets.suchen, "two");  // the target keeps its own copy
}

TEST_F(ReadOptionFileTest, SectionsReportTheNextOffsetAndKeepLineNumbers) {
  // The sizes give the offsets checked below: first has 6 + 4 + 5 = 15 bytes, second 2 + 5 + 10 +
  // 5 = 22, so the third section starts at 37. Their 3, 4 and 2 lines up to the end line give the
  // counts 3, 7 and 9.
  const std::string first = "ab=1\r\n;c\r\nend\r\n";
  const std::string second = "\r\n# x\r\nsuchen=s\r\nEND\r\n";
  const std::string third = "error=5\r\nend\r\n\r\n; trailing comment\r\n\r\n";
  std::string file = Write("sections.mus", first + second + third);

  Targets targets;
  OptionList options;
  targets.Declare(options);
  int32_t next = -1;
  int32_t line = 0;
  ASSERT_TRUE(ReadOptionFile(file, 0, &next, &line, options));
  EXPECT_EQ(next, static_cast<int32_t>(first.size()));
  EXPECT_EQ(line, 3);
  EXPECT_EQ(targets.Describe(), Picture({"ab=1"}));

  // next goes in by value as the start and comes back through the pointer as the following start.
  // line is also read: it holds the 3 lines already passed, and the 4 lines of this section raise
  // it to 7.
  ASSERT_TRUE(ReadOptionFile(file, next, &next, &line, options));
  EXPECT_EQ(next, static_cast<int32_t>(first.size() + second.size()));
  EXPECT_EQ(line, 7);
  EXPECT_EQ(targets.Describe(), Picture({"ab=1", "suchen=[s]"}));

  ASSERT_TRUE(ReadOptionFile(file, next, &next, &line, options));
  EXPECT_EQ(next, 0) << "only empty and comment lines follow the last end";
  // The three lines after the last end are looked at to decide on 0, but not counted: 7 + 2 = 9.
  EXPECT_EQ(line, 9);
  EXPECT_EQ(targets.error, 5);
}

TEST_F(ReadOptionFileTest, NextOffsetIsZeroAtTheEndAndAfterCtrlZ) {
  // An offset of 0 means that nothing more is to be read, as no later section can start there.
  // With \r\n the end line closes at 6 + 5 = 11, with \n at 5 + 4 = 9, and the byte-order mark
  // adds its 3 bytes: 3 + 5 + 4 = 12.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"ab=1\r\nend", 0},
      {"ab=1\r\nend\r\n", 0},
      {"ab=1\r\nend\r\n\x1A" "ab=2\r\n", 0},
      {"ab=1\r\n\x1A" "end\r\nab=2\r\n", 0},
      {"ab=1\r\nend\r\n  ;indented\r\n", 11},  // not a comment for the look-ahead
      {"ab=1\r\nend\r\nab=2", 11},
      {"ab=1\r\nend\r\n; c\x1A\r\nab=2\r\n", 0},
      {"ab=1\nend\nab=2\n", 9},
      {"\xEF\xBB\xBF" "ab=1\nend\n\xC3\xA4=2\n", 12},  // offsets count the file's own bytes
  };
  for (const auto& [content, expected] : cases) {
    Targets targets;
    OptionList options;
    targets.Declare(options);
    std::string file = Write("n.mus", content);
    // Starts at -1, so that an expected 0 has to be written by the reading and cannot be left
    // over.
    int32_t next = -1;
    ASSERT_TRUE(ReadOptionFile(file, 0, &next, nullptr, options));
    EXPECT_EQ(next, expected) << content;
  }
}

TEST_F(ReadOptionFileTest, LineNumbersContinueIntoErrorsOfLaterSections) {
  std::string file = Write("F", "ab=1\r\nend\r\nab=2\r\nab=3\r\n");
  Targets targets;
  OptionList options;
  targets.Declare(options);
  int32_t next = 0;
  int32_t line = 0;
  ASSERT_TRUE(ReadOptionFile("F", 0, &next, &line, options));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadOptionFile("F", next, &next, &line, options));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Option 'ab' doppelt in Datei F, Zeile 4\n");
}

TEST_F(ReadOptionFileTest, StartPastTheEndReadsNothing) {
  std::string file = Write("short.cfg", "ab=1\r\n");
  Targets targets;
  OptionList options;
  targets.Declare(options);
  int32_t next = -1;
  // 1000 lies far behind the 6 bytes of the file. This counts as an empty reading, not as an
  // error, and next becomes 0, so a caller that goes from section to section can stop.
  EXPECT_TRUE(ReadOptionFile(file, 1000, &next, nullptr, options));
  EXPECT_EQ(next, 0);
  EXPECT_EQ(targets.ab, -1);
}

}  // namespace
