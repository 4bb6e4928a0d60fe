// SWKOPT word splitting, the two option passes with negation, settling of
// the values and the checks of their combination.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "run/filter_context.h"

namespace {

using Words = std::vector<std::string>;

// Copies the array into a vector, so that a whole list can be compared at once and is printed when
// it differs.
Words Contents(StrArray& array) {
  Words out;
  for (int i = 0; i < array.GetSize(); ++i) out.push_back(array.GetAt(i));
  return out;
}

// Builds an argument list as the option passes expect it: slot 0 holds the program name, which
// they skip, and the words to be read start at slot 1.
StrArray Arguments(std::initializer_list<const char*> words) {
  StrArray arguments;
  arguments.Add("sortwerk");
  for (const char* word : words) arguments.Add(word);
  return arguments;
}

// Reports go to standard output; death tests only see standard error.
void StdoutToStderr() {
  // Text still buffered has to leave before the descriptor changes, or it would come out on
  // standard error and mix with the expected report. The redirection is called only inside the
  // death test statements, so it affects the child process alone.
  std::fflush(stdout);
  dup2(2, 1);
}

// Blank text gives no word at all, while a pair of quotes gives an empty one. Quotes only group:
// x"a b"y is the single word "xa by". The literals are escaped for C++, so the case with C:\QP in
// quotes really ends in two backslashes and a quote, which give one backslash and the closing
// quote.
TEST(SplitCommandWords, DosRules) {
  struct Case {
    const char* text;
    Words words;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"-q -nfoo.cfg", {"-q", "-nfoo.cfg"}},
      {"  a\tb  c ", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"a b\"y", {"xa by"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"unclosed word", {"unclosed word"}},
      // Backslashes are ordinary unless a quote follows them.
      {"C:\\QP\\ D:\\", {"C:\\QP\\", "D:\\"}},
      {"a\\\\b", {"a\\\\b"}},
      // 2n backslashes before a quote: n backslashes, the quote groups.
      {"\"C:\\QP\\\\\" x", {"C:\\QP\\", "x"}},
      {"a\\\\\\\\\"b c\"", {"a\\\\b c"}},
      // 2n+1: n backslashes and a literal quote.
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"\"say \\\"hi\\\"\" next", {"say \"hi\"", "next"}},
  };
  for (const auto& c : cases) {
    StrArray words = SplitCommandWords(c.text);
    EXPECT_EQ(Contents(words), c.words) << "SWKOPT: [" << c.text << "]";
  }
}

// The program name stays in front, then come the words of SWKOPT, then the rest of the command
// line. As later words win, the "-!q" typed by the user cancels the "-q" from the environment.
TEST(MergeArguments, SwkoptWordsComeBeforeTheCommandLine) {
  FilterContext context;
  const char* argv[] = {"sortwerk", "-!q", "x.mus", "-ubuf"};
  StrArray merged = MergeArguments(context, 4, argv, "-q -nfoo.cfg");
  EXPECT_EQ(Contents(merged), (Words{"sortwerk", "-q", "-nfoo.cfg", "-!q", "x.mus", "-ubuf"}));
  // A null pointer stands for an unset SWKOPT and adds nothing.
  StrArray without = MergeArguments(context, 4, argv, nullptr);
  EXPECT_EQ(Contents(without), (Words{"sortwerk", "-!q", "x.mus", "-ubuf"}));
}

TEST(MergeArgumentsDeathTest, SwkoptLimitIs126Characters) {
  FilterContext context;
  const char* argv[] = {"sortwerk"};
  // Two characters of option and 124 blanks make 126. The blanks yield no words but still count
  // towards the length, so the limit applies to the raw text.
  std::string limit = "-q" + std::string(kSwkoptMaxLength - 2, ' ');
  ASSERT_EQ(limit.size(), 126u);
  StrArray merged = MergeArguments(context, 1, argv, limit.c_str());
  EXPECT_EQ(Contents(merged), (Words{"sortwerk", "-q"}));
  // One more blank makes 127 characters. The words would be the same as before, yet the program
  // must stop.
  std::string over = limit + " ";
  EXPECT_EXIT(
      {
        StdoutToStderr();
        MergeArguments(context, 1, argv, over.c_str());
      },
      testing::ExitedWithCode(1), "\\[102\\] Der Inhalt von SWKOPT ist zu lang \\(max. 126 Zeichen\\)");
}

