// End-to-end harness: runs the built sortwerk as a user would, in a fresh
// temporary directory with its own environment and standard input, and
// compares what comes out byte for byte.
//
// A case is data (see README.md in this folder). Add a file
// tests/e2e/NAME_test.cpp with a table of E2eCase and one line
//   SORTWERK_E2E_CASES(Name, kCases);
// Every case becomes one test named Name/E2eTest.Run/<case name>.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A file below the run directory: a relative path ("qp/QPMAIN.CFG") and
// its exact bytes.
struct E2eFile {
  std::string path;
  std::string content;
  // Modification time to give an input file (seconds since 1970); none:
  // the time of its creation. Ignored for expected files.
  std::optional<int64_t> mtime = std::nullopt;
  // When set, the input file is a symbolic link to this target (relative
  // to the link's directory, or "{dir}/..."); content is ignored.
  std::optional<std::string> link_to = std::nullopt;
};

// What one run produced.
struct E2eResult {
  int exit_status = -1;  // -1: killed (see `signal`) or not started
  int signal = 0;
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
  std::string dir;  // the run directory (the program's current directory)
  double seconds = 0;  // how long the run took
  std::string setup_error;  // why the run directory could not be prepared

  // The bytes of a file below the run directory; none when it is missing.
  std::optional<std::string> ReadFile(const std::string& path) const;
  bool Exists(const std::string& path) const;
  // Names of all files below the run directory, relative, sorted.
  std::vector<std::string> ListFiles() const;
};

enum class E2eOutput {
  kFile,
  kPipe,
  // A pseudo-terminal in raw mode (no line-end translation, so the bytes
  // arrive as written), as when a person runs the program.
  kTerminal,
};

struct E2eCase {
  std::string name{};  // unique within its table; letters, digits, '_'
  std::vector<std::string> args{};
  // Environment of the run, on top of the defaults: PATH=/usr/bin:/bin,
  // LANG=C.UTF-8 (console output converted to UTF-8, so expected texts are
  // written as plain UTF-8 literals), TZ=UTC, HOME=<run directory>. An empty
  // value removes a variable.
  std::vector<std::pair<std::string, std::string>> env{};
  // Standard input; none: /dev/null (end of input at once).
  std::optional<std::string> stdin_text{};
  // Standard input is a pipe that stays open and empty: no key is ever
  // waiting (for the countdown and for Ctrl-C).
  bool stdin_never_ends = false;
  // Sends SIGINT (Ctrl-C) once, this many milliseconds after the start.
  std::optional<int> interrupt_after_ms{};
  // With interrupt_after_ms: wait further until standard output holds this
  // text, so that the signal lands in the middle of the run however fast or
  // slow the machine is. Standard output is then a pipe of one page (unless
  // `output` says otherwise) that the harness reads: the run gets no
  // further than two pages beyond the text before the signal is sent.
  std::string interrupt_when_out_contains{};
  // Where standard output goes (standard error always goes to a file).
  E2eOutput output = E2eOutput::kFile;
  // The umask the program starts with; none: the test's own.
  std::optional<unsigned> umask{};
  // The program to run: empty for sortwerk, "qpstub" for the QP stand-in.
  std::string program{};
  // With interrupt_after_ms: wait further until standard error (a file the
  // harness looks at) holds this text, for texts after which the program
  // waits, such as a countdown.
  std::string interrupt_when_err_contains{};
  std::vector<E2eFile> files{};
  // When set, the program is copied into this subdirectory of the run
  // directory and started from there (for files beside the program:
  // SORTWERK.CFG, SORTWERK.DEF, QP.EXE).
  std::string program_dir{};
  // When set, the QP stand-in makes "qp" in the run directory a QP
  // directory first: `qpstub create <run dir>/qp` with these options
  // ("--board", "/ALT.X", "--key", "timezone=W+1", ...). Files of `files`
  // below qp/ are written afterwards and may replace what it made.
  std::optional<std::vector<std::string>> qpstub_create{};

  // none: not compared.
  std::optional<int> exit_status = 0;
  // Exact expected output; none: not compared.
  std::optional<std::string> out{};
  std::optional<std::string> err{};
  // Texts that must occur in the output (checked in addition).
  std::vector<std::string> out_contains{};
  std::vector<std::string> err_contains{};
  std::vector<std::string> out_lacks{};
  // Files expected afterwards, compared byte for byte.
  std::vector<E2eFile> expect_files{};
  // Files that must not exist afterwards.
  std::vector<std::string> expect_absent{};
  // When true, the run directory must hold exactly the input files, the
  // expected files and the program copy afterwards (no stray temporary file).
  bool no_other_files = false;
  // Further checks on the result.
  std::function<void(const E2eResult&)> check{};
  int timeout_seconds = 30;
};

// "{dir}" in args, env values, expected outputs and file contents stands
// for the run directory.
inline constexpr const char* kRunDirPlaceholder = "{dir}";

// The case twice: standard output a terminal (`terminal_out` expected,
// name + "OnTerminal") and a pipe (the case's own `out`, name + "ToPipe").
std::vector<E2eCase> OnTerminalAndPipe(const E2eCase& c, const std::string& terminal_out);

// Runs one case without checking it.
E2eResult RunE2eCase(const E2eCase& c);
// Runs a case and checks everything it expects (gtest assertions).
void CheckE2eCase(const E2eCase& c);

// UTF-8 source text as code page 437 bytes, for file contents.
std::string Cp437(const std::string& utf8);
// The banner block that starts standard error of every run.
std::string BannerErr();
// The usage text as standard output shows it (UTF-8).
std::string UsageOut();

// Shows a case by its name in test listings.
inline void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }

class E2eTest : public testing::TestWithParam<E2eCase> {};

std::string E2eCaseName(const testing::TestParamInfo<E2eCase>& info);

#define SORTWERK_E2E_CASES(prefix, cases) \
  INSTANTIATE_TEST_SUITE_P(prefix, E2eTest, testing::ValuesIn(cases), E2eCaseName)
