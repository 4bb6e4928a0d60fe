// Runs with init (-i): boards that patterns and reports write to but that
// QP does not have get an init mail, in the new buffer ahead of the
// messages or, in check mode, appended to SWKINIT.ZER in AUTOEXEC. The
// clock is fixed (libfaketime), so the init mails are known byte for byte.
#include <string>
#include <vector>

#include "e2e/case_builders.h"
#include "e2e/harness.h"

namespace {

// Tuesday, 25 March 1997, 14:05:00 UTC.
constexpr int64_t kNow = 859298700;

std::vector<std::pair<std::string, std::string>> FixedClock() {
  std::vector<std::pair<std::string, std::string>> env = {{"QPDIR", "{dir}/qp"}};
  for (const auto& variable : FrozenClock("1997-03-25 14:05:00")) env.push_back(variable);
  return env;
}

int Draw(int n) {
  return NthDraw(kNow, n);
}

// The init mail for `board`, the run's draw-th generated message. Before
// the first message of a run (and in check mode) no ROT line has named
// the origin system yet, so the default domain is used.
std::string Init(const std::string& board, int draw, const std::string& domain = "sortwerk.invalid") {
  return "EMP: " + board + "\r\nBET: Initmail\r\nLEN: 35\r\nX-QP_F: 2\r\nABS: Sortwerk@" + domain +
         "\r\nROT: \r\nEDA: 19970325120500S+2\r\nMID: 19970325120500" + std::to_string(Draw(draw)) +
         "@swk." + domain + "\r\nMAILER: Sortwerk V1.41\r\n\r\nBrett angelegt von Sortwerk V1.41\r\n";
}

struct Run {
  std::string name;
  std::vector<std::string> boards;    // BRETTER.DB1
  std::vector<std::string> patterns;  // one pattern file
  std::vector<std::string> options;
  std::optional<std::string> buffer = std::nullopt;  // none: check mode, no -u
  std::vector<E2eFile> files = {};
  std::vector<E2eFile> expect = {};
  std::vector<std::string> absent = {};
  std::optional<std::string> out = std::nullopt;
  std::vector<std::string> out_lacks = {};
  std::function<void(const E2eResult&)> check = nullptr;
  int exit_status = 0;
};

E2eCase Case(const Run& r) {
  E2eCase c;
  c.name = r.name;
  c.args = r.options;
  if (r.buffer) c.args.push_back("-u{dir}/buf.zer");
  c.args.push_back("{dir}/m1.mus");
  c.env = FixedClock();
  c.qpstub_create = BoardStub(r.boards);
  std::string patterns;
  for (const std::string& p : r.patterns) patterns += p;
  c.files = {{"m1.mus", patterns}};
  if (r.buffer) c.files.push_back({"buf.zer", *r.buffer});
  for (const E2eFile& f : r.files) c.files.push_back(f);
  c.expect_files = r.expect;
  c.expect_absent = r.absent;
  c.out = r.out;
  c.out_lacks = r.out_lacks;
  c.exit_status = r.exit_status;
  bool has_buffer = r.buffer.has_value();
  auto extra = r.check;
  c.check = [has_buffer, extra](const E2eResult& result) {
    if (has_buffer && !CheckBufferLeft(result)) return;
    if (extra) extra(result);
  };
  return c;
}

const std::string kMessage = Message({"/A"}, "Hallo", "1@host", "Text\r\n");

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;

  // QP has the board under another case and without the leading slash:
  // no init mail for it; the new board gets one ahead of the messages.
  cases.push_back(Case({
      .name = "KnownBoardUnderAnotherCaseIsNotCreated",
      .boards = {"ALT/X", "/A"},
      .patterns = {Pattern({"BET=nie", "BRETT=/alt/x"}), Pattern({"BET=nie", "BRETT=/Neu"})},
      .options = {"-q", "-i"},
      .buffer = kMessage,
      .expect = {{"buf.zer", Init("/Neu", 1) + kMessage}},
  }));

  // Two patterns naming one new board (in two spellings): one init mail.
  cases.push_back(Case({
      .name = "TwoPatternsNameOneNewBoard",
      .boards = {"/A"},
      .patterns = {Pattern({"BET=nie", "BRETT=/Neu"}), Pattern({"BET=nie", "BRETT=NEU", "BRETT=/Zwei"})},
      .options = {"-q", "-i"},
      .buffer = kMessage,
      .expect = {{"buf.zer", Init("/Neu", 1) + Init("/Zwei", 2) + kMessage}},
  }));

  // A board with a variable is not created at the start; when the rewrite
  // leaves the message with two recipients, the new target gets its init
  // mail right in front of the message (which, its recipients changed,
  // names its old board in DISKUSSION-IN).
  cases.push_back(Case({
      .name = "RewriteWithTwoRecipientsCreatesTheTarget",
      .boards = {"/A"},
      .patterns = {Pattern({"BET=hallo", "VAR1=abs:1:^([a-z]+)@", "BRETT=/X/$1"})},
      .options = {"-q", "-i"},
      .buffer = kMessage,
      .expect = {{"buf.zer", Init("/X/hans", 1, "host") + "EMP: /A\r\nEMP: /X/hans\r\nABS: hans@host (Hans)\r\nBET: Hallo\r\nEDA: " +
                                 kDate + "\r\nROT: host\r\nMID: 1@host\r\nLEN: 6\r\nDISKUSSION-IN: /A\r\n\r\nText\r\n"}},
  }));