// An empty name stands for a bare "-n", and a bare "-!n" excludes just that entry. Names are
// compared without regard to case, so "-!na.cfg" removes A.CFG. An exclusion also works when it
// comes before the name it hits, because both lists are complete before they are matched. In
// "-hnot.cfg" the -h takes the rest of the word, so its "n" is no option.
TEST(ConfigFiles, FirstPassCollectsAndExcludes) {
  struct Case {
    std::initializer_list<const char*> arguments;
    Words read;
  } cases[] = {
      {{"-nfoo.cfg"}, {"foo.cfg"}},
      {{"-n"}, {""}},
      {{"-n", "-!n"}, {}},
      {{"-nA.CFG", "-nB.CFG", "-!na.cfg"}, {"B.CFG"}},
      {{"-!nFOO.CFG", "-n", "-nfoo.cfg"}, {""}},
      // Letters before -n are walked; an argument taken by another letter
      // is not read as letters.
      {{"-qcnx.cfg"}, {"x.cfg"}},
      {{"-hnot.cfg"}, {}},
      {{"-u-nbuf", "pattern-n"}, {}},
      {{"-!q", "-nA", "-nB"}, {"A", "B"}},
  };
  for (const auto& c : cases) {
    StrArray arguments = Arguments(c.arguments);
    StrArray files, excluded;
    CollectConfigFiles(arguments, files, excluded);
    StrArray read = ConfigFilesToRead(files, excluded);
    std::string shown;
    for (const char* a : c.arguments) shown += std::string(a) + " ";
    EXPECT_EQ(Contents(read), c.read) << shown;
  }
}

// Apply works on the same context each time, so several calls in one test build on each other like
// further words on one command line. The buffer name is kept beside the context because it is not
// one of the Settings.
class ApplyOptionsTest : public testing::Test {
 protected:
  void Apply(std::initializer_list<const char*> words) {
    StrArray arguments = Arguments(words);
    ApplyOptions(context_, arguments, buffer_);
  }
  FilterContext context_;
  Settings& settings_ = context_.settings;
  OptionalText buffer_;
};

// In "-a!bc" the "!" reaches only the b; c is switched on again. The second call reverses all
// three flags, so neither result can come from a default value.
TEST_F(ApplyOptionsTest, NegationAppliesToOneLetter) {
  Apply({"-a!bc"});
  EXPECT_TRUE(settings_.abort);
  EXPECT_FALSE(settings_.delre);
  EXPECT_TRUE(settings_.check);
  Apply({"-b", "-!a!c"});
  EXPECT_FALSE(settings_.abort);
  EXPECT_TRUE(settings_.delre);
  EXPECT_FALSE(settings_.check);
}

TEST_F(ApplyOptionsTest, EveryFlagLetterSetsItsSetting) {
  struct Case {
    const char* word;
    bool Settings::*flag;
  } cases[] = {
      {"-a", &Settings::abort},        {"-b", &Settings::delre},      {"-c", &Settings::check},
      {"-d", &Settings::checkdisc},    {"-f", &Settings::followup},   {"-g", &Settings::ignoresig},
      {"-i", &Settings::init},         {"-m", &Settings::savemem},    {"-o", &Settings::verbose},
      {"-p", &Settings::verbosescreen}, {"-q", &Settings::quiet},     {"-w", &Settings::selectoutput},
      {"-x", &Settings::nokop},        {"-y", &Settings::keepmails},
  };
  for (const auto& c : cases) {
    // A fresh context per row keeps a flag from being set by an earlier letter. The negated word
    // then runs on the same context, where the flag was just seen to be true, so the change to
    // false is its own doing.
    FilterContext context;
    StrArray on = Arguments({c.word});
    OptionalText buffer;
    ApplyOptions(context, on, buffer);
    EXPECT_TRUE(context.settings.*(c.flag)) << c.word;
    // Skipping the dash turns "-a" into "-!a".
    std::string negated = std::string("-!") + (c.word + 1);
    StrArray off = Arguments({negated.c_str()});
    ApplyOptions(context, off, buffer);
    EXPECT_FALSE(context.settings.*(c.flag)) << negated;
  }
}

