// Automatic replies as a first vacation pattern gives them: the once-list
// records only senders who really got a reply.
#include <string>
#include <vector>

#include "e2e/case_builders.h"
#include "e2e/harness.h"

namespace {

struct Reply {
  std::string name;
  std::string buffer;
  std::vector<std::string> pattern;
  std::vector<E2eFile> files = {};  // below the run directory
  std::optional<std::string> stdin_text = std::nullopt;
  std::vector<E2eFile> expect = {};
  std::vector<std::string> absent = {};
  std::vector<std::string> out_contains = {};
};

E2eCase Case(const Reply& r) {
  E2eCase c;
  c.name = r.name;
  c.args = QuietBufferRun({}, {"{dir}/m1.mus"});
  c.env = {{"QPDIR", "{dir}/qp"}};
  c.qpstub_create = std::vector<std::string>{};
  c.files = {{"qp/QPMAIN.CFG", ""}, {"buf.zer", r.buffer}, {"m1.mus", Cp437(Pattern(r.pattern))}};
  for (const E2eFile& f : r.files) c.files.push_back(f);
  c.stdin_text = r.stdin_text;
  c.expect_files = r.expect;
  c.expect_absent = r.absent;
  c.out_contains = r.out_contains;
  c.check = [](const E2eResult& result) { CheckBufferLeft(result); };
  return c;
}

const std::string kFritz = "fritz@box (Fritz)";
const std::string kVacationText = "Bin im Urlaub.\r\n";

std::string Job(const std::string& to) {
  return "Empfaenger: " + to + "\r\nBetreff:    urlaub.txt\r\n\r\nBin im Urlaub.\r\n";
}

// Two messages from hans, one from fritz, all to the user.
const std::string kThree = Message({"ich@point"}, "Hallo", "1@host", "a\r\n") +
                           Message({"ich@point"}, "Hallo", "2@host", "b\r\n", {}, kFritz) +
                           Message({"ich@point"}, "Hallo", "3@host", "c\r\n");

const std::vector<std::string> kVacation = {"BET=hallo", "SENDEN=urlaub.txt", "EINMAL=urlaub.lst"};

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;

  // The working reply: one job per sender, hans's second message gets
  // none, and the list holds each sender once.
  cases.push_back(Case({
      .name = "OnceListOneReplyPerSender",
      .buffer = kThree,
      .pattern = kVacation,
      .files = {{"qp/urlaub.txt", kVacationText}},
      .expect = {{"qp/AUTOEXEC/00000000.MSG", Job("hans@host")},
                 {"qp/AUTOEXEC/00000001.MSG", Job("fritz@box")},
                 {"qp/urlaub.lst", "hans@host\r\nfritz@box\r\n"}},
      .absent = {"qp/AUTOEXEC/00000002.MSG"},
  }));

  // The text file is missing: nobody got a reply, so nobody is listed and
  // the next, working run answers everyone.
  cases.push_back(Case({
      .name = "OnceListMissingSendFileRecordsNobody",
      .buffer = kThree,
      .pattern = kVacation,
      .files = {{"qp/urlaub.lst", "alt@host\r\n"}},
      .expect = {{"qp/urlaub.lst", "alt@host\r\n"}},
      .absent = {"qp/AUTOEXEC/00000000.MSG"},
      .out_contains = {"[30] SENDEN-Datei 'URLAUB.TXT' kann nicht geöffnet werden"},
  }));

  // The job cannot be written (a directory stands where it would go).
  cases.push_back(Case({
      .name = "OnceListFailedSendRecordsNobody",
      .buffer = Message({"ich@point"}, "Hallo", "1@host", "a\r\n"),
      .pattern = kVacation,
      .files = {{"qp/urlaub.txt", kVacationText}, {"qp/AUTOEXEC/00000000.MSG/x", ""}},
      .expect = {{"qp/urlaub.lst", ""}},
      .out_contains = {"[3] Datei '"},
  }));

  // With two files of which one is missing, the other reply went out: the
  // sender is listed.
  cases.push_back(Case({
      .name = "OnceListOneOfTwoJobsIsAReply",
      .buffer = Message({"ich@point"}, "Hallo", "1@host", "a\r\n"),
      .pattern = {"BET=hallo", "SENDEN=fehlt.txt", "SENDEN=urlaub.txt", "EINMAL=urlaub.lst"},
      .files = {{"qp/urlaub.txt", kVacationText}},
      .expect = {{"qp/AUTOEXEC/00000000.MSG", Job("hans@host")},
                 {"qp/urlaub.lst", "hans@host\r\n"}},
  }));

  // DEBUG: skipped for hans's first message, executed for fritz, skipped
  // again for hans: only fritz got a reply and is listed.
  cases.push_back(Case({
      .name = "OnceListDebugSkipRecordsOnlyExecuted",
      .buffer = kThree,
      .pattern = {"BET=hallo", "SENDEN=urlaub.txt", "EINMAL=urlaub.lst", "DEBUG=j"},
      .files = {{"qp/urlaub.txt", kVacationText}},
      .stdin_text = "üaü",
      .expect = {{"qp/AUTOEXEC/00000000.MSG", Job("fritz@box")}, {"qp/urlaub.lst", "fritz@box\r\n"}},
      .absent = {"qp/AUTOEXEC/00000001.MSG"},
  }));

  // DEBUG "never" at the first message: the pattern never acts, the list
  // stays empty.
  cases.push_back(Case({
      .name = "OnceListDebugNeverRecordsNobody",
      .buffer = kThree,
      .pattern = {"BET=hallo", "SENDEN=urlaub.txt", "EINMAL=urlaub.lst", "DEBUG=j"},
      .files = {{"qp/urlaub.txt", kVacationText}},
      .stdin_text = "n",
      .expect = {{"qp/urlaub.lst", ""}},
      .absent = {"qp/AUTOEXEC/00000000.MSG"},
  }));

  // Without SENDEN the pattern acts when it is executed: the board action
  // counts, and the second message from hans is left alone.
  cases.push_back(Case({
      .name = "OnceListWithoutSendRecordsTheActingPattern",
      .buffer = kThree,
      .pattern = {"BET=hallo", "BRETT=/B", "EINMAL=urlaub.lst"},
      .expect = {{"qp/urlaub.lst", "hans@host\r\nfritz@box\r\n"}},
  }));
  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(Replies, kCases);