  // Moved to one new board: the only remaining recipient gets no init mail.
  cases.push_back(Case({
      .name = "RewriteWithOneRecipientCreatesNothing",
      .boards = {"/A"},
      .patterns = {Pattern({"BET=hallo", "VAR1=abs:1:^([a-z]+)@", "BRETT=/X/$1", "VERSCHIEBEN=j"})},
      .options = {"-q", "-i"},
      .buffer = kMessage,
      .check = [](const E2eResult& result) {
        EXPECT_EQ(result.ReadFile("buf.zer").value_or("").find("Initmail"), std::string::npos);
      },
  }));

  // The log board is created ahead of everything; an empty report board
  // text creates nothing.
  cases.push_back(Case({
      .name = "LogBoardIsCreated",
      .boards = {"/A"},
      .patterns = {Pattern({"BET=nie", "BRETT=/A"})},
      .options = {"-q", "-i", "-l/Log"},
      .buffer = kMessage,
      .check = [](const E2eResult& result) {
        std::string buffer = result.ReadFile("buf.zer").value_or("");
        EXPECT_EQ(buffer.substr(0, Init("/Log", 1).size()), Init("/Log", 1));
        EXPECT_EQ(buffer.find("Initmail", Init("/Log", 1).size()), std::string::npos);
      },
  }));

  // The report board too; a log without a board of its own (the default
  // board) creates nothing for the log.
  cases.push_back(Case({
      .name = "ReportBoardIsCreatedDefaultLogBoardIsNot",
      .boards = {"/A"},
      .patterns = {Pattern({"BET=nie", "BRETT=/A"})},
      .options = {"-q", "-i", "-l", "-v/Bericht"},
      .buffer = kMessage,
      .check = [](const E2eResult& result) {
        std::string buffer = result.ReadFile("buf.zer").value_or("");
        EXPECT_EQ(buffer.substr(0, Init("/Bericht", 1).size()), Init("/Bericht", 1));
        EXPECT_EQ(buffer.find("Initmail", Init("/Bericht", 1).size()), std::string::npos);
      },
  }));

  // Check mode: the init mails go to SWKINIT.ZER and each is announced.
  cases.push_back(Case({
      .name = "CheckModeAnnouncesEachBoard",
      .boards = {"/A"},
      .patterns = {Pattern({"BET=nie", "BRETT=/Neu", "BRETT=/A"}), Pattern({"BET=nie", "BRETT=/Zwei"})},
      .options = {"-c", "-i"},
      .expect = {{"qp/AUTOEXEC/SWKINIT.ZER", Init("/Neu", 1) + Init("/Zwei", 2)}},
      .out = "Datei '{dir}/m1.mus' ist in Ordnung\nBrett </Neu> angelegt.\nBrett </Zwei> angelegt.\n\n",
  }));

  // A check run reads no buffer: one named with -u, even in a directory
  // that is not there, changes nothing of that.
  cases.push_back(Case({
      .name = "CheckModeWithABufferInAMissingDirectory",
      .boards = {"/A"},
      .patterns = {Pattern({"BET=nie", "BRETT=/Neu"})},
      .options = {"-c", "-i", "-u{dir}/fehlt/buf.zer"},
      .expect = {{"qp/AUTOEXEC/SWKINIT.ZER", Init("/Neu", 1)}},
      .out = "Datei '{dir}/m1.mus' ist in Ordnung\nBrett </Neu> angelegt.\n\n",
  }));

  // With quiet nothing reaches the screen; an existing SWKINIT.ZER is
  // extended.
  cases.push_back(Case({
      .name = "CheckModeQuietAppendsToSwkinit",
      .boards = {"/A"},
      .patterns = {Pattern({"BET=nie", "BRETT=/Neu"})},
      .options = {"-c", "-i", "-q"},
      .files = {{"qp/AUTOEXEC/SWKINIT.ZER", "vorher\r\n"}},
      .expect = {{"qp/AUTOEXEC/SWKINIT.ZER", "vorher\r\n" + Init("/Neu", 1)}},
      .out_lacks = {"angelegt"},
  }));

  // A SWKINIT.ZER that cannot be opened (here a directory of that name)
  // stops the run with message 3 when it is needed.
  cases.push_back(Case({
      .name = "CheckModeWithoutAWritableSwkinitStops",
      .boards = {"/A"},
      .patterns = {Pattern({"BET=nie", "BRETT=/Neu"})},
      .options = {"-c", "-i"},
      .files = {{"qp/AUTOEXEC/SWKINIT.ZER/darin", ""}},
      .out = "Datei '{dir}/m1.mus' ist in Ordnung\n"
             "[3] Datei '{dir}/qp/AUTOEXEC/SWKINIT.ZER' kann nicht geöffnet werden\n",
      .exit_status = 1,
  }));

  // Without init nothing is created in check mode.
  cases.push_back(Case({
      .name = "CheckModeWithoutInitCreatesNothing",
      .boards = {"/A"},
      .patterns = {Pattern({"BET=nie", "BRETT=/Neu"})},
      .options = {"-c", "-q"},
      .absent = {"qp/AUTOEXEC/SWKINIT.ZER"},
  }));

  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(BoardInit, kCases);