// These are stored values, not yet settled ones: a bare -e stores 0, and -!e stores -2, the mark
// for "not set" that SettleErrorWait later turns into no wait. A number too large for 32 bits is
// held at 2147483647 instead of wrapping round.
TEST_F(ApplyOptionsTest, ErrorWaitForms) {
  Apply({"-e30"});
  EXPECT_EQ(settings_.error_wait, 30);
  Apply({"-e"});
  EXPECT_EQ(settings_.error_wait, 0);
  Apply({"-e5", "-!e"});
  EXPECT_EQ(settings_.error_wait, -2);
  Apply({"-e99999999999"});
  EXPECT_EQ(settings_.error_wait, 2147483647);
}

// The flag and the file name change together. A bare -k leaves an empty name, which differs from
// no name at all, the state after -!k.
TEST_F(ApplyOptionsTest, KeepAndItsNegation) {
  Apply({"-kOUT.ZER"});
  EXPECT_TRUE(settings_.keep);
  EXPECT_EQ(settings_.keep_file, "OUT.ZER");
  Apply({"-!k"});
  EXPECT_FALSE(settings_.keep);
  EXPECT_FALSE(settings_.keep_file.has_value());
  Apply({"-k"});
  EXPECT_TRUE(settings_.keep);
  EXPECT_EQ(settings_.keep_file, "");
}

TEST_F(ApplyOptionsTest, ArgumentTakesTheRestOfTheWord) {
  // In "-qhRe: " the q is read as a flag, then h takes everything up to the end of the word,
  // including the blank.
  Apply({"-qhRe: ", "-jsys.de", "-sSERVERc", "-z^>", "-rC:\\QP", "-tC:\\TMP", "-@work", "-ubuf.zer"});
  EXPECT_TRUE(settings_.quiet);
  EXPECT_EQ(settings_.prefix, "Re: ");
  EXPECT_EQ(settings_.domain, "sys.de");
  EXPECT_EQ(settings_.server, "SERVERc");
  EXPECT_EQ(settings_.quote, "^>");
  EXPECT_EQ(settings_.qpdir, "C:\\QP");
  EXPECT_EQ(settings_.tmpdir, "C:\\TMP");
  EXPECT_EQ(settings_.workdir, "work");
  EXPECT_EQ(buffer_, "buf.zer");
  EXPECT_FALSE(settings_.check);  // the "c" belongs to the argument of -s
}

TEST_F(ApplyOptionsTest, NegatedTextOptionBecomesNoneWhateverFollows) {
  Apply({"-hx", "-rQP", "-ubuf", "-t", "-@w"});
  // A negated option with an argument still uses up the rest of its word, although the text is
  // thrown away.
  Apply({"-!hq", "-!r", "-!ubuf", "-!t", "-!@"});
  EXPECT_FALSE(settings_.prefix.has_value());
  EXPECT_FALSE(settings_.quiet);  // "q" belonged to the negated -h
  EXPECT_FALSE(settings_.qpdir.has_value());
  EXPECT_FALSE(buffer_.has_value());
  EXPECT_FALSE(settings_.tmpdir.has_value());
  EXPECT_FALSE(settings_.workdir.has_value());
}

// The capital letter sets the mark that the log or report is wanted only when something was done,
// the small letter clears it. The second call swaps the cases, so each mark is seen both on and
// off.
TEST_F(ApplyOptionsTest, LogAndReportWithTheirActedMarks) {
  Apply({"-Lreport", "-v"});
  EXPECT_EQ(settings_.log, "report");
  EXPECT_TRUE(settings_.log_only_when_acted);
  EXPECT_EQ(settings_.verbosemail, "");
  EXPECT_FALSE(settings_.report_only_when_acted);
  Apply({"-lother", "-V/Report:C:\\OUT"});
  EXPECT_EQ(settings_.log, "other");
  EXPECT_FALSE(settings_.log_only_when_acted);
  EXPECT_EQ(settings_.verbosemail, "/Report:C:\\OUT");
  EXPECT_TRUE(settings_.report_only_when_acted);
  Apply({"-!l", "-!V"});
  EXPECT_FALSE(settings_.log.has_value());
  EXPECT_FALSE(settings_.verbosemail.has_value());
}

// Words without a dash are added behind the patterns already there from the configuration. The -n
// words belong to the first pass and must leave no trace in this list.
TEST_F(ApplyOptionsTest, PatternFilesInOrderAndLoneDashIgnored) {
  settings_.pattern.Add("from.cfg");
  Apply({"a.mus", "-", "-nx.cfg", "KOBALT", "-!n", "b.mus"});
  EXPECT_EQ(Contents(settings_.pattern), (Words{"from.cfg", "a.mus", "KOBALT", "b.mus"}));
}

