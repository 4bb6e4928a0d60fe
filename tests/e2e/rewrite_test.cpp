// The rewrite of acted-on messages byte for byte: where each header line
// goes, what the header pass cleans up on the way (reply prefixes, control
// characters), how LEN follows the new body, the attribute line, the marked
// sender, and messages that the header pass passes on untouched.
#include <string>
#include <vector>

#include "e2e/case_builders.h"
#include "e2e/harness.h"

namespace {

struct Run {
  std::string name;
  std::string buffer;
  std::string pattern;
  std::string expected;
  std::vector<std::string> options = {};
  std::vector<std::string> out_contains = {};
  std::function<void(const E2eResult&)> check = nullptr;
  std::vector<E2eFile> files = {};
  std::vector<std::string> qpstub = {};
  bool well_formed = true;  // the result passes the buffer checker
};

E2eCase Case(const Run& r) {
  E2eCase c;
  c.name = r.name;
  c.args = QuietBufferRun(r.options, {"{dir}/m.mus"});
  c.env = {{"QPDIR", "{dir}/qp"}};
  if (r.qpstub.empty()) {
    c.files = {{"qp/QPMAIN.CFG", ""}};
  } else {
    c.qpstub_create = r.qpstub;
  }
  c.files.push_back({"buf.zer", r.buffer});
  c.files.push_back({"m.mus", Cp437(r.pattern)});
  for (const E2eFile& file : r.files) c.files.push_back(file);
  c.exit_status = 0;
  c.out_contains = r.out_contains;
  c.expect_files = {{"buf.zer", r.expected}};
  auto extra = r.check;
  bool well_formed = r.well_formed;
  c.check = [extra, well_formed](const E2eResult& result) {
    if (!CheckBufferLeft(result, well_formed)) return;
    if (extra) extra(result);
  };
  return c;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

const std::string kHeaderTail = "EDA: " + kDate + "\r\nROT: host\r\n";

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;

  // delre: a chain of reply prefixes in mixed case goes, in the copy of an
  // unmatched message as in a rewrite; without delre the subject stays.
  {
    std::string subject = "Re: RE^2: rE:  Hallo";
    std::string buffer = Message({"/A"}, subject, "1@host", "T") + Message({"/A"}, subject, "2@host", "U");
    std::string pattern = Pattern({"MID=2@host", "BRETT=/B"});
    cases.push_back(Case({
        .name = "DelreCleansCopyAndRewrite",
        .buffer = buffer,
        .pattern = pattern,
        .expected = Message({"/A"}, "Hallo", "1@host", "T") +
                    "EMP: /A\r\nEMP: /B\r\nABS: hans@host (Hans)\r\nBET: Hallo\r\n" + kHeaderTail +
                        "MID: 2@host\r\nLEN: 1\r\nDISKUSSION-IN: /A\r\n\r\nU",
        .options = {"-b"},
    }));
    cases.push_back(Case({
        .name = "WithoutDelreTheSubjectStays",
        .buffer = buffer,
        .pattern = pattern,
        .expected = Message({"/A"}, subject, "1@host", "T") +
                    "EMP: /A\r\nEMP: /B\r\nABS: hans@host (Hans)\r\nBET: " + subject + "\r\n" + kHeaderTail +
                        "MID: 2@host\r\nLEN: 1\r\nDISKUSSION-IN: /A\r\n\r\nU",
    }));
  }

  // X-QP_F: a TAB right after the colon reads as 0, a blank and 5 as 5;
  // the new line carries the old value or'ed with the pattern's bits.
  cases.push_back(Case({
      .name = "AttributeValueAfterTabOrBlank",
      .buffer = Message({"/A"}, "x", "1@host", "T", {"X-QP_F:\t5"}) +
                Message({"/A"}, "x", "2@host", "T", {"X-QP_F: 5", "ORG: o"}),
      .pattern = Pattern({"BET=x", "ATTRIBUT=gelesen"}),
      .expected = "EMP: /A\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail +
                  "MID: 1@host\r\nLEN: 1\r\nX-QP_F: 4\r\n\r\nT" +
                  "EMP: /A\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail +
                  "MID: 2@host\r\nORG: o\r\nLEN: 1\r\nX-QP_F: 5\r\n\r\nT",
  }));

  // A byte 0x07 in a header line is gone from the model and from both
  // passes; message 107 comes once for the message.
  cases.push_back(Case({
      .name = "ControlCharacterLeavesBothPasses",
      .buffer = Message({"/A"}, "x", "1@host", "T", {"ORG: Fir\x07ma", "X-Z: a\x01" "b"}) +
                Message({"/A"}, "y", "2@host", "U", {"ORG: Fir\x07ma"}),
      .pattern = Pattern({"BET=x", "ORG=firma$", "BRETT=/B"}),
      .expected = "EMP: /A\r\nEMP: /B\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail +
                  "MID: 1@host\r\nORG: Firma\r\nX-Z: ab\r\nLEN: 1\r\nDISKUSSION-IN: /A\r\n\r\nT" +
                  Message({"/A"}, "y", "2@host", "U", {"ORG: Firma"}),
      .check =
          [](const E2eResult& result) {
            EXPECT_EQ(Count(result.out, "[107] Steuerzeichen in Headerzeile(n) entfernt"), 2u) << result.out;
            EXPECT_EQ(Count(result.out, " - ID <1@host>\nWarnung: [107]"), 1u) << result.out;
          },
  }));

  // A message without ROT: message 7, copied unchanged, not matched; the
  // next one is processed.
  cases.push_back(Case({
      .name = "HeaderWithoutRotIsPassedOn",
      .buffer = "EMP: /A\r\nABS: a@b\r\nBET: x\r\nEDA: " + kDate + "\r\nMID: 1@host\r\nLEN: 2\r\n\r\nT\n" +
                Message({"/A"}, "x", "2@host", "U"),
      .pattern = Pattern({"BET=x", "BRETT=/B"}),
      .expected = "EMP: /A\r\nABS: a@b\r\nBET: x\r\nEDA: " + kDate + "\r\nMID: 1@host\r\nLEN: 2\r\n\r\nT\n" +
                  "EMP: /A\r\nEMP: /B\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail +
                  "MID: 2@host\r\nLEN: 1\r\nDISKUSSION-IN: /A\r\n\r\nU",
      .out_contains = {" - ID <1@host>\nWarnung: [7] Fehlerhafter Header, Nachricht übersprungen\n"},
      .well_formed = false,
  }));

  // Keys in any case are the same key; the same address twice gives two
  // entries, two EMP lines and two DISKUSSION-IN lines.
  cases.push_back(Case({
      .name = "SameAddressTwiceAndKeysInAnyCase",
      .buffer = "emp: /A\r\nEmp: /A\r\nABS: hans@host (Hans)\r\nbet: x\r\n" + kHeaderTail +
                "MID: 1@host\r\nlen: 1\r\n\r\nT",
      .pattern = Pattern({"BET=x", "BRETT=/C"}),
      .expected = "EMP: /A\r\nEMP: /A\r\nEMP: /C\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail +
                  "MID: 1@host\r\nLEN: 1\r\nDISKUSSION-IN: /A\r\nDISKUSSION-IN: /A\r\n\r\nT",
  }));

  // What follows the message's own lines, in order: DISKUSSION-IN, the new
  // ANTWORT-AN, the additions, X-QP_F, then the pending values of keys the
  // message lacks in key-number order (PRIO 14 before ORG 17). An old KOP
  // line stays where it was.
  cases.push_back(Case({
      .name = "OrderOfTheAddedLines",
      .buffer = Message({"/A"}, "x", "1@host", "Alt\r\n", {"KOP: /K", "X-QP_F: 8"}),
      .pattern = Pattern({"BET=x", "VERSCHIEBEN=j", "BRETT=/B", "N-HEADER=Org: F", "N-HEADER=Prio: 1",
                          "N-HEADER=Stichwort: s", "N-ANTWORT-AN=x@y", "ATTRIBUT=gelesen"}),
      .expected = "EMP: /B\r\nKOP: /A\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail +
                  "MID: 1@host\r\nKOP: /K\r\nLEN: 5\r\nDISKUSSION-IN: /A\r\nANTWORT-AN: x@y\r\n"
                  "STICHWORT: s\r\nX-QP_F: 12\r\nPRIO: 1\r\nORG: F\r\n\r\nAlt\r\n",
  }));

  // A header edit of X-QP_F beside ATTRIBUT: a value of its own stands and
  // the bits go, whether it takes the message's line or is added behind; a
  // removal drops the message's value but keeps the bits.
  struct FlagsEdit {
    const char* name;
    const char* own_line;
    const char* edit;
    std::string in_place;  // where the message's own line was
    std::string behind;    // after LEN
  };
  for (const FlagsEdit& f : std::vector<FlagsEdit>{
           {"FlagsValueTakesTheLine", "X-QP_F: 8", "X-QP_F: 4", "X-QP_F: 4\r\n", ""},
           {"FlagsValueAddedWithoutALine", "ORG: o", "X-QP_F: 1", "ORG: o\r\n", "X-QP_F: 1\r\n"},
           {"FlagsRemovalKeepsTheBits", "X-QP_F: 8", "~X-QP_F", "", "X-QP_F: 4\r\n"},
       }) {
    cases.push_back(Case({
        .name = f.name,
        .buffer = Message({"/A"}, "x", "1@host", "T", {f.own_line}),
        .pattern = Pattern({"BET=x", "ATTRIBUT=gelesen", std::string("N-HEADER=") + f.edit}),
        .expected = "EMP: /A\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail + "MID: 1@host\r\n" +
                    f.in_place + "LEN: 1\r\n" + f.behind + "\r\nT",
    }));
  }

  // The marked sender: without "(" the whole address stands in the field;
  // a long name fills the room before the mark and goes on behind it, up
  // to 40 characters in all.
  cases.push_back(Case({
      .name = "MarkedSenderLayouts",
      .buffer = Message({"/A"}, "x", "1@host", "T", {}, "hans@host") +
                Message({"/A"}, "x", "2@host", "T", {}, "a@b (Ein sehr langer Name der Person hier)"),
      .pattern = Pattern({"BET=x", "MARKIEREN=XY"}),
      .expected = "EMP: /A\r\nABS:hans@host (hans@host              XY)\r\nBET: x\r\n" + kHeaderTail +
                  "MID: 1@host\r\nLEN: 1\r\n\r\nT" +
                  "EMP: /A\r\nABS:a@b (Ein sehr langer Name deXYr Person hier)\r\nBET: x\r\n" + kHeaderTail +
                  "MID: 2@host\r\nLEN: 1\r\n\r\nT",
  }));

  // REIMPORT of 300 bytes behind a TEXT block of 40: LEN 340.
  {
    std::string file = std::string(298, 'R') + "\r\n";
    std::string text(36, 't');
    cases.push_back(Case({
        .name = "ReimportBehindATextBlock",
        .buffer = Message({"/A"}, "x", "1@host", "Alt\r\n") + Message({"/A"}, "z", "2@host", "T"),
        .pattern = Pattern({"BET=x", "REIMPORT={dir}/r.txt", "TEXT=" + text}),
        .expected = "EMP: /A\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail +
                    "MID: 1@host\r\nLEN: 340\r\n\r\n" + text + "\r\n\r\n" + file +
                    Message({"/A"}, "z", "2@host", "T"),
        .files = {{"r.txt", file}},
    }));
  }

  // Header lines of 8191 and 8192 characters (CR not counted) are copied
  // whole, by the first pass and by the rewrite.
  {
    std::string line8191 = "X-A: " + std::string(8191 - 5, 'a');
    std::string line8192 = "X-B: " + std::string(8192 - 5, 'b');
    cases.push_back(Case({
        .name = "LongHeaderLinesStayWhole",
        .buffer = Message({"/A"}, "x", "1@host", "T", {line8191, line8192}) +
                  Message({"/A"}, "y", "2@host", "U", {line8192, line8191}),
        .pattern = Pattern({"BET=x", "BRETT=/B"}),
        .expected = "EMP: /A\r\nEMP: /B\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail +
                    "MID: 1@host\r\n" + line8191 + "\r\n" + line8192 +
                    "\r\nLEN: 1\r\nDISKUSSION-IN: /A\r\n\r\nT" +
                    Message({"/A"}, "y", "2@host", "U", {line8192, line8191}),
    }));
  }

  // A kept message that every pattern deleted: the TEXT block first, then
  // the prefix (here set with -h) and the note.
  {
    std::string body = Cp437("Grund\r\n\r\n>>  Nachricht wäre gelöscht worden\r\n\r\nT\r\n");
    cases.push_back(Case({
        .name = "KeptDeletedMessageWithTextAndPrefix",
        .buffer = Message({"/A"}, "x", "1@host", "T\r\n"),
        .pattern = Pattern({"BET=x", "LOESCHEN=", "TEXT=Grund"}) + Pattern({"BET=x", "ERHALTEN=j"}),
        .expected = "EMP: /A\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail + "MID: 1@host\r\nLEN: " +
                    std::to_string(body.size()) + "\r\nDISKUSSION-IN: /A\r\n\r\n" + body,
        .options = {"-h>>"},
    }));
  }

  // A variable on EMP with checkdisc takes the first recipient that names
  // one of QP's boards (case ignored); one on body-i searches the lower-case
  // line and keeps the line's own case; "\$1" stays "$1".
  cases.push_back(Case({
      .name = "VariablesFromRecipientAndBody",
      .buffer = Message({"/Unbekannt", "/KNOWN"}, "x", "1@host", "Alt\r\nZeile Zwei\r\n"),
      .pattern = Pattern({"BET=x", "VAR1=emp", "VAR2=body-i:1:zeile (.*)", "N-HEADER=Org: $1 $2 \\$1"}),
      .expected = "EMP: /Unbekannt\r\nEMP: /KNOWN\r\nABS: hans@host (Hans)\r\nBET: x\r\n" + kHeaderTail +
                  "MID: 1@host\r\nLEN: 17\r\nORG: /KNOWN Zwei $1\r\n\r\nAlt\r\nZeile Zwei\r\n",
      .options = {"-d"},
      .qpstub = {"--board", "/Known", "--board", "/B"},
  }));

  // A header edit of LEN cannot cut the message off its body: LEN is
  // always the length of the body written.
  cases.push_back(Case({
      .name = "HeaderEditsLeaveLenAlone",
      .buffer = Message({"/A"}, "x", "1@host", "Alt\r\n") + Message({"/A"}, "y", "2@host", "Neu\r\n"),
      .pattern = Pattern({"BET=x", "N-HEADER=Len: 99"}) + Pattern({"BET=y", "N-HEADER=~Len"}),
      .expected = Message({"/A"}, "x", "1@host", "Alt\r\n") + Message({"/A"}, "y", "2@host", "Neu\r\n"),
  }));

  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(Rewrite, kCases);
