// Runs over hostile input: messages whose text makes a backtracking search
// explode must neither hide a later match nor cost the run; where the
// matcher must give up (back references), it costs a warning naming the
// message.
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
  std::string line;  // a body line that makes a plain backtracking matcher explode
  std::string matching_line;  // a line the expression finds
};

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The run over three messages: the first holds `bad_lines` copies of the
// hostile line and then the matching line, the second only the matching
// line, the third neither.
E2eCase Run(const char* name, const char* expression, const std::string& line, int bad_lines,
            const std::string& matching_line) {
  std::string bad_body;
  for (int i = 0; i < bad_lines; ++i) bad_body += line + "\r\n";
  bad_body += matching_line + "\r\n";
  const std::string buffer = Message("1@host", bad_body) + Message("2@host", matching_line + "\r\n") +
                             Message("3@host", "nur so\r\n");
  E2eCase c;
  c.name = name;
  c.args = {"-q", "-u{dir}/buf.zer", "{dir}/m.mus"};
  c.env = {{"QPDIR", "{dir}/qp"}};
  c.files = {{"qp/QPMAIN.CFG", ""},
             {"buf.zer", buffer},
             {"m.mus", std::string("BODY=") + expression + "\r\nBRETT=/B\r\nend\r\n"}};
  c.exit_status = 0;
  c.no_other_files = true;
  c.timeout_seconds = 60;  // a hang guard for loaded machines, not a measure
  return c;
}

std::vector<E2eCase> Cases() {
  const std::vector<Hostile> table = {
      {"AlternativeLoop", "(a|aa)*c", std::string(1000, 'a'), "aac"},
      {"LoopOverAnyCharacters", "(.+)*x", std::string(1000, 'a'), "abx"},
      {"NestedAlternatives", "((a|ab)|(a|(aa|a)+))*c", std::string(1000, 'a'), "abac"},
      {"LoopOverLoops", "(x+x+)+y", std::string(3000, 'x'), "xxy"},
  };
  std::vector<E2eCase> cases;
  for (const Hostile& h : table) {
    // Many hostile lines cost the matcher no more than ordinary ones: no
    // warning, and the line after them is found, so the message is acted
    // on like the next one.
    E2eCase c = Run(h.name, h.expression, h.line, 50, h.matching_line);
    c.check = [](const E2eResult& result) {
      EXPECT_EQ(Count(result.out, "[11]"), 0u) << result.out;
      const std::optional<std::string> out = result.ReadFile("buf.zer");
      ASSERT_TRUE(out);
      const std::vector<ParsedMessage> messages = ParseZconnectBuffer(*out, "buf.zer");
      ASSERT_EQ(messages.size(), 3u);
      EXPECT_EQ(messages[0].Values("EMP"), (std::vector<std::string>{"/A", "/B"}));
      EXPECT_EQ(messages[1].Values("EMP"), (std::vector<std::string>{"/A", "/B"}));
      EXPECT_EQ(messages[2].Values("EMP"), std::vector<std::string>{"/A"});
    };
    cases.push_back(c);
  }

  // With a back reference the matcher has a step budget per search and the
  // pattern a step limit per message: ten exhausting lines reach it, with
  // one warning naming the message, and the pattern finds nothing more in
  // that message (the last line among them). The next message is searched
  // and moved as usual.
  {
    E2eCase c = Run("BackReferenceReachesTheMessageLimit", "(a|aa)*\\1c", std::string(1000, 'a'), 10,
                    "aac");
    c.out_contains = {" - ID <1@host>\nWarnung: [11] Ungültiger Regulärer Ausdruck: Syntaxfehler"};
    c.check = [](const E2eResult& result) {
      EXPECT_EQ(Count(result.out, "[11]"), 1u) << result.out;
      const std::optional<std::string> out = result.ReadFile("buf.zer");
      ASSERT_TRUE(out);
      const std::vector<ParsedMessage> messages = ParseZconnectBuffer(*out, "buf.zer");
      ASSERT_EQ(messages.size(), 3u);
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