TEST_F(ApplyOptionsTest, LaterWordsWin) {
  Apply({"-q", "-nfoo.cfg", "-!q", "x.mus", "-ubuf"});
  EXPECT_FALSE(settings_.quiet);
  EXPECT_EQ(Contents(settings_.pattern), (Words{"x.mus"}));
}

// -h, -u and -z cannot stand without an argument, even behind another letter as in "-qu". After -e
// the whole rest must be digits, so "3x" and "-1" are refused. An option letter that is not known,
// such as the capital K, ends with the usage text. The ".*" in the reports stands for an umlaut,
// whatever bytes it is written with.
TEST(ApplyOptionsDeathTest, BadWordsStop) {
  struct Case {
    const char* word;
    const char* report;
  } cases[] = {
      {"-h", "\\[35\\] F.*r die Option -h fehlt das Argument"},
      {"-qu", "\\[35\\] F.*r die Option -u fehlt das Argument"},
      {"-z", "\\[35\\] F.*r die Option -z fehlt das Argument"},
      {"-eX", "\\[36\\] Option -e ben.*tigt eine Zahl als Argument"},
      {"-e3x", "\\[36\\] Option -e ben.*tigt eine Zahl als Argument"},
      {"-e-1", "\\[36\\] Option -e ben.*tigt eine Zahl als Argument"},
      {"-K", "Aufruf: Sortwerk"},
      {"-a?", "Aufruf: Sortwerk"},
  };
  for (const auto& c : cases) {
    FilterContext context;
    StrArray arguments = Arguments({c.word});
    OptionalText buffer;
    EXPECT_EXIT(
        {
          StdoutToStderr();
          ApplyOptions(context, arguments, buffer);
        },
        testing::ExitedWithCode(1), c.report)
        << c.word;
  }
}

// Settling must happen exactly once: -2 becomes 0, and a second pass would turn that 0 into -1,
// making "no wait" into "wait for a key".
TEST(SettleErrorWait, Table) {
  struct Case {
    int32_t stored;
    int32_t settled;
  } cases[] = {
      {-2, 0},   // nothing set it: no wait
      {0, -1},   // -e alone, error= empty, -e0: wait for a key
      {-1, -1},  // stays
      {1, 1},    {5, 5}, {30, 30}, {-7, -7}, {2147483647, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(SettleErrorWait(c.stored), c.settled) << c.stored;
}

TEST(SettleSettings, WorkingDirectoryAndImpliedVerbose) {
  {
    FilterContext context;
    // Without a working directory of its own the QP directory is used, and the closing slash is
    // added. The flag checked below records that error_wait now holds a settled value.
    context.settings.qpdir = "/srv/qp";
    SettleSettings(context);
    EXPECT_EQ(context.settings.workdir, "/srv/qp/");
    EXPECT_EQ(context.settings.error_wait, 0);
    EXPECT_TRUE(context.error_wait_settled);
  }
  {
    FilterContext context;
    context.settings.qpdir = "C:\\QP\\";
    // A given working directory wins over the QP directory. The separator added at its end is a
    // backslash, matching the style of the path.
    context.settings.workdir = "D:\\WORK";
    context.settings.verbosescreen = true;
    SettleSettings(context);
    EXPECT_EQ(context.settings.workdir, "D:\\WORK\\");
    EXPECT_TRUE(context.settings.verbose);
  }
  {
    FilterContext context;
    // An empty but present value means the current directory, unlike the last block, where no
    // value at all stays none.
    context.settings.workdir = "";
    SettleSettings(context);
    ASSERT_TRUE(context.settings.workdir.has_value());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The root directory already ends in a slash and must not get a second one.
    std::string expected = std::string(cwd) == "/" ? "/" : std::string(cwd) + "/";
    EXPECT_EQ(*context.settings.workdir, expected);
  }
  {
    FilterContext context;
    SettleSettings(context);
    EXPECT_FALSE(context.settings.workdir.has_value());
    EXPECT_FALSE(context.settings.verbose);
  }
}

// Starts each test from a combination that can run: a pattern file, both directories and a buffer.
class CheckSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    context_.settings.pattern.Add("x.mus");
    context_.settings.qpdir = "/qp/";
    context_.settings.workdir = "/qp/";
    buffer_ = "buf";
  }
  FilterContext context_;
  OptionalText buffer_;
};

