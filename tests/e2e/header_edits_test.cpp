// Runs that edit the header of the messages they act on: N-HEADER
// replacements, additions and removals, TITEL and N-STICHWORT, the
// DISKUSSION-IN lines a moved board message gets (with and without
// followup and checkdisc) and N-ANTWORT-AN. The rewritten buffers are
// compared byte for byte.
#include <string>
#include <vector>

#include "e2e/case_builders.h"
#include "e2e/harness.h"

namespace {

// A message: EMP lines, the usual sender, subject, date, route and MID,
// extra lines, LEN, the empty line and the body.
std::string Message(const std::vector<std::string>& recipients, const std::string& subject,
                    const std::vector<std::string>& extra = {}, const std::string& body = "Text\r\n") {
  std::string text;
  for (const std::string& r : recipients) text += "EMP: " + r + "\r\n";
  text += "ABS: hans@host (Hans)\r\nBET: " + subject + "\r\nEDA: " + kDate + "\r\nROT: host\r\nMID: 1@host\r\n";
  for (const std::string& line : extra) text += line + "\r\n";
  text += "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}

// The rewrite of such a message: recipient lines, the other lines in their
// order (extra lines where the message had them), LEN, the appended lines.
std::string Rewritten(const std::vector<std::string>& recipient_lines, const std::string& subject,
                      const std::vector<std::string>& extra, const std::vector<std::string>& appended,
                      const std::string& body = "Text\r\n") {
  std::string text;
  for (const std::string& line : recipient_lines) text += line + "\r\n";
  text += "ABS: hans@host (Hans)\r\nBET: " + subject + "\r\nEDA: " + kDate + "\r\nROT: host\r\nMID: 1@host\r\n";
  for (const std::string& line : extra) text += line + "\r\n";
  text += "LEN: " + std::to_string(body.size()) + "\r\n";
  for (const std::string& line : appended) text += line + "\r\n";
  return text + "\r\n" + body;
}

struct Run {
  std::string name;
  std::string buffer;
  std::vector<std::string> patterns;  // one pattern file
  std::string expected;
  std::vector<std::string> options = {};
  std::vector<std::string> boards = {};  // BRETTER.DB1
  std::vector<std::string> out_contains = {};
  std::vector<std::string> out_lacks = {};
};

E2eCase Case(const Run& r) {
  E2eCase c;
  c.name = r.name;
  c.args = QuietBufferRun(r.options, {"{dir}/m1.mus"});
  c.env = {{"QPDIR", "{dir}/qp"}};
  c.qpstub_create = BoardStub(r.boards);
  std::string patterns;
  for (const std::string& p : r.patterns) patterns += p;
  c.files = {{"m1.mus", patterns}, {"buf.zer", r.buffer}};
  c.expect_files = {{"buf.zer", r.expected}};
  c.out_contains = r.out_contains;
  c.out_lacks = r.out_lacks;
  c.check = [](const E2eResult& result) { CheckBufferLeft(result); };
  return c;
}

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;

  // A key that occurs once: its line is replaced in place, key in upper
  // case; without such a line the new one comes after the other lines.
  cases.push_back(Case({
      .name = "NHeaderReplacesInPlace",
      .buffer = Message({"/A"}, "Hallo", {"org: Alt", "X-Test: eins"}),
      .patterns = {Pattern({"BET=hallo", "N-HEADER=Org: Firma"})},
      .expected = Rewritten({"EMP: /A"}, "Hallo", {"ORG: Firma", "X-Test: eins"}, {}),
  }));
  cases.push_back(Case({
      .name = "NHeaderAddsAMissingLine",
      .buffer = Message({"/A"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "N-HEADER=Org: Firma"})},
      .expected = Rewritten({"EMP: /A"}, "Hallo", {}, {"ORG: Firma"}),
  }));

  // A removal drops every line of the key; a key that may repeat keeps its
  // lines and gets one more, N-STICHWORT the same way.
  cases.push_back(Case({
      .name = "NHeaderRemovesAndAdds",
      .buffer = Message({"/A"}, "Hallo", {"ORG: Eins", "STICHWORT: alt", "ORG: Zwei"}),
      .patterns = {Pattern({"BET=hallo", "N-HEADER=~Org", "N-HEADER=Stichwort: neu", "N-STICHWORT=dazu"})},
      .expected = Rewritten({"EMP: /A"}, "Hallo", {"STICHWORT: alt"}, {"STICHWORT: neu", "STICHWORT: dazu"}),
  }));

