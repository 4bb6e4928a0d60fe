// Runs of the program that end during the start: banner, usage, KOBALT,
// SWKOPT, the option checks, the search for QP's directory and the error
// wait.
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "run/messages.h"
#include "util/cp437.h"

namespace {

// The usage text as the table holds it, then the empty line the run adds.
const std::string kUsage = Cp437ToUtf8(MessageText(kMsgUsage)) + "\n";

// A message with a header line without a colon.
const std::string kBadHeaderLine = "MID: 1@x\r\nLEN: 3\r\nKaputt\r\nEMP: /a\r\n\r\nabc";
// A message without LEN: the run cannot go on.
const std::string kNoLength = "MID: 2@x\r\nEMP: /a\r\n\r\nabc";

const std::string kBlankLine = std::string(32, ' ') + "\r";

// SWKOPT text padded with blanks to the given length.
std::string Padded(std::string text, size_t length) {
  text.resize(length, ' ');
  return text;
}

std::vector<E2eCase> Cases() {
  const std::string banner = BannerErr();
  return {
      {.name = "NoArgumentsShowsUsageWithoutNumber",
       .exit_status = 1,
       .out = kUsage,
       .err = banner,
       .no_other_files = true},
      {.name = "Kobalt",
       .args = {"KOBALT"},
       .exit_status = 42,
       .out = "Kobalt? Hier wird nur sortiert, nicht geschürft.\n",
       .err = banner},
      {.name = "KobaltWithAnotherArgumentIsAPatternFile",
       .args = {"KOBALT", "x.mus"},
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n",
       .err = banner},
      {.name = "KobaltIsCaseSensitive",
       .args = {"kobalt"},
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n"},
      {.name = "KobaltOnlyCountsOnTheCommandLine",
       .env = {{"SWKOPT", "KOBALT"}},
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n",
       .err = banner},
      {.name = "Swkopt126CharactersAccepted",
       .args = {"x.mus", "-ubuf"},
       .env = {{"SWKOPT", Padded("-o -v/Report", 126)}},
       .exit_status = 1,
       .out = "[28] Von den Optionen -o/-p/-v darf nur eine angegeben werden\n",
       .err = banner},
      {.name = "Swkopt127CharactersRefused",
       .args = {"x.mus", "-ubuf"},
       .env = {{"SWKOPT", Padded("-o -v/Report", 127)}},
       .exit_status = 1,
       .out = "[102] Der Inhalt von SWKOPT ist zu lang (max. 126 Zeichen)\n",
       .err = banner},
      {.name = "SwkoptOptionsTakeEffect",
       .env = {{"SWKOPT", "-e \"my patterns.mus\""}},
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n",
       .err = banner + "\nTaste...\n"},
      {.name = "CommandLineWinsOverSwkopt",
       .args = {"-!e"},
       .env = {{"SWKOPT", "-e \"my patterns.mus\""}},
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n",
       .err = banner},
      // Configuration files: read before the command line takes effect.
      {.name = "ConfigFileFromSwkoptIsRead",
       .args = {"-!q", "x.mus"},
       .env = {{"SWKOPT", "-q -nfoo.cfg"}},
       .files = {{"foo.cfg", "error=\r\n"}},
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n",
       .err = banner + "\nTaste...\n"},
      {.name = "CommandLineOptionOverridesConfigFile",
       .args = {"-nfoo.cfg", "-!e", "x.mus"},
       .files = {{"foo.cfg", "error=\r\n"}},
       .exit_status = 1,
       .err = banner},
      {.name = "NegatedConfigFileWithoutNameCancelsUnnamedOnes",
       .args = {"-!n", "x.mus"},
       .env = {{"SWKOPT", "-n"}},
       .files = {{"SORTWERK.CFG", "error=\r\n"}},
       .exit_status = 1,
       .err = banner},
      {.name = "NegatedConfigFileCancelsItsNameOnly",
       // A.CFG would stop the run with its unknown key if it were read.
       .args = {"-nA.CFG", "-nB.CFG", "-!na.cfg", "x.mus"},
       .files = {{"A.CFG", "unbekannt=1\r\n"}, {"B.CFG", "error=\r\n"}},
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n",
       .err = banner + "\nTaste...\n"},
      {.name = "PatternFilesFromConfigFileCount",
       .args = {"-nfoo.cfg"},
       .files = {{"foo.cfg", "pattern=a.mus\r\n"}},
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n"},
      {.name = "ErrorWaitNeedsDigits",
       .args = {"-eX", "x.mus"},
       .exit_status = 1,
       .out = "[36] Option -e benötigt eine Zahl als Argument\n",
       // A stop before the options are settled does not wait.
       .err = banner,
       .no_other_files = true},
      {.name = "StopWhileReadingTheOptionsDoesNotWait",
       // The wait of -e5 applies only once all options are read.
       .args = {"-e5", "-Y", "x.mus"},
       .stdin_never_ends = true,
       .exit_status = 1,
       // No countdown on standard error: the run did not wait.
       .out = kUsage,
       .err = banner},
      {.name = "MissingRequiredArgument",
       .args = {"x.mus", "-u"},
       .exit_status = 1,
       .out = "[35] Für die Option -u fehlt das Argument\n"},
      {.name = "UnknownLetterShowsUsage",
       .args = {"-qK", "x.mus"},
       .exit_status = 1,
       .out = kUsage},
      {.name = "VerboseWithVerbosemail",
       .args = {"-o", "-v/Report", "x.mus", "-ubuf"},
       .env = {{"QPDIR", "{dir}/qp"}},
       .exit_status = 1,
       .out = "[28] Von den Optionen -o/-p/-v darf nur eine angegeben werden\n",
       .err = banner},
      {.name = "VerbosescreenWithVerboseIsAccepted",
       .args = {"-p", "-o", "-@", "x.mus", "-ubuf.zer"},
       .env = {{"QPDIR", "{dir}/qp"}},
       .files = {{"x.mus", "BET=nie\r\n"}, {"buf.zer", kBadHeaderLine}},
       .qpstub_create = std::vector<std::string>{},
       .exit_status = 0,
       .out_lacks = {"[28]"}},
      {.name = "NoPatternFileShowsUsage",
       .args = {"-ubuf"},
       .exit_status = 1,
       .out = kUsage},
      {.name = "NoBuffer",
       .args = {"x.mus"},
       .env = {{"QPDIR", "{dir}/qp"}},
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n"},
      {.name = "NoQpDirectory",
       .args = {"x.mus", "-ubuf"},
       .exit_status = 1,
       .out = "[31] Das QP-Verzeichnis ist nicht angegeben\n",
       .err = banner,
       .no_other_files = true},
      {.name = "InitNeedsQpDirectoryEvenInCheckMode",
       .args = {"-ci", "x.mus"},
       .exit_status = 1,
       .out = "[31] Das QP-Verzeichnis ist nicht angegeben\n"},
      {.name = "NegatedQpDirectoryOptionDropsQpdir",
       .args = {"-!r", "x.mus", "-ubuf"},
       .env = {{"QPDIR", "{dir}/qp"}},
       .exit_status = 1,
       .out = "[31] Das QP-Verzeichnis ist nicht angegeben\n"},
      // QP's directory found without QPDIR: the stop that follows shows
      // the check for it passed (the driver's work is not looked at here).
      {.name = "QpDirectoryBesideTheProgram",
       .args = {"-ci", "x.mus"},
       .files = {{"prog/QP.EXE", "MZ"}},
       .program_dir = "prog",
       .exit_status = std::nullopt,
       .out_lacks = {"[31]"}},
      {.name = "QpDirectoryAlongPath",
       .args = {"-ci", "x.mus"},
       .env = {{"PATH", "/usr/bin:{dir}/nothing:{dir}/Tools/QP"}},
       .files = {{"Tools/QP/qp.exe", "MZ"}},
       .exit_status = std::nullopt,
       .out_lacks = {"[31]"}},
      {.name = "QpExeElsewhereIsNotFound",
       .args = {"-ci", "x.mus"},
       .env = {{"PATH", "/usr/bin:/bin"}},
       .files = {{"Tools/QP/QP.EXE", "MZ"}},
       .exit_status = 1,
       .out = "[31] Das QP-Verzeichnis ist nicht angegeben\n"},
      {.name = "ErrorWaitForAKeyEndsAtEndOfInput",
       .args = {"-e", "x.mus"},
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n",
       .err = banner + "\nTaste...\n"},
      {.name = "ErrorWaitForAKeyConsumesTheKey",
       .args = {"-e0", "x.mus"},
       .stdin_text = "k",
       .exit_status = 1,
       .err = banner + "\nTaste...\n"},
      {.name = "ErrorWaitCountdown",
       .args = {"-e2", "x.mus"},
       .stdin_never_ends = true,
       .exit_status = 1,
       .err = banner + "\n    2 Sekunden...\r    1 Sekunden...\r" + kBlankLine,
       // Two steps take at least one change of the second, however fast
       // the machine is.
       .check =
           [](const E2eResult& result) {
             EXPECT_GE(result.seconds, 1.0) << "the countdown did not wait";
           }},
      {.name = "ErrorWaitCountdownEndsWithAKey",
       .args = {"-e30", "x.mus"},
       .stdin_text = "x",
       .exit_status = 1,
       // Not one second of the countdown shown: the key ended it at once.
       .err = banner + "\n" + kBlankLine},
      {.name = "NegatedErrorWaitMeansNone",
       .args = {"-e5", "-!e", "x.mus"},
       .stdin_never_ends = true,
       .exit_status = 1,
       .err = banner},
      {.name = "CtrlCDuringTheCountdownCutsItShort",
       .args = {"-e20", "x.mus"},
       .stdin_never_ends = true,
       .interrupt_after_ms = 0,
       .interrupt_when_err_contains = "20 Sekunden...",
       .exit_status = 1,
       .out = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n",
       // The time is the point here: the whole countdown would take 20 s; cut
       // short, the run takes well under a second (measured: 0.06 s, 0.2 s
       // under the sanitizers).
       .check =
           [](const E2eResult& result) {
             EXPECT_LT(result.seconds, 10.0) << "the countdown of 20 s was not cut short";
           }},
      {.name = "ConsoleWithoutUtf8GetsCodePage437",
       .args = {"-eX", "x.mus"},
       .env = {{"LANG", "C"}},
       .exit_status = 1,
       .out = Cp437("[36] Option -e benötigt eine Zahl als Argument\n")},
      // Reports during the run itself, through the same routine.
      {.name = "WarningContinuesTheProgressLine",
       .args = {"-@", "x.mus", "-ubuf.zer"},
       .env = {{"QPDIR", "{dir}/qp"}},
       .files = {{"qp/QPMAIN.CFG", ""}, {"x.mus", "BET=nie\r\n"}, {"buf.zer", kBadHeaderLine}},
       .exit_status = 0,
       .out_contains = {" - ID <1@x>\nWarnung: [6] Fehlerhafte Headerzeile in Nachricht\n"},
       .expect_files = {{"buf.zer", kBadHeaderLine}},
       .no_other_files = true,
       .check =
           [](const E2eResult& result) {
             // The warning's line is the progress line of message 1.
             size_t warning = result.out.find(" - ID <1@x>\nWarnung: [6]");
             ASSERT_NE(warning, std::string::npos);
             size_t line = result.out.rfind("Nr.:     1 (", warning);
             ASSERT_NE(line, std::string::npos) << result.out;
             std::string progress = result.out.substr(line, warning - line);
             EXPECT_EQ(progress.size(), 17u) << progress;
             EXPECT_EQ(progress.back(), ')') << progress;
           }},
      {.name = "StopDuringTheRunLeavesNoTemporaryFile",
       .args = {"-@", "x.mus", "-ubuf.zer"},
       .env = {{"QPDIR", "{dir}/qp"}},
       .files = {{"x.mus", "BET=nie\r\n"}, {"buf.zer", kNoLength}},
       .qpstub_create = std::vector<std::string>{"--board", "/a"},
       .exit_status = 1,
       .out_contains = {"[43] Nachrichtenheader ohne LEN: Keine Weiterbearbeitung möglich\n"},
       .expect_files = {{"buf.zer", kNoLength}},
       .expect_absent = {"SWKOUT.TMP", "qp/SWKOUT.TMP"},
       .check =
           [](const E2eResult& result) {
             for (const auto& path : result.ListFiles()) {
               EXPECT_EQ(path.find(".TMP"), std::string::npos) << path << " left behind";
             }
           }},
  };
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(Startup, kCases);
