// Check mode (-c): the pattern files are loaded and checked, nothing else
// happens. Each good file is named on standard output; the first error
// names the file and the line of the pattern being read and ends the run
// with status 1.
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// Pattern files end their lines with CR LF.
std::string Mus(const std::string& lines) {
  std::string out;
  for (char c : lines) {
    // The CR goes in ahead of its LF, so "a\n" becomes "a\r\n". Text that already held "\r\n"
    // would come out as "\r\r\n", so callers write a bare \n.
    if (c == '\n') out += '\r';
    out += c;
  }
  return Cp437(out);
}

std::vector<E2eCase> Cases() {
  // Serves the two rows that expect nothing on standard error beyond the banner.
  const std::string banner = BannerErr();
  // There is no END line, so the rows that expect this file to pass also show that the end of the
  // file closes a pattern. Paired with a faulty or an empty file, it shows that a good file is
  // still named.
  const std::string good = Mus("; Werbung weg\nBET=werbung\nLOESCHEN=\n");
  return {
      {.name = "EveryGoodFileIsNamed",
       .args = {"-c", "a.mus", "b.mus"},
       .files = {{"a.mus", good},
                 {"b.mus", Mus("SUCHEN=bet = \"x\" | abs = \"y\"\nBRETT=/Ziel\nEND\n\n"
                               "BODY=z1-3:h>2:Foo\nVERSCHIEBEN=j\nBRETT=/Foo\nEND\n")}},
       .exit_status = 0,
       .out = "Datei 'a.mus' ist in Ordnung\nDatei 'b.mus' ist in Ordnung\n\n",
       .err = banner,
       .no_other_files = true},
      {.name = "ErrorInTheSecondPatternOfTheSecondFile",
       .args = {"-c", "a.mus", "b.mus"},
       .files = {{"a.mus", good},
                 {"b.mus", Mus("; zwei Muster\nBET=x\nBRETT=/a\nEND\n\nBET=y\nVERSCHIEBEN=j\n"
                               "END\nBET=z\n")}},
       .exit_status = 1,
       .out = "Datei 'a.mus' ist in Ordnung\n"
              "Fehler in der Datei 'b.mus' im Muster vor der Zeile 8\n"
              "   [27] BRETT wird benötigt\n",
       .err = banner,
       .no_other_files = true},
      {.name = "QuietNamesNoFile",
       .args = {"-cq", "a.mus"},
       .files = {{"a.mus", good}},
       .exit_status = 0,
       .out = "\n"},
      {.name = "SyntaxErrorInASearchExpression",
       .args = {"-c", "a.mus"},
       .files = {{"a.mus", Mus("SUCHEN=bet = \"x\" &\nBRETT=/a\n")}},
       .exit_status = 1,
       .out = "Fehler in der Datei 'a.mus' im Muster vor der Zeile 3\n"
              "   [38] Fehler im Ausdruck: Syntaxfehler\n"},
      {.name = "TypoInAKeywordIsTheReadersError",
       .args = {"-c", "a.mus"},
       .files = {{"a.mus", Mus("BET=x\nBRET=/a\n")}},
       .exit_status = 1,
       .out = "Unbekannte Kennung 'bret' in Datei a.mus, Zeile 2\n"},
      {.name = "CommentOnlyFileIsSkipped",
       .args = {"-c", "leer.mus", "a.mus"},
       .files = {{"leer.mus", Mus("; nichts\n\n# gar nichts\n")}, {"a.mus", good}},
       .exit_status = 0,
       .out = "Warnung: [62] In der Datei 'leer.mus' sind keine Muster vorhanden\n"
              "Datei 'a.mus' ist in Ordnung\n\n"},
      {.name = "OnlyInactivePatterns",
       .args = {"-c", "a.mus"},
       .files = {{"a.mus", Mus("BET=x\nINAKTIV=j\n")}},
       .exit_status = 1,
       .out = "Datei 'a.mus' ist in Ordnung\n"
              "[63] Die angegebenen Dateien enthalten keine aktiven Muster\n"},
      {.name = "MissingPatternFile",
       .args = {"-c", "fehlt.mus"},
       .exit_status = 1,
       .out = "[3] Datei 'fehlt.mus' kann nicht geöffnet werden\n"},
      {.name = "PatternFileFromTheConfiguration",
       .args = {"-c", "-nsw.cfg"},
       .files = {{"sw.cfg", Mus("pattern=A.MUS\n")}, {"a.mus", good}},
       .exit_status = 0,
       .out = "Datei 'a.mus' ist in Ordnung\n\n"},
      {.name = "KeyFromTheDefaultsFile",
       .args = {"-c", "a.mus"},
       .files = {{"prog/SORTWERK.DEF", Mus("X-Spam-Flag\n")},
                 {"a.mus", Mus("SUCHEN=x-spam-flag = \"yes\"\nX-SPAM-FLAG=ja\nLOESCHEN=\n")}},
       .program_dir = "prog",
       .exit_status = 0,
       .out = "Datei 'a.mus' ist in Ordnung\n\n"},
  };
}

// Filled during static initialization, before main, so the helpers called by Cases() must not rely
// on a global of another source file that is itself initialized at run time.
const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(CheckMode, kCases);
