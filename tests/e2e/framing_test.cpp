// Runs over buffers whose framing cannot be trusted: a LEN that is no
// plain length, a last message cut short, bytes without one message
// header, and values that would break a header line in two. A buffer that
// cannot be framed stops the run with 43 and stays byte for byte as it
// was; a cut-short last message stays the last thing in the buffer.
#include <optional>
#include <string>
#include <vector>

#include "e2e/buffer_checker.h"
#include "e2e/case_builders.h"
#include "e2e/harness.h"

namespace {

const std::string kFirst = Message({"/A"}, "eins", "1@host", "Text eins\r\n");

// A message whose LEN line says `len` over a body of "Text\r\n".
std::string WithLen(const std::string& len, const std::string& body = "Text\r\n") {
  return "EMP: /A\r\nABS: hans@host (Hans)\r\nBET: zwei\r\nEDA: " + kDate +
         "\r\nROT: host\r\nMID: 2@host\r\nLEN: " + len + "\r\n\r\n" + body;
}

// Every pattern inserts body text, so that the LEN rewrite would run.
const std::string kInsert = Pattern({"ABS=hans", "TEXT=Hinweis", "BRETT=/B"});

E2eCase Base(const std::string& name, const std::string& buffer, const std::string& pattern,
             const std::vector<std::string>& options = {}) {
  E2eCase c;
  c.name = name;
  c.args = QuietBufferRun(options, {"{dir}/m.mus"});
  c.env = {{"QPDIR", "{dir}/qp"}};
  c.files = {{"qp/QPMAIN.CFG", ""}, {"buf.zer", buffer}, {"m.mus", pattern}};
  return c;
}

// The run stops with 43 and leaves the buffer and the QP directory as they
// were.
E2eCase Unframed(const std::string& name, const std::string& buffer) {
  E2eCase c = Base(name, buffer, kInsert);
  c.exit_status = 1;
  c.out_contains = {"[43] Nachrichtenheader ohne LEN: Keine Weiterbearbeitung möglich"};
  c.expect_files = {{"buf.zer", buffer}};
  c.no_other_files = true;
  return c;
}

// The buffer after the run ends with the cut-short message `last`, as it
// came; the messages before it, parsed, go to `before`.
void ExpectEndsWithCutShort(const E2eResult& result, const std::string& last,
                            std::vector<ParsedMessage>& before) {
  std::optional<std::string> buffer = result.ReadFile("buf.zer");
  ASSERT_TRUE(buffer);
  ASSERT_GE(buffer->size(), last.size());
  EXPECT_EQ(buffer->substr(buffer->size() - last.size()), last);
  before = ParseZconnectBuffer(buffer->substr(0, buffer->size() - last.size()), "buf.zer");
}

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;
  for (const auto& [name, len] : std::vector<std::pair<std::string, std::string>>{
           {"NegativeLenStops", "-5"},
           {"SignedLenStops", "+6"},
           {"NonNumericLenStops", "sechs"},
           {"LenWithTrailingTextStops", "6x"},
           {"LenBeyondSixtyFourBitsStops", "9223372036854775808"},
           {"EmptyLenStops", ""}}) {
    cases.push_back(Unframed(name, kFirst + WithLen(len) + kFirst));
  }
  cases.push_back(Unframed("NulOnlyBufferStops", std::string(300, '\0')));
  cases.push_back(Unframed("ControlBytesOnlyBufferStops", std::string(40, '\x01') + "\r\n"));

  // The largest LEN a 64-bit size holds runs past the end: the message is
  // cut short and stays as it came, behind the first (rewritten) one; no
  // LEN arithmetic is done on it.
  {
    const std::string last = WithLen("9223372036854775807");
    E2eCase c = Base("HugeLenKeepsTheCutShortMessage", kFirst + last, kInsert);
    c.out_contains = {"Warnung: [110] Die letzte Nachricht (ab Byte " + std::to_string(kFirst.size()) +
                      ") ist kürzer als ihr LEN -"};
    c.check = [last](const E2eResult& result) {
      std::vector<ParsedMessage> before;
      ASSERT_NO_FATAL_FAILURE(ExpectEndsWithCutShort(result, last, before));
      ASSERT_EQ(before.size(), 1u);
      EXPECT_EQ(before[0].Values("MID"), std::vector<std::string>{"1@host"});
    };
    cases.push_back(c);
  }

  // With a summary report (-l), the report comes before the cut-short
  // message, which stays the last thing in the buffer: the report is not
  // swallowed by its body.
  {
    const std::string last = WithLen("500", "nur der Anfang\r\n");
    E2eCase c = Base("CutShortMessageStaysBehindTheReport", kFirst + kFirst + last,
                     Pattern({"BET=eins", "BRETT=/B"}), {"-l"});
    c.out_contains = {"[110]"};
    c.check = [last](const E2eResult& result) {
      std::vector<ParsedMessage> before;
      ASSERT_NO_FATAL_FAILURE(ExpectEndsWithCutShort(result, last, before));
      ASSERT_EQ(before.size(), 3u);
      EXPECT_EQ(before[2].Values("BET").size(), 1u);
      EXPECT_NE(before[2].Values("BET")[0].find("Sortwerk - Bericht"), std::string::npos);
    };
    cases.push_back(c);
  }

  // A lone CR (or LF) inside a header value never reaches a header line
  // the program writes: no reader may see a line of its own in it.
  {
    const std::string message = Message({"/A"}, "eins", "1@host", "Text\r\n", {"ORG: x\rEMP: /EVIL"});
    E2eCase c = Base("LineBreaksInValuesStayOnTheirLine", message,
                     Pattern({"BET=eins", "VAR1=org:1:(.*)", "N-HEADER=Org: Neu $1", "BRETT=/B"}));
    c.check = [](const E2eResult& result) {
      std::optional<std::string> buffer = result.ReadFile("buf.zer");
      ASSERT_TRUE(buffer);
      EXPECT_NE(buffer->find("\r\nORG: Neu xEMP: /EVIL\r\n"), std::string::npos) << *buffer;
    };
    cases.push_back(c);
  }
  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(Framing, kCases);