  // A removal can be overridden by a later value of another pattern.
  cases.push_back(Case({
      .name = "LaterValueOverridesARemoval",
      .buffer = Message({"/A"}, "Hallo", {"ORG: Alt"}),
      .patterns = {Pattern({"BET=hallo", "N-HEADER=~Org"}), Pattern({"BET=hallo", "N-HEADER=Org: Neu"})},
      .expected = Rewritten({"EMP: /A"}, "Hallo", {"ORG: Neu"}, {}),
      .out_lacks = {"[82]"},
  }));

  // The other way round: a removal after a value is refused with message
  // 82 and the value stays.
  cases.push_back(Case({
      .name = "RemovalAfterAValueIsRefused",
      .buffer = Message({"/A"}, "Hallo", {"ORG: Alt"}),
      .patterns = {Pattern({"BET=hallo", "N-HEADER=Org: Neu"}), Pattern({"BET=hallo", "N-HEADER=~Org"})},
      .expected = Rewritten({"EMP: /A"}, "Hallo", {"ORG: Neu"}, {}),
      .out_contains = {"Warnung: [82] Header 'ORG' hat bereits neuen Inhalt"},
  }));

  // Removing KOP drops the message's own copy lines and keeps the boards a
  // move took the message out of from becoming copy lines.
  cases.push_back(Case({
      .name = "RemovedKopLeavesNoCopyLines",
      .buffer = Message({"/A"}, "Hallo", {"KOP: /K"}),
      .patterns = {Pattern({"BET=hallo", "VERSCHIEBEN=j", "BRETT=/B", "N-HEADER=~Kop"})},
      .expected = Rewritten({"EMP: /B"}, "Hallo", {}, {"DISKUSSION-IN: /A"}),
  }));

