// Hints for a person at the terminal: each case runs twice, with standard
// output a pseudo-terminal (the hint lines after the message, exact) and a
// pipe (the message alone, exactly as programs reading it expect). Also
// the modes of the files a run makes for the user, the progress line
// before a detailed report on the screen and the QP stand-in's listing.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/case_builders.h"
#include "e2e/harness.h"
#include "util/cp437.h"

namespace {

const std::string kIndent = "        ";

// The design's location line and message for a pattern error in x.mus.
std::string PatternError(int end_line, const std::string& message) {
  return "Fehler in der Datei 'x.mus' im Muster vor der Zeile " + std::to_string(end_line) +
         "\n   " + message + "\n";
}

// A pattern file checked with -c.
E2eCase CheckOf(const std::string& name, const std::string& patterns) {
  return {.name = name, .args = {"-c", "x.mus"}, .files = {{"x.mus", patterns}}, .exit_status = 1};
}

// A pattern of twenty lines whose seventh holds the faulty keyword.
std::string TwentyLines() {
  return Pattern({"; Werbung aussortieren", "NAME=Werbung", "", "# Betreffe", "BET=kauf",
                  "BET=billig", "ATTRIBUT=blau", "; das Brett", "BRETT=/Werbung", "", "VERSCHIEBEN=j",
                  "; Ende der Aktionen", "", "MARKIEREN=W", "", "; noch ein Kommentar", "", "", ""});
}

std::vector<E2eCase> Cases() {
  const std::string usage = UsageOut();
  std::vector<E2eCase> cases;
  auto add = [&cases](E2eCase c, const std::string& terminal_out) {
    for (E2eCase& run : OnTerminalAndPipe(c, terminal_out)) cases.push_back(std::move(run));
  };

  E2eCase twenty = CheckOf("ErrorOnLineSevenOfTwenty", TwentyLines());
  twenty.out = PatternError(20, "[86] Syntaxfehler bei ATTRIBUT");
  add(twenty, *twenty.out + kIndent + "Datei 'x.mus', Zeile 7: ATTRIBUT=blau\n");

  // The expression with a marker under the token where the reading stopped.
  struct Expression {
    const char* name;
    std::string text;
    size_t column;
  };
  const Expression expressions[] = {
      {"MissingQuote", R"(bet="abc & len > 5)", 4},
      {"GreaterOrEqual", "len >= 5", 5},
      {"AndInWords", R"(bet="a" and abs="b")", 8},
      {"EndOfText", R"(bet="a" &)", 9},
      // One column per character on the console, whatever its encoding.
      {"AfterUmlauts", R"(bet="Grüße" and abs="b")", 12},
  };
  for (const Expression& e : expressions) {
    E2eCase c = CheckOf(std::string("SyntaxError") + e.name, Cp437(Pattern({"SUCHEN=" + e.text, "BRETT=/X"})));
    c.out = PatternError(3, "[38] Fehler im Ausdruck: Syntaxfehler");
    add(c, *c.out + kIndent + "Datei 'x.mus', Zeile 1: SUCHEN=" + e.text + "\n" + kIndent + e.text +
               "\n" + kIndent + std::string(e.column, ' ') + "^\n");
  }
  // A long expression is cut around the marker.
  const std::string long_text = "bet=\"" + std::string(70, 'a') + "\" & abs=\"b\" und";
  E2eCase cut = CheckOf("SyntaxErrorInALongExpression", Pattern({"SUCHEN=" + long_text}));
  cut.out = PatternError(2, "[38] Fehler im Ausdruck: Syntaxfehler");
  add(cut, *cut.out + kIndent + "Datei 'x.mus', Zeile 1: SUCHEN=" + long_text.substr(0, 53) + "...\n" +
               kIndent + "..." + long_text.substr(long_text.size() - 60) + "\n" + kIndent +
               std::string(3 + 60 - 3, ' ') + "^\n");

  E2eCase unknown = CheckOf("UnknownKeyInExpression", Pattern({R"(SUCHEN=bet="x" | farbe="rot")"}));
  unknown.out = PatternError(2, "[37] Unbekannte Kennung bei SUCHEN");
  add(unknown, *unknown.out + kIndent + "Datei 'x.mus', Zeile 1: SUCHEN=bet=\"x\" | farbe=\"rot\"\n" +
                   kIndent + "Unbekannte Kennung: 'farbe'\n" + kIndent + "bet=\"x\" | farbe=\"rot\"\n" +
                   kIndent + std::string(10, ' ') + "^\n");

  // A rule of the whole pattern: the line of the keyword it is about.
  E2eCase rule = CheckOf("RuleNamesItsKeyword", Pattern({"BET=x", "; verschieben wohin?", "VERSCHIEBEN=j"}));
  rule.out = PatternError(4, "[27] BRETT wird benötigt");
  add(rule, *rule.out + kIndent + "Datei 'x.mus', Zeile 3: VERSCHIEBEN=j\n");

  E2eCase flag = CheckOf("YesNoValue", Pattern({"BET=x", "VERSCHIEBEN=vielleicht", "BRETT=/X"}));
  flag.out = "Fehler bei Option 'verschieben' in Datei x.mus, Zeile 2\n";
  add(flag, *flag.out + kIndent + "Erwartet: j oder n (auch J, y, Y, 1 bzw. N, 0; leer: j)\n");

  E2eCase number = CheckOf("NumberValue", Pattern({"BET=x", "BATCH=a.bat", "SWAP=viel"}));
  number.out = "Fehler bei Option 'swap' in Datei x.mus, Zeile 3\n";
  add(number, *number.out + kIndent + "Erwartet: eine ganze Zahl (leer: 0)\n");

  add({.name = "UnknownOptionLetter",
       .args = {"-qZ", "x.mus"},
       .exit_status = 1,
       .out = usage},
      "Unbekannte Option: -Z (in '-qZ')\n" + usage);
  add({.name = "UnknownOptionAlone", .args = {"-%", "x.mus"}, .exit_status = 1, .out = usage},
      "Unbekannte Option: -%\n" + usage);

  // A file that cannot be opened: the full path that was tried.
  E2eCase missing = {.name = "PatternFileMissing",
                     .args = {"-c", "fehlt.mus"},
                     .exit_status = 1,
                     .out = "[3] Datei 'fehlt.mus' kann nicht geöffnet werden\n"};
  add(missing, *missing.out + kIndent + "Gesucht als: {dir}/fehlt.mus\n");
  // A name that is its full path already gets no hint.
  E2eCase absolute = {.name = "AbsolutePatternFileMissing",
                      .args = {"-c", "{dir}/fehlt.mus"},
                      .exit_status = 1,
                      .out = "[3] Datei '{dir}/fehlt.mus' kann nicht geöffnet werden\n"};
  add(absolute, *absolute.out);
  // The configuration file is looked for here and beside the program; the
  // message names the second place in lower case, the hints the paths as
  // they are.
  E2eCase config = {.name = "ConfigFileInNeitherPlace",
                    .args = {"-nweg.cfg", "x.mus"},
                    .program_dir = "prog",
                    .exit_status = 1};
  for (E2eCase& run : OnTerminalAndPipe(config, "")) {
    bool terminal = run.output == E2eOutput::kTerminal;
    run.out.reset();
    run.check = [terminal](const E2eResult& result) {
      std::string expected =
          "Fehler beim Öffnen der Datei '" + Cp437Lower(result.dir) + "/prog/weg.cfg'\n";
      if (terminal) {
        expected += kIndent + "Gesucht als: " + result.dir + "/weg.cfg\n" + kIndent +
                    "Gesucht als: " + result.dir + "/prog/weg.cfg\n";
      }
      EXPECT_EQ(result.out, expected);
    };
    cases.push_back(std::move(run));
  }

  // The QP stand-in shows code page 437 as the program does.
  E2eCase list = {.name = "QpStubListsInTheConsoleEncoding",
                  .args = {"list", "{dir}/qp"},
                  .program = "qpstub",
                  .files = {{"qp/AUTOEXEC/00000001.MSG", Cp437("EMP: /MÄRKTE/GRÜN\r\nBET: Grüße\r\n")}},
                  .qpstub_create = std::vector<std::string>{},
                  .exit_status = 0,
                  .out = "send job 00000001.MSG (31 bytes)\n    EMP: /MÄRKTE/GRÜN\n    BET: Grüße\n"};
  add(list, *list.out);
  E2eCase raw = list;
  raw.name = "QpStubListsCodePage437WithoutUtf8";
  raw.env = {{"LANG", "C"}};
  raw.out = Cp437(*list.out);
  cases.push_back(raw);
  return cases;
}

// The keep file is a file for the user: its mode is 0666 less the umask,
// whatever the mode of the work file it was made from; so is an export's.
std::vector<E2eCase> ModeCases() {
  std::vector<E2eCase> cases;
  const std::string buffer = Message({"/A"}, "Hallo", "1@host", "Text\r\n");
  for (unsigned mask : {022u, 077u}) {
    unsigned expected = 0666 & ~mask;
    cases.push_back(
        {.name = "KeepFileUnderUmask0" + std::to_string(mask / 8) + std::to_string(mask % 8),
         .args = QuietBufferRun({"-k{dir}/ERGEBNIS.ZER"}, {"{dir}/x.mus"}),
         .umask = mask,
         .files = {{"x.mus", Pattern({"BET=Hallo", "EXPORT={dir}/EXPORT.TXT"})},
                   {"buf.zer", buffer},
                   {"qp/QPMAIN.CFG", ""}},
         .exit_status = 0,
         .expect_files = {{"buf.zer", buffer}, {"ERGEBNIS.ZER", buffer}},
         .check =
             [expected](const E2eResult& result) {
               for (const char* name : {"ERGEBNIS.ZER", "EXPORT.TXT"}) {
                 struct stat info;
                 ASSERT_EQ(::stat((result.dir + "/" + name).c_str(), &info), 0) << name;
                 EXPECT_EQ(info.st_mode & 0777, expected) << name << " " << std::oct << (info.st_mode & 0777);
               }
             }});
    cases.back().env = {{"QPDIR", "{dir}/qp"}};
  }
  return cases;
}

// The detailed report on the screen: on a terminal the progress line is
// cleared before an entry, so the two never share a line.
std::vector<E2eCase> ProgressCases() {
  const std::string buffer = Message({"/A"}, "Jetzt kaufen", "1@host", "Text\r\n");
  E2eCase c = {.name = "VerboseAfterTheProgressLine",
               .args = {"-o", "-u{dir}/buf.zer", "{dir}/x.mus"},
               .env = FrozenClock("1997-03-25 14:05:00"),
               .files = {{"x.mus", Pattern({"BET=kauf", "MARKIEREN=K"})},
                         {"buf.zer", buffer},
                         {"qp/QPMAIN.CFG", ""}},
               .exit_status = 0};
  c.env.push_back({"QPDIR", "{dir}/qp"});
  const std::string entry =
      "> Muster 1 paßt auf Nachricht Nr. 1\r\n o Aktionen\r\n     Markiert mit \"K\"\r\n o Headerauszug\r\n"
      "     EMP: /A\r\n     BET: Jetzt kaufen\r\n     ABS: hans@host (Hans)\r\n     MID: 1@host\r\n"
      " o Auslöser:\r\n     BET: kauf\r\n\r\n";
  // The share read when the message is done, and the end of the run.
  const std::string reading = "Nr.:     1 ( 94%)\r";
  const std::string done = "Nr.:     1 (100%)\r";
  c.out = reading + entry + done + done + done + "\n";
  return OnTerminalAndPipe(c, reading + "\r\x1b[K" + entry + done + done + done + "\n");
}

const std::vector<E2eCase> kCases = Cases();
const std::vector<E2eCase> kModeCases = ModeCases();
const std::vector<E2eCase> kProgressCases = ProgressCases();

}  // namespace

SORTWERK_E2E_CASES(Hints, kCases);
SORTWERK_E2E_CASES(FileModes, kModeCases);
SORTWERK_E2E_CASES(ScreenReport, kProgressCases);
