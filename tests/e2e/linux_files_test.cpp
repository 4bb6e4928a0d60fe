// Files as a Linux user writes them: LF line ends and UTF-8 in every file
// the program reads as lines, file names in UTF-8, QP's directory and the
// buffer given relative to where the user stands, and a buffer that is a
// symbolic link.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "e2e/case_builders.h"
#include "e2e/harness.h"

namespace {

// The text with every CR LF turned into LF.
std::string WithLf(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

const std::string kBom = "\xEF\xBB\xBF";

// "Kettenöl" is for the new board with umlauts; "Werkstattabend" holds
// "end", which a pattern file read as one line would take as its search.
const std::string kOil = Message({"/ALT"}, Cp437("Neues Kettenöl"), "1@host", "x\r\n");
const std::string kEvening = Message({"/ALT"}, "Werkstattabend", "2@host", "y\r\n");

std::string Moved(const std::string& board_cp437) {
  return "EMP: " + board_cp437 +
         "\r\nKOP: /ALT\r\nABS: hans@host (Hans)\r\nBET: " + Cp437("Neues Kettenöl") + "\r\nEDA: " +
         kDate + "\r\nROT: host\r\nMID: 1@host\r\nLEN: 3\r\nDISKUSSION-IN: /ALT\r\n\r\nx\r\n";
}

// A quiet run over buf.zer (the two messages) with the pattern file m.mus.
E2eCase Filtering(const std::string& name, const std::string& pattern_file,
                  const std::string& expected_buffer) {
  E2eCase c;
  c.name = name;
  c.args = QuietBufferRun({}, {"{dir}/m.mus"});
  c.env = {{"QPDIR", "{dir}/qp"}};
  c.files = {{"qp/QPMAIN.CFG", ""}, {"m.mus", pattern_file}, {"buf.zer", kOil + kEvening}};
  c.expect_files = {{"buf.zer", expected_buffer}};
  return c;
}

// The SENDEN job of a text whose lines are "Grüße" and "an $VORNAME".
const std::string kGreetingJob =
    "Empfaenger: hans@host\r\nBetreff:    " + Cp437("Grüße") + "\r\n\r\n" + Cp437("Grüße") +
    "\r\nan Hans\r\n";

void AddPatternForms(std::vector<E2eCase>& cases) {
  const std::string pattern = Pattern({"; Kettenöl nach /MÄRKTE/GRÜN", "BET=kettenöl",
                                       "BRETT=/MÄRKTE/GRÜN", "VERSCHIEBEN=j"});
  const std::string expected = Moved(Cp437("/MÄRKTE/GRÜN")) + kEvening;
  const struct {
    const char* name;
    std::string file;
  } forms[] = {
      {"Cp437CrLf", Cp437(pattern)},
      {"Cp437Lf", WithLf(Cp437(pattern))},
      {"Utf8CrLf", pattern},
      {"Utf8Lf", WithLf(pattern)},
      {"Utf8BomCrLf", kBom + pattern},
      {"Utf8BomLf", kBom + WithLf(pattern)},
  };
  for (const auto& form : forms) {
    cases.push_back(Filtering(std::string("PatternFile") + form.name, form.file, expected));
  }

  // A character without a code page 437 form: "?" and one warning, which
  // names the first line that held one.
  E2eCase euro = Filtering("CharacterOutsideCp437BecomesQuestionMark",
                           WithLf(Pattern({"BET=kettenöl", "BRETT=/PREIS€/€", "VERSCHIEBEN=j"})),
                           Moved("/PREIS?/?") + kEvening);
  euro.args.erase(euro.args.begin());  // not quiet: the warning shows
  euro.out_contains = {
      "Warnung: [115] Zeichen ohne Entsprechung in Codepage 437 durch '?' ersetzt:\n"
      "         Datei '{dir}/m.mus', Zeile 2\n"};
  euro.check = [](const E2eResult& result) {
    size_t first = result.out.find("[115]");
    EXPECT_EQ(result.out.find("[115]", first + 1), std::string::npos) << "one warning only";
  };
  cases.push_back(euro);

  // Not valid UTF-8 (the ö of code page 437 stands alone): every byte is
  // code page 437, also the pair that would be UTF-8 elsewhere.
  cases.push_back(Filtering("InvalidUtf8IsReadAsCp437",
                            Cp437("BET=kettenöl\nVERSCHIEBEN=j\n") + "BRETT=/A\xC3\x84\nend\n",
                            Moved("/A\xC3\x84") + kEvening));
}

void AddOtherLineFiles(std::vector<E2eCase>& cases) {
  // A text to send, in UTF-8 with LF, named in UTF-8 on the disk and in
  // the UTF-8 pattern file: the job is code page 437 with CR LF.
  {
    E2eCase c = Filtering("SendTextAndItsNameInUtf8",
                          WithLf(Pattern({"BET=kettenöl", "SENDEN=grüße.txt", "TITEL=Grüße"})),
                          kOil + kEvening);
    c.qpstub_create = std::vector<std::string>{};
    c.files.push_back({"qp/grüße.txt", "Grüße\nan $VORNAME\n"});
    c.expect_files.push_back({"qp/AUTOEXEC/00000000.MSG", kGreetingJob});
    cases.push_back(c);
  }
  // A text to import, in UTF-8 with a byte-order mark and LF.
  {
    E2eCase c = Filtering("ImportTextInUtf8",
                          WithLf(Pattern({"BET=kettenöl", "IMPORT=gruss.txt", "ZIEL=/NEU"})), "");
    c.files.push_back({"qp/gruss.txt", kBom + "Grüße\naus Köln\n"});
    c.expect_files.clear();
    c.check = [](const E2eResult& result) {
      std::string buffer = result.ReadFile("buf.zer").value_or("");
      EXPECT_NE(buffer.find("\r\nLEN: 17\r\n\r\n" + Cp437("Grüße\r\naus Köln\r\n")), std::string::npos)
          << buffer;
    };
    cases.push_back(c);
  }
  // A once-list in UTF-8 with LF: the sender it holds gets nothing; the
  // list is written back in code page 437 with CR LF.
  {
    const std::string list = kBom + "jürgen@host\nhans@host\n";
    E2eCase c = Filtering("OnceListInUtf8",
                          WithLf(Pattern({"BET=kettenöl", "EINMAL=einmal.lst", "VERSCHIEBEN=j",
                                          "BRETT=/B"})),
                          kOil + kEvening);
    c.files.push_back({"qp/einmal.lst", list});
    c.expect_files.push_back({"qp/einmal.lst", Cp437("jürgen@host\r\nhans@host\r\n")});
    cases.push_back(c);
  }
  // The configuration file in UTF-8 with LF names a pattern file whose
  // UTF-8 name holds umlauts.
  {
    E2eCase c = Filtering("ConfigurationInUtf8NamesAUtf8File", "", Moved("/B") + kEvening);
    c.args = {"-n{dir}/sw.cfg", "-u{dir}/buf.zer"};
    c.files = {{"qp/QPMAIN.CFG", ""},
               {"sw.cfg", "# Einstellungen\nquiet=j\npattern={dir}/müll.mus\n"},
               {"müll.mus", WithLf(Pattern({"BET=kettenöl", "VERSCHIEBEN=j", "BRETT=/B"}))},
               {"buf.zer", kOil + kEvening}};
    cases.push_back(c);
  }
  // SORTWERK.DEF with a byte-order mark and LF: its key is searched (the
  // mark read as part of the name would leave the key unknown).
  {
    E2eCase c = Filtering("DefaultsFileInUtf8", WithLf(Pattern({"SUCHEN=x-foo = \"ja\"", "LOESCHEN="})),
                          kEvening);
    c.files.push_back({"prog/SORTWERK.DEF", kBom + "# Schlüssel\nX-Foo\n"});
    c.files[2] = {"buf.zer", Message({"/ALT"}, "Neu", "1@host", "x\r\n", {"X-Foo: Ja"}) + kEvening};
    c.program_dir = "prog";
    cases.push_back(c);
  }
}

// QP's directory given relative: the run works in it, and the names it
// forms below it must still lead there.
void AddRelativePaths(std::vector<E2eCase>& cases) {
  const std::string send = WithLf(Pattern({"BET=kettenöl", "SENDEN=grüße.txt", "TITEL=Grüße"}));
  {
    E2eCase c;
    c.name = "RelativeQpDirectorySends";
    c.args = {"-q", "-rqp", "-uPUFFER.ZER", "{dir}/m.mus"};
    c.qpstub_create = std::vector<std::string>{};
    c.files = {{"m.mus", send}, {"qp/grüße.txt", "Grüße\nan $VORNAME\n"},
               {"qp/PUFFER.ZER", kOil + kEvening}};
    c.expect_files = {{"qp/AUTOEXEC/00000000.MSG", kGreetingJob}, {"qp/PUFFER.ZER", kOil + kEvening}};
    cases.push_back(c);
  }
  {
    E2eCase c;
    c.name = "RelativeQpDirectoryChecksAndCreatesBoards";
    c.args = {"-q", "-d", "-i", "-rqp", "-uPUFFER.ZER", "{dir}/m.mus"};
    c.qpstub_create = BoardStub({"/ALT"});
    c.files = {{"m.mus", WithLf(Pattern({"BET=kettenöl", "BRETT=/NEU"}))},
               {"qp/PUFFER.ZER", kOil + kEvening}};
    c.check = [](const E2eResult& result) {
      std::string buffer = result.ReadFile("qp/PUFFER.ZER").value_or("");
      EXPECT_EQ(buffer.rfind("EMP: /NEU\r\nBET: Initmail\r\n", 0), 0u) << buffer;
      EXPECT_NE(buffer.find("EMP: /ALT\r\nEMP: /NEU\r\n"), std::string::npos) << buffer;
    };
    cases.push_back(c);
  }
  // The pattern file and the buffer beside the user, not in QP's
  // directory; the temporary directory relative as well.
  {
    E2eCase c;
    c.name = "PatternFileAndBufferFromTheStartDirectory";
    c.args = {"-q", "-rqp", "-ttmp", "-ubuf.zer", "m.mus"};
    c.qpstub_create = std::vector<std::string>{};
    c.files = {{"m.mus", WithLf(Pattern({"BET=kettenöl", "LOESCHEN="}))},
               {"buf.zer", kOil + kEvening},
               {"tmp/.keep", ""}};
    c.expect_files = {{"buf.zer", kEvening}};
    cases.push_back(c);
  }
  // A name that exists in the working directory is taken from there.
  {
    E2eCase c;
    c.name = "PatternFileInTheWorkingDirectoryComesFirst";
    c.args = {"-q", "-rqp", "-ubuf.zer", "m.mus"};
    c.qpstub_create = std::vector<std::string>{};
    c.files = {{"m.mus", WithLf(Pattern({"BET=kettenöl", "LOESCHEN="}))},
               {"qp/m.mus", WithLf(Pattern({"BET=werkstatt", "LOESCHEN="}))},
               {"buf.zer", kOil + kEvening}};
    c.expect_files = {{"buf.zer", kOil}};
    cases.push_back(c);
  }
}

// A buffer reached through a link: the file at the end of the links is
// filtered in place, and the link is still a link to it.
void AddSymbolicLinkBuffer(std::vector<E2eCase>& cases) {
  E2eCase c = Filtering("SymbolicLinkBufferFiltersItsTarget", WithLf(Pattern({"BET=kettenöl", "LOESCHEN="})),
                        "");
  c.files = {{"qp/QPMAIN.CFG", ""},
             {"m.mus", WithLf(Pattern({"BET=kettenöl", "LOESCHEN="}))},
             {"mail/real.zer", kOil + kEvening},
             {"mail/link.zer", "", std::nullopt, "real.zer"},
             {"buf.zer", "", std::nullopt, "mail/link.zer"}};
  c.expect_files = {{"mail/real.zer", kEvening}};
  c.expect_absent = {"SWKOUT.TMP", "mail/SWKOUT.TMP"};
  c.check = [](const E2eResult& result) {
    for (const auto& [link, target] : {std::pair<std::string, std::string>{"buf.zer", "mail/link.zer"},
                                       {"mail/link.zer", "real.zer"}}) {
      char read[PATH_MAX] = {};
      ssize_t got = ::readlink((result.dir + "/" + link).c_str(), read, sizeof read - 1);
      EXPECT_EQ(got > 0 ? std::string(read, static_cast<size_t>(got)) : "(no link)", target) << link;
    }
  };
  cases.push_back(c);
}

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;
  AddPatternForms(cases);
  AddOtherLineFiles(cases);
  AddRelativePaths(cases);
  AddSymbolicLinkBuffer(cases);
  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(LinuxFiles, kCases);
