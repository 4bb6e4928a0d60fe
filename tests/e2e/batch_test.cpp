// Runs with EXPORT and BATCH: the exported file reaches the batch file,
// a variable taken from the subject reaches it as one argument (also
// through the interpreter), and a subject built to run commands runs none.
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// A subject that would run commands in any shell that read it.
const std::string kHostileSubject = "x; touch pwned1 $(touch pwned2) `touch pwned3` > pwned4 | touch pwned5";

std::string Message(const std::string& subject, const std::string& body) {
  return "EMP: /A\r\nABS: hans@host (Hans)\r\nBET: " + subject +
         "\r\nEDA: 19970325140500W+1\r\nROT: host\r\nMID: 1@host\r\nLEN: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// The batch file writes its argument count and arguments.
const std::string kRecorder = "printf '%s\\n' \"$#\" \"$@\" > {dir}/args.txt\n";

E2eCase Run(const std::string& name, const std::string& batch_line, const std::string& expected_args) {
  E2eCase c;
  c.name = name;
  c.args = {"-q", "-u{dir}/buf.zer", "{dir}/m.mus"};
  c.env = {{"QPDIR", "{dir}/qp"}};
  std::string buffer = Message(kHostileSubject, "Text\r\n");
  c.files = {
      {"qp/QPMAIN.CFG", ""},
      {"out/keep", ""},
      {"buf.zer", buffer},
      {"REC.BAT", kRecorder},
      {"m.mus", "BET=touch\r\nEXPORT={dir}/out\r\nVAR1=bet\r\nBATCH=" + batch_line + "\r\nend\r\n"},
  };
  c.expect_files = {{"buf.zer", buffer}, {"args.txt", expected_args}, {"out/xtouchpw.ned", "Text\r\n"}};
  c.expect_absent = {"pwned1", "pwned2", "pwned3", "pwned4", "pwned5",
                     "qp/pwned1", "qp/pwned2", "qp/pwned3", "qp/pwned4", "qp/pwned5"};
  return c;
}

std::vector<E2eCase> Cases() {
  return {
      // Found and started directly: the batch file gets the subject and the
      // exported file.
      Run("BatchFileGetsSubjectAndExportedFile", "{dir}/REC.BAT $1",
          "2\n" + kHostileSubject + "\n{dir}/out/xtouchpw.ned\n"),
      // "cd" is no file: the second try hands the line to the interpreter.
      Run("InterpreterLineKeepsTheSubjectOneArgument", "cd . && sh {dir}/REC.BAT $1",
          "2\n" + kHostileSubject + "\n{dir}/out/xtouchpw.ned\n"),
  };
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace


SORTWERK_E2E_CASES(Batch, kCases);
