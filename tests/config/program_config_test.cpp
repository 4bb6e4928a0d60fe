// SORTWERK.CFG and the other configuration files.
#include "config/program_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/filter_context.h"
#include "run/messages.h"
#include "config/config_fixture.h"

namespace {

class ProgramConfigTest : public ConfigFixture {
 protected:
  void Read(const std::string& name, const std::string& program = "") {
    ReadConfigFile(name, program.empty() ? Path("prog/sortwerk") : program, settings_, Reporter(TheContext()));
  }
  std::vector<std::string> Patterns() {
    std::vector<std::string> out;
    for (int i = 0; i < settings_.pattern.GetSize(); ++i) out.push_back(settings_.pattern.GetAt(i));
    return out;
  }
  // Shared by the Read calls of one test, so a second file is laid over the values of the first.
  ConfigSettings settings_;
};

TEST_F(ProgramConfigTest, EveryKeyReachesItsSetting) {
  WriteFile("ALL.CFG",
            "abort\r\nquiet=j\r\ncheck=y\r\nnokop=1\r\nfollowup=J\r\nkeep=Out.Zer\r\n"
            "verbose=Y\r\nerror=30\r\nlog=/Log\r\nverbosemail=/Report\r\nselectoutput\r\n"
            "server=Srv \r\nverbosescreen\r\npattern=A.Mus\r\nqpdir=C:\\QP\r\ninit\r\n"
            "checkdisc\r\ndelre\r\nquote=^>\r\nignoresig\r\nprefix=Pre\r\nkeepmails\r\n"
            "savemem\r\ntmpdir=T\r\ndomain=Dom!x\r\nworkdir=C:\\Work\r\npentium\r\n");
  Read("ALL.CFG");
  const ConfigSettings& s = settings_;
  // keep_flag is in the list although the file only says keep=Out.Zer: a keep line sets its text
  // and the flag together. The other lines use different yes forms: a key alone, j, J, y, Y and 1.
  for (bool flag : {s.abort, s.quiet, s.check, s.nokop, s.followup, s.verbose, s.selectoutput,
                    s.verbosescreen, s.init, s.checkdisc, s.delre, s.ignoresig, s.keepmails,
                    s.savemem, s.pentium, s.keep_flag}) {
    EXPECT_TRUE(flag);
  }
  EXPECT_EQ(s.keep, "Out.Zer");
  EXPECT_EQ(s.error, 30);
  EXPECT_EQ(s.log, "/Log");
  EXPECT_EQ(s.verbosemail, "/Report");
  EXPECT_EQ(s.server, "Srv");
  // Patterns arrive in lower case, as does workdir below; the other texts, such as qpdir, keep
  // their case.
  EXPECT_EQ(Patterns(), std::vector<std::string>{"a.mus"});
  EXPECT_EQ(s.qpdir, "C:\\QP");
  EXPECT_EQ(s.quote, "^>");
  EXPECT_EQ(s.prefix, "Pre");
  EXPECT_EQ(s.tmpdir, "T");
  EXPECT_EQ(s.domain, "Dom!x");
  EXPECT_EQ(s.workdir, "c:\\work");
  EXPECT_FALSE(s.log_only_when_acted);
  EXPECT_FALSE(s.report_only_when_acted);
}

TEST_F(ProgramConfigTest, LaterFilesOverrideAndPatternsAccumulate) {
  WriteFile("A.CFG", "abort=1\r\nlog=/A\r\npattern=A.MUS\r\npattern=B.MUS\r\nerror=5\r\n");
  // An empty number is a value of its own: error= puts 0 in the place of 5. log is missing here
  // and so keeps /A.
  WriteFile("B.CFG", "abort=0\r\npattern=C.MUS\r\nerror=\r\n");
  Read("A.CFG");
  Read("B.CFG");
  EXPECT_FALSE(settings_.abort);
  EXPECT_EQ(settings_.log, "/A");
  EXPECT_EQ(settings_.error, 0);
  EXPECT_EQ(Patterns(), (std::vector<std::string>{"a.mus", "b.mus", "c.mus"}));
}

TEST_F(ProgramConfigTest, KeepAndTheXForms) {
  // log and logx are different keys, so giving both is no duplicate, and here the x form's /Other
  // wins over /Report. An empty value still counts as given: keep= sets the flag, and
  // verbosemailx= stores an empty text with its mark.
  WriteFile("K.CFG", "keep=\r\nlog=/Report\r\nlogx=/Other\r\nverbosemailx=\r\n");
  Read("K.CFG");
  EXPECT_TRUE(settings_.keep_flag);
  EXPECT_EQ(settings_.keep, "");
  EXPECT_EQ(settings_.log, "/Other");
  EXPECT_TRUE(settings_.log_only_when_acted);
  EXPECT_EQ(settings_.verbosemail, "");
  EXPECT_TRUE(settings_.report_only_when_acted);

  // The x forms count only in the file that gives them.
  WriteFile("L.CFG", "log=/Plain\r\n");
  Read("L.CFG");
  EXPECT_EQ(settings_.log, "/Plain");
}

TEST_F(ProgramConfigTest, FileIsLookedUpAsGivenThenBesideTheProgram) {
  WriteFile("Prog/SORTWERK.CFG", "server=beside\r\n");
  WriteFile("Prog/OTHER.CFG", "server=other\r\n");
  // The empty name stands for sortwerk.cfg. The current directory has no such file yet, so the one
  // beside the program is used; upper and lower case make no difference to the lookup.
  Read("", Path("Prog/sortwerk"));
  EXPECT_EQ(settings_.server, "beside");
  Read("other.cfg", Path("Prog/sortwerk"));
  EXPECT_EQ(settings_.server, "other");
  // Written only now: from here on the file in the current directory comes first, and the lookup
  // above could not be shown.
  WriteFile("sortwerk.cfg", "server=here\r\n");
  Read("", Path("Prog/sortwerk"));
  EXPECT_EQ(settings_.server, "here");
}

struct StopCase {
  const char* what;
  std::string content;  // of BAD.CFG in the current directory
  std::string output;   // everything on standard output
};

TEST_F(ProgramConfigTest, BadFilesStopAfterTheReadersMessage) {
  const std::vector<StopCase> cases = {
      {"unknown key", "abort\r\nfoo=1\r\n", "Unbekannte Kennung 'foo' in Datei BAD.CFG, Zeile 2\n"},
      {"duplicate", "log=a\r\nLOG=b\r\n", "Option 'log' doppelt in Datei BAD.CFG, Zeile 2\n"},
      {"bad number", "error=x\r\n", "Fehler bei Option 'error' in Datei BAD.CFG, Zeile 1\n"},
      {"bad flag", "quiet=vielleicht\r\n", "Fehler bei Option 'quiet' in Datei BAD.CFG, Zeile 1\n"},
  };
  for (const StopCase& row : cases) {
    WriteFile("BAD.CFG", row.content);
    SCOPED_TRACE(row.what);
    // The comparison covers the whole output, so nothing may follow the reader's message. BAD.CFG
    // is found in the current directory and is named without a path.
    EXPECT_EQ(StopOutput([&] { Read("BAD.CFG"); }), row.output);
  }
}

TEST_F(ProgramConfigTest, MissingFileStops) {
  // The message names the last place tried, beside the program. The path in it is in lower case,
  // directory included, hence Cp437Lower on the expected side.
  EXPECT_EQ(StopOutput([&] { Read("NOPE.CFG", Path("Prog/SORTWERK")); }),
            Shown(Utf8ToCp437("Fehler beim Öffnen der Datei '") + Cp437Lower(Path("Prog/")) +
                  "nope.cfg'\n"));

  // Without a directory in the program path there is nowhere else to look.
  EXPECT_EQ(StopOutput([&] { Read("NOPE.CFG", "sortwerk"); }), "");
}

struct SplitCase {
  std::optional<std::string> value;
  std::optional<std::string> board;
  std::optional<std::string> directory;
};

TEST(SplitReportSettings, BoardAndDirectory) {
  // The first colon splits: blanks around it are dropped and the directory ends at its next blank,
  // so "report  :C:\OUT rest" gives report and C:\OUT. A directory with nothing in it becomes
  // none, while an empty board stays an empty text.
  const std::vector<SplitCase> cases = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {"/Report", "/Report", std::nullopt},
      {"report: C:\\OUT", "report", "C:\\OUT"},
      {"report  :C:\\OUT rest", "report", "C:\\OUT"},
      {"/Log:   ", "/Log", std::nullopt},
      {":dir", "", "dir"},
      {"a:b:c", "a", "b:c"},
  };
  for (const SplitCase& row : cases) {
    Settings settings;
    settings.log = row.value;
    settings.verbosemail = row.value;
    SplitReportSettings(settings);
    const std::string what = row.value.value_or("(none)");
    EXPECT_EQ(settings.log_board, row.board) << what;
    EXPECT_EQ(settings.log_directory, row.directory) << what;
    EXPECT_EQ(settings.report_board, row.board) << what;
    EXPECT_EQ(settings.report_directory, row.directory) << what;
  }
}

TEST(SplitReportSettings, DomainIsCutBeforeItsBang) {
  // Leading blanks go first, then the text is cut at its first !, so " a!b!c" gives a. Here,
  // unlike with the boards, an empty result becomes none.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"  host.do.main", "host.do.main"},
      {"host!user", "host"},
      {" a!b!c", "a"},
  };
  for (const auto& [value, expected] : cases) {
    Settings settings;
    settings.domain = value;
    SplitReportSettings(settings);
    EXPECT_EQ(settings.domain, expected) << value.value_or("(none)");
  }
}

}  // namespace