TEST_F(CheckSettingsTest, RunnableCombinationsPass) {
  // CheckSettings ends the process when something is missing, so merely returning is the success
  // here.
  CheckSettings(context_, buffer_);
  context_.settings.verbosescreen = true;
  // SettleSettings does not run in this test, so the verbose flag that -p brings with it is set by
  // hand.
  context_.settings.verbose = true;  // -p -o
  CheckSettings(context_, buffer_);

  FilterContext check_only;
  check_only.settings.pattern.Add("x.mus");
  check_only.settings.check = true;  // -c: neither buffer nor QP directory
  CheckSettings(check_only, std::nullopt);
}

TEST_F(CheckSettingsTest, EachMissingPieceStopsWithItsMessage) {
  // Every call builds its own complete context, and the passed change then breaks it. A missing
  // piece from one case therefore cannot cause the report of the next.
  auto expect_stop = [&](const char* what, auto change, const char* report) {
    FilterContext context;
    context.settings.pattern.Add("x.mus");
    context.settings.qpdir = "/qp/";
    context.settings.workdir = "/qp/";
    OptionalText buffer = "buf";
    change(context.settings, buffer);
    EXPECT_EXIT(
        {
          StdoutToStderr();
          CheckSettings(context, buffer);
        },
        testing::ExitedWithCode(1), report)
        << what;
  };
  expect_stop("no pattern file", [](Settings& s, OptionalText&) { s.pattern.RemoveAll(); },
              "Aufruf: Sortwerk");
  expect_stop("no buffer", [](Settings&, OptionalText& b) { b.reset(); },
              "\\[57\\] Kein Puffer angegeben");
  expect_stop("-o with -v",
              [](Settings& s, OptionalText&) {
                s.verbose = true;
                s.verbosemail = "/Report";
              },
              "\\[28\\] Von den Optionen -o/-p/-v darf nur eine angegeben werden");
  expect_stop("no QP directory", [](Settings& s, OptionalText&) { s.qpdir.reset(); },
              "\\[31\\] Das QP-Verzeichnis ist nicht angegeben");
  // The buffer is missing as well, but -c does without one, so message 57 must not appear. The
  // added -i is what makes the QP directory necessary again.
  expect_stop("-ci without QP directory",
              [](Settings& s, OptionalText& b) {
                s.check = true;
                s.init = true;
                s.qpdir.reset();
                b.reset();
              },
              "\\[31\\] Das QP-Verzeichnis ist nicht angegeben");
  expect_stop("no working directory", [](Settings& s, OptionalText&) { s.workdir.reset(); },
              "\\[81\\] Interner Fehler: workdir");
}

}  // namespace

namespace {

TEST(AdoptConfigSettings, FileValuesBecomeSettingsThatTheCommandLineOverrides) {
  ConfigSettings config;
  config.keep = "";
  config.keep_flag = true;
  // The value is taken over as it stands. Settling comes later, so 0 is still 0 here and not yet
  // -1.
  config.error = 0;
  config.log = "report: C:\\OUT";
  config.log_only_when_acted = true;
  config.pattern.Add("a.mus");
  config.workdir = "c:\\work";
  FilterContext context;
  context.settings.qpdir = "/found/at/start/";
  // The file values go in first and the command line is applied on top, which is why -!k and -e7
  // win below. Pattern files are the exception: they are collected from both, those of the file in
  // front.
  AdoptConfigSettings(config, context.settings);
  EXPECT_TRUE(context.settings.keep);
  EXPECT_EQ(context.settings.keep_file, "");
  EXPECT_EQ(context.settings.error_wait, 0);
  EXPECT_EQ(context.settings.log, "report: C:\\OUT");
  EXPECT_TRUE(context.settings.log_only_when_acted);
  EXPECT_EQ(context.settings.workdir, "c:\\work");
  EXPECT_EQ(context.settings.qpdir, "/found/at/start/");  // no qpdir in the file

  StrArray arguments = Arguments({"b.mus", "-!k", "-e7"});
  OptionalText buffer;
  ApplyOptions(context, arguments, buffer);
  EXPECT_EQ(Contents(context.settings.pattern), (Words{"a.mus", "b.mus"}));
  EXPECT_FALSE(context.settings.keep);
  EXPECT_EQ(context.settings.error_wait, 7);

  // Now that the file names a QP directory, it replaces the one found at the start, which the
  // first call had left alone.
  config.qpdir = "/from/file";
  AdoptConfigSettings(config, context.settings);
  EXPECT_EQ(context.settings.qpdir, "/from/file");
}

}  // namespace
