// The values the program derives from a message (XPOSTING, LAST-BEZ) as
// text conditions through the whole program: a pattern that deletes what
// they select leaves exactly the other messages, unchanged.
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

std::string Message(int number, const std::string& recipients, const std::string& extra) {
  std::string body = "Text\r\n";
  return recipients + "ABS: a@h\r\nBET: x\r\nEDA: 19970325140500W+1\r\nROT: host\r\nMID: " +
         std::to_string(number) + "@host\r\n" + extra + "LEN: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

E2eCase Deleting(const std::string& name, const std::string& condition) {
  const std::string one = Message(1, "EMP: /A\r\n", "BEZ: 7@mine\r\nBEZ: 8@other\r\n");
  const std::string two = Message(2, "EMP: /A\r\nEMP: /B\r\n", "BEZ: 8@other\r\nBEZ: 7@mine\r\n");
  const std::string three = Message(3, "EMP: /A\r\n", "");
  E2eCase c;
  c.name = name;
  c.args = {"-q", "-u{dir}/buf.zer", "{dir}/m.mus"};
  c.env = {{"QPDIR", "{dir}/qp"}};
  c.files = {{"qp/QPMAIN.CFG", ""},
             {"m.mus", condition + "\r\nLOESCHEN=\r\nEND\r\n"},
             {"buf.zer", one + two + three}};
  c.expect_files = {{"buf.zer", one + three}};
  return c;
}

const std::vector<E2eCase> kCases = {
    // Message 2 alone has two recipients.
    Deleting("XpostingOneSelectsACrosspost", "XPOSTING=1"),
    // Message 2 alone refers last to 7@mine; message 1 only earlier.
    Deleting("LastBezSeesOnlyTheLastReference", "LAST-BEZ=@mine$"),
};

}  // namespace

SORTWERK_E2E_CASES(DerivedValues, kCases);
