// Runs with EXPORT and BATCH: the exported file reaches the batch file,
// a variable taken from the subject reaches it as one argument (also
// through the interpreter), a subject built to run commands runs none, and
// the values a batch file leaves in SORTWERK.VAR come back.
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

// The batch file answers through SORTWERK.VAR in its current directory
// (the working directory, here QP's): a good line, a bad one, a comment.
const std::string kAnswer = "printf '2=/Brett/Neu  \\r\\nx=1\\r\\n# Kommentar\\r\\n' > SORTWERK.VAR\n";

E2eCase Answer(const std::string& name, const std::string& pattern) {
  E2eCase c;
  c.name = name;
  c.args = {"-u{dir}/buf.zer", "{dir}/m.mus"};
  c.env = {{"QPDIR", "{dir}/qp"}};
  c.qpstub_create = std::vector<std::string>{"--board", "/A", "--board", "/Brett/Neu"};
  c.files = {
      {"buf.zer", Message("Rechnung", "Text\r\n")},
      {"W.BAT", kAnswer},
      {"m.mus", pattern},
  };
  c.expect_absent = {"qp/SORTWERK.VAR", "SORTWERK.VAR"};
  return c;
}

std::vector<E2eCase> AnswerCases() {
  // Variable 2 comes back from the file and names the board of the copy;
  // the line x=1 draws warning 68, the comment nothing.
  E2eCase with = Answer("VarFileSetsTheVariableOfALaterAction",
                        "BET=rechnung\r\nVAR2=bet\r\nBATCH={dir}/W.BAT\r\nBRETT=$2\r\nend\r\n");
  with.out_contains = {"Warnung: [68] Syntaxfehler in der SORTWERK.VAR Datei\n"};
  with.out_lacks = {"[78]"};
  with.check = [](const E2eResult& result) {
    std::optional<std::string> buffer = result.ReadFile("buf.zer");
    ASSERT_TRUE(buffer.has_value());
    EXPECT_NE(buffer->find("EMP: /A\r\nEMP: /Brett/Neu\r\n"), std::string::npos) << *buffer;
    EXPECT_EQ(result.out.find("[68]"), result.out.rfind("[68]")) << result.out;
  };
  // Without VAR definitions the file is deleted unread: warning 78 only.
  E2eCase without =
      Answer("VarFileOfAPatternWithoutVariablesIsIgnored", "BET=rechnung\r\nBATCH={dir}/W.BAT\r\nend\r\n");
  without.out_contains = {"Warnung: [78] Muster definiert keine Variablen - SORTWERK.VAR ignoriert\n"};
  without.out_lacks = {"[68]"};
  return {with, without};
}

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> answers = AnswerCases();
  std::vector<E2eCase> cases = {
      // Found and started directly: the batch file gets the subject and the
      // exported file.
      Run("BatchFileGetsSubjectAndExportedFile", "{dir}/REC.BAT $1",
          "2\n" + kHostileSubject + "\n{dir}/out/xtouchpw.ned\n"),
      // "cd" is no file: the second try hands the line to the interpreter.
      Run("InterpreterLineKeepsTheSubjectOneArgument", "cd . && sh {dir}/REC.BAT $1",
          "2\n" + kHostileSubject + "\n{dir}/out/xtouchpw.ned\n"),
  };
  cases.insert(cases.end(), answers.begin(), answers.end());
  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace


SORTWERK_E2E_CASES(Batch, kCases);
