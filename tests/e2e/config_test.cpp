// Runs that read configuration: the -n files in order under SWKOPT and the
// command line, their complaints and the wait after them, SORTWERK.DEF, and
// QP's configuration in a directory made by the QP stand-in.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;

// Expected by runs that get through their configuration without complaint but have no -u. The
// a.mus and b.mus named by their pattern keys are never created, so this message also shows that
// the missing buffer is reported before a missing pattern file.
const std::string kNoBuffer = "[57] Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)\n";
// Wipes the countdown: a line such as "    1 Sekunden..." is 17 characters long, so 32 blanks
// cover it, and the CR returns to the first column without starting a new line.
const std::string kBlankLine = std::string(32, ' ') + "\r";
// Stands for both a QPMAIN.CFG that is missing and one that repeats a key, even when the two
// spellings differ in case.
const std::string kHostConfigError =
    "[52] Fehler beim Lesen der QPMAIN.CFG / Falsches QP-Verzeichnis angegeben ?\n";

// The files of a QP directory "qp" as the stand-in creates them.
std::vector<E2eFile> StandInQp(const std::string& options) {
  // Every test process builds the whole table, several at once.
  std::random_device seed;
  fs::path scratch;
  std::error_code error;
  // create_directory returns false without an error when the directory already exists, perhaps
  // made by another test process, and then a new number is tried. Any real error, such as a
  // missing temporary directory, sets error and ends the loop instead of repeating it forever.
  do {
    scratch = fs::temp_directory_path() / ("swk-e2e-qp-" + std::to_string(seed()));
  } while (!fs::create_directory(scratch, error) && !error);
  // The program and the directory are quoted, but the options are left bare so that the shell
  // splits them: "--no-qpmain --board /ALT.X" arrives as three arguments. An option value
  // therefore cannot hold blanks or shell characters unless the caller quotes it.
  std::string command =
      std::string("'") + QPSTUB_BINARY + "' create '" + scratch.string() + "' " + options;
  // The table is built before any test runs, so there is no test to fail here. The failure becomes
  // a file in the run directory instead, with the command as its content.
  if (std::system(command.c_str()) != 0) return {{"qp/STAND-IN-FAILED", command}};
  std::vector<E2eFile> files;
  // Only the top level is read, and in no fixed order. If the directory cannot be opened, the
  // error overload gives an empty range and the list stays empty.
  for (const auto& entry : fs::directory_iterator(scratch, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.push_back({"qp/" + entry.path().filename().string(),
                     std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
  // The contents are in memory by now. A failed removal is ignored, as it does not affect the
  // cases.
  fs::remove_all(scratch, error);
  return files;
}

// Takes the first list by value, so the caller's copy stays as it is. Entries with the same path
// are not merged.
std::vector<E2eFile> With(std::vector<E2eFile> files, const std::vector<E2eFile>& more) {
  files.insert(files.end(), more.begin(), more.end());
  return files;
}

// A pattern file that loads, in QP's directory, which is also the working
// directory: the runs below are about what comes before and after the
// patterns.
const E2eFile kPatternFile = {"qp/x.mus", "BET=nie\r\n"};

std::vector<E2eCase> Cases() {
  // Where .err is the banner alone, the row expects no wait at all; a wait adds a newline and then
  // either "Taste..." or the countdown.
  const std::string banner = BannerErr();
  // The error wait shows which file's value is in force: "error=" waits for
  // a key, "error=1" counts (and at once sees the key of an ended input).
  const std::vector<E2eFile> waits = {{"A.CFG", "error=\r\npattern=a.mus\r\n"},
                                      {"B.CFG", "ERROR = 1\r\npattern=b.mus\r\n"}};
  return {
      {.name = "LaterFileWins",
       .args = {"-nA.CFG", "-nB.CFG"},
       .files = waits,
       .exit_status = 1,
       .out = kNoBuffer,
       .err = banner + "\n" + kBlankLine},
      {.name = "FilesAreReadInTheirOrder",
       .args = {"-nB.CFG", "-nA.CFG"},
       .files = waits,
       .exit_status = 1,
       .out = kNoBuffer,
       .err = banner + "\nTaste...\n"},
      {.name = "CommandLineWinsOverFiles",
       .args = {"-nA.CFG", "-nB.CFG", "-!e"},
       .files = waits,
       .exit_status = 1,
       .out = kNoBuffer,
       .err = banner},
      {.name = "SwkoptFileExcludedOnTheCommandLine",
       .args = {"-!nA.CFG", "-nB.CFG"},
       .env = {{"SWKOPT", "-nA.CFG"}},
       .files = {{"A.CFG", "unbekannt=1\r\n"}, {"B.CFG", "error=1\r\npattern=b.mus\r\n"}},
       .exit_status = 1,
       .out = kNoBuffer,
       .err = banner + "\n" + kBlankLine},
      {.name = "PatternKeyCountsAsPatternFile",
       .args = {"-nA.CFG"},
       .files = {{"A.CFG", "pattern=a.mus\r\n"}},
       .exit_status = 1,
       .out = kNoBuffer},
      {.name = "DefaultNameInTheCurrentDirectory",
       .args = {"-n"},
       .files = {{"sortwerk.cfg", "error=1\r\npattern=a.mus\r\n"}},
       .program_dir = "prog",
       .exit_status = 1,
       .out = kNoBuffer,
       .err = banner + "\n" + kBlankLine},
      {.name = "DefaultNameBesideTheProgram",
       .args = {"-n"},
       .files = {{"prog/SORTWERK.CFG", "error=1\r\npattern=a.mus\r\n"}},
       .program_dir = "prog",
       .exit_status = 1,
       .out = kNoBuffer,
       .err = banner + "\n" + kBlankLine},
      {.name = "UnknownKeyWaits42Seconds",
       .args = {"-nA.CFG", "x.mus"},
       .stdin_never_ends = true,
       // Ctrl-C cuts every second of the countdown short.
       .interrupt_after_ms = 0,
       .interrupt_when_err_contains = "42 Sekunden...",
       .files = {{"A.CFG", "abort\r\nfoo=1\r\n"}},
       .exit_status = 1,
       .out = "Unbekannte Kennung 'foo' in Datei A.CFG, Zeile 2\n",
       .err_contains = {"\n   42 Sekunden...\r   41 Sekunden...\r"}},
      {.name = "ErrorWaitAsTheFileLeftIt",
       .args = {"-nA.CFG", "-nB.CFG", "x.mus"},
       .stdin_never_ends = true,
       .files = {{"A.CFG", "error=5\r\n"}, {"B.CFG", "error=1\r\nabort=vielleicht\r\n"}},
       .exit_status = 1,
       .out = "Fehler bei Option 'abort' in Datei B.CFG, Zeile 2\n",
       .err = banner + "\n    1 Sekunden...\r" + kBlankLine},
      {.name = "EmptyErrorOfAnEarlierFileMeansNoWait",
       .args = {"-nA.CFG", "-nB.CFG", "x.mus"},
       .stdin_never_ends = true,
       .files = {{"A.CFG", "error=\r\n"}, {"B.CFG", "log=a\r\nlog=b\r\n"}},
       .exit_status = 1,
       .out = "Option 'log' doppelt in Datei B.CFG, Zeile 2\n",
       .err = banner},
      {.name = "MissingFileIsLookedForBesideTheProgram",
       .args = {"-nNOPE.CFG", "-!e", "x.mus"},
       .program_dir = "Prog",
       .exit_status = 1,
       .out_contains = {"Fehler beim Öffnen der Datei '", "/prog/nope.cfg'\n"}},
      {.name = "QpmainFromTheStandIn",
       .args = {"-nA.CFG", "-c", "x.mus"},
       .files = With(StandInQp("--key timezone=W+1 --key sendfiledir= --board /ALT.X --user a@b"),
                     {{"A.CFG", "qpdir=qp\r\nerror=1\r\n"}, {"x.mus", "name=x\r\nbrett=/a\r\n"}}),
       .exit_status = std::nullopt,
       .out_lacks = {"[52]"}},
      {.name = "MissingQpmainStops",
       .args = {"-nA.CFG", "-c", "x.mus"},
       .files = With(StandInQp("--no-qpmain --board /ALT.X"), {{"A.CFG", "qpdir=qp\r\n"}}),
       .exit_status = 1,
       .out = kHostConfigError},
      {.name = "QpmainRepeatingAKeyStops",
       .args = {"-rqp", "-c", "x.mus"},
       .files = StandInQp("--key timezone=W+1 --key TIMEZONE=S+2"),
       .exit_status = 1,
       .out = kHostConfigError},
      {.name = "CheckdiscReadsTheBoardDatabase",
       .args = {"-cd", "-r{dir}/qp", "x.mus"},
       .files = With(StandInQp("--board /ALT.X --no-users"), {kPatternFile}),
       .exit_status = std::nullopt,
       .out_lacks = {"[3]", "[4]"}},
      {.name = "CheckdiscWithoutBoardDatabaseStops",
       .args = {"-cd", "-r{dir}/qp", "x.mus"},
       .files = With(StandInQp("--no-boards"), {kPatternFile}),
       .exit_status = 1,
       .out = "Datei 'x.mus' ist in Ordnung\n"
              "[3] Datei '{dir}/qp/BRETTER.DB1' kann nicht geöffnet werden\n"},
      {.name = "InitWithOnlyDeletedBoardsStops",
       .args = {"-ci", "-r{dir}/qp", "x.mus"},
       .files = With(StandInQp("--deleted-board /A --deleted-board /B"), {kPatternFile}),
       .exit_status = 1,
       .out = "Datei 'x.mus' ist in Ordnung\n[4] Lesefehler bei Datei 'BRETTER.DB1'\n"},
      {.name = "NoDatabaseNeededNoneOpened",
       .args = {"-c", "-rqp", "x.mus"},
       .files = With(StandInQp("--no-boards --no-users"), {kPatternFile}),
       .exit_status = std::nullopt,
       .out_lacks = {"[3]", "[4]"}},
      {.name = "DefaultsFileWithABadKind",
       .args = {"-c", "x.mus"},
       .files = {{"prog/SORTWERK.DEF", "X-Foo:1\r\nX-Bar:2\r\n"}},
       .program_dir = "prog",
       .exit_status = 1,
       .out = "[79] In SORTWERK.DEF: Ungültiger Zahlenwert für Kennung\n"},
      {.name = "DefaultsFileWithAnEmptyName",
       .args = {"-c", "x.mus"},
       .files = {{"prog/SORTWERK.DEF", "# keys\r\n   \r\n"}},
       .program_dir = "prog",
       .exit_status = 1,
       .out = "[80] Syntaxfehler bei N-HEADER\n"},
  };
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(Config, kCases);