  // Two patterns with TITEL: the first subject stays, message 82 names BET.
  cases.push_back(Case({
      .name = "TwoTitelKeepTheFirst",
      .buffer = Message({"/A"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "TITEL=Erster"}), Pattern({"BET=hallo", "TITEL=Zweiter"})},
      .expected = Rewritten({"EMP: /A"}, "Erster", {}, {}),
      .out_contains = {"Warnung: [82] Header 'BET' hat bereits neuen Inhalt"},
  }));

  // An empty TITEL sets the subject to one blank, as N-HEADER=BET: does;
  // it never removes the line.
  cases.push_back(Case({
      .name = "EmptyTitelSetsABlankSubject",
      .buffer = Message({"/A"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "TITEL="})},
      .expected = Rewritten({"EMP: /A"}, " ", {}, {}),
  }));

  // A value whose variable comes out empty (the subject has no [...]) sets
  // one blank as well: what the message holds never turns an edit into a
  // removal of its subject or of another line.
  cases.push_back(Case({
      .name = "EditWhoseVariableIsEmptySetsABlank",
      .buffer = Message({"/A"}, "Hallo", {"ORG: Firma"}),
      .patterns = {Pattern({"BET=hallo", "VAR1=bet:1:\\[(.*)\\]", "TITEL=$1", "N-HEADER=Org: $1"})},
      .expected = Rewritten({"EMP: /A"}, " ", {"ORG:  "}, {}),
  }));

  // Moved from /A to /B: without followup every header recipient becomes a
  // DISKUSSION-IN line.
  cases.push_back(Case({
      .name = "MovedMessageGetsDiskussionIn",
      .buffer = Message({"/A"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "BRETT=/B", "VERSCHIEBEN=j"})},
      .expected = Rewritten({"EMP: /B", "KOP: /A"}, "Hallo", {}, {"DISKUSSION-IN: /A"}),
  }));
  cases.push_back(Case({
      .name = "MovedFromTwoBoardsWithoutFollowup",
      .buffer = Message({"/Z", "/A"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "BRETT=/B", "VERSCHIEBEN=j"})},
      .expected = Rewritten({"EMP: /B", "KOP: /Z", "KOP: /A"}, "Hallo", {},
                            {"DISKUSSION-IN: /Z", "DISKUSSION-IN: /A"}),
  }));
  // With followup only the first recipient ...
  cases.push_back(Case({
      .name = "FollowupNamesTheFirstRecipient",
      .buffer = Message({"/Z", "/A"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "BRETT=/B", "VERSCHIEBEN=j"})},
      .expected = Rewritten({"EMP: /B", "KOP: /Z", "KOP: /A"}, "Hallo", {}, {"DISKUSSION-IN: /Z"}),
      .options = {"-f"},
  }));
  // ... and with checkdisc the first of QP's boards among the recipients.
  cases.push_back(Case({
      .name = "FollowupWithCheckdiscNamesQpsBoard",
      .buffer = Message({"/Z", "/A"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "BRETT=/B", "VERSCHIEBEN=j"})},
      .expected = Rewritten({"EMP: /B", "KOP: /Z", "KOP: /A"}, "Hallo", {}, {"DISKUSSION-IN: /A"}),
      .options = {"-f", "-d"},
      .boards = {"/A", "/B"},
  }));
  cases.push_back(Case({
      .name = "FollowupWithCheckdiscAndNoKnownBoard",
      .buffer = Message({"/Z", "/A"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "BRETT=/B", "VERSCHIEBEN=j"})},
      .expected = Rewritten({"EMP: /B", "KOP: /Z", "KOP: /A"}, "Hallo", {}, {}),
      .options = {"-f", "-d"},
      .boards = {"/B"},
  }));

  // A message with its own DISKUSSION-IN line gets none added.
  cases.push_back(Case({
      .name = "OwnDiskussionInStays",
      .buffer = Message({"/A"}, "Hallo", {"DISKUSSION-IN: /Alt"}),
      .patterns = {Pattern({"BET=hallo", "BRETT=/B", "VERSCHIEBEN=j"})},
      .expected = Rewritten({"EMP: /B", "KOP: /A"}, "Hallo", {"DISKUSSION-IN: /Alt"}, {}),
  }));

  // A personal message moved into a board gets no automatic line.
  cases.push_back(Case({
      .name = "PersonalMessageGetsNoDiskussionIn",
      .buffer = Message({"ich@host"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "BRETT=/B", "VERSCHIEBEN=j"})},
      .expected = Rewritten({"EMP: /B", "KOP: ich@host"}, "Hallo", {}, {}),
  }));

  // N-DISKUSSION-IN replaces the automatic lines.
  cases.push_back(Case({
      .name = "NDiskussionInReplacesTheAutomaticLines",
      .buffer = Message({"/A"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "BRETT=/B", "VERSCHIEBEN=j", "N-DISKUSSION-IN=/Diskussion"})},
      .expected = Rewritten({"EMP: /B", "KOP: /A"}, "Hallo", {}, {"DISKUSSION-IN: /Diskussion"}),
  }));

  // Two N-ANTWORT-AN: the first value, message 89.
  cases.push_back(Case({
      .name = "TwoNAntwortAnKeepTheFirst",
      .buffer = Message({"/A"}, "Hallo"),
      .patterns = {Pattern({"BET=hallo", "N-ANTWORT-AN=erst@host"}),
                   Pattern({"BET=hallo", "N-ANTWORT-AN=zweit@host"})},
      .expected = Rewritten({"EMP: /A"}, "Hallo", {}, {"ANTWORT-AN: erst@host"}),
      .out_contains = {"Warnung: [89] Mehr als ein neues Antwort-An für die Nachricht"},
  }));

  // A message with its own ANTWORT-AN keeps it; no second line.
  cases.push_back(Case({
      .name = "OwnAntwortAnStays",
      .buffer = Message({"/A"}, "Hallo", {"ANTWORT-AN: alt@host"}),
      .patterns = {Pattern({"BET=hallo", "N-ANTWORT-AN=neu@host"})},
      .expected = Rewritten({"EMP: /A"}, "Hallo", {"ANTWORT-AN: alt@host"}, {}),
  }));

  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(HeaderEdits, kCases);
