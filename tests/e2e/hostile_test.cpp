// Runs over hostile input: messages whose text makes a search expression
// explode must cost a warning naming the message, never the run.
#include <string>
#include <vector>

#include "e2e/buffer_checker.h"
#include "e2e/harness.h"

namespace {

std::string Message(const std::string& mid, const std::string& body) {
  return "EMP: /A\r\nABS: hans@host (Hans)\r\nBET: x\r\nEDA: 19970325140500W+1\r\nROT: host\r\nMID: " +
         mid + "\r\nLEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Hostile {
  const char* name;
  const char* expression;
  std::string line;  // the body line that exhausts the expression
  std::string matching_body;  // a body the expression finds
};

std::vector<E2eCase> Cases() {
  const std::vector<Hostile> table = {
      {"AlternativeLoop", "(a|aa)*c", std::string(1000, 'a'), "aac\r\n"},
      {"LoopOverAnyCharacters", "(.+)*x", std::string(1000, 'a'), "abx\r\n"},
      {"NestedAlternatives", "((a|ab)|(a|(aa|a)+))*c", std::string(1000, 'a'), "abac\r\n"},
      {"LoopOverLoops", "(x+x+)+y", std::string(3000, 'x'), "xxy\r\n"},
  };
  std::vector<E2eCase> cases;
  for (const Hostile& h : table) {
    // Many exhausting lines in the first message: the pattern gives up on
    // that message once, with one warning, and the run goes on.
    std::string bad_body;
    for (int i = 0; i < 50; ++i) bad_body += h.line + "\r\n";
    const std::string buffer = Message("1@host", bad_body) + Message("2@host", h.matching_body) +
                               Message("3@host", "nur so\r\n");
    E2eCase c;
    c.name = h.name;
    c.args = {"-q", "-u{dir}/buf.zer", "{dir}/m.mus"};
    c.env = {{"QPDIR", "{dir}/qp"}};
    c.files = {{"qp/QPMAIN.CFG", ""},
               {"buf.zer", buffer},
               {"m.mus", std::string("BODY=") + h.expression + "\r\nBRETT=/B\r\nend\r\n"}};
    c.exit_status = 0;
    c.out_contains = {" - ID <1@host>\nWarnung: [11] Ungültiger Regulärer Ausdruck: Syntaxfehler"};
    c.no_other_files = true;
    c.timeout_seconds = 60;
    c.check = [](const E2eResult& result) {
      // A hostile message must not hold the run up: the whole run took 0.3 s
      // (0.8 s under the sanitizers) when measured.
      EXPECT_LT(result.seconds, 10.0) << "the run over three messages, one of them hostile";
      size_t warnings = 0;
      for (size_t at = result.out.find("[11]"); at != std::string::npos;
           at = result.out.find("[11]", at + 1)) {
        ++warnings;
      }
      EXPECT_EQ(warnings, 1u) << result.out;
      const std::optional<std::string> out = result.ReadFile("buf.zer");
      ASSERT_TRUE(out);
      const std::vector<ParsedMessage> messages = ParseZconnectBuffer(*out, "buf.zer");
      ASSERT_EQ(messages.size(), 3u);
      // The exhausted search counts as not found; the next message is
      // searched and moved as usual.
      EXPECT_EQ(messages[0].Values("EMP"), std::vector<std::string>{"/A"});
      EXPECT_EQ(messages[1].Values("MID"), std::vector<std::string>{"2@host"});
      EXPECT_EQ(messages[1].Values("EMP"), (std::vector<std::string>{"/A", "/B"}));
      EXPECT_EQ(messages[2].Values("EMP"), std::vector<std::string>{"/A"});
    };
    cases.push_back(c);
  }

  // An expression whose loop can repeat without consuming anything is an
  // error of the pattern file, found while loading: the run stops at once
  // and the buffer stays as it is.
  {
    const std::string buffer = Message("1@host", std::string(1000, 'a') + "\r\n");
    E2eCase c;
    c.name = "EmptyLoopStopsWhileLoading";
    c.args = {"-q", "-u{dir}/buf.zer", "{dir}/m.mus"};
    c.env = {{"QPDIR", "{dir}/qp"}};
    c.files = {{"qp/QPMAIN.CFG", ""},
               {"buf.zer", buffer},
               {"m.mus", "BODY=(.*)*x\r\nBRETT=/B\r\nend\r\n"}};
    c.exit_status = 1;
    c.out_contains = {"[75] Ungültiger Ausdruck: \"(.*)*x\" - Syntaxfehler"};
    c.expect_files = {{"buf.zer", buffer}};
    c.no_other_files = true;
    cases.push_back(c);
  }
  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(Hostile, kCases);
