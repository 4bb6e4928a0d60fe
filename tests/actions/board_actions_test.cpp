// Board actions on one message: the recipient rules of moves, deletes and
// LOWPRIO, the extra messages of PHYS, BEZIEHEN and ARCHIV, and the marking.
#include "actions/board_actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pattern/pattern_file.h"
#include "support/rewrite_fixture.h"

namespace {

// Calls the board actions directly on one loaded message, without the pattern loop. A pattern here
// is just an argument and is not linked into the context; what one call does to the recipients
// stays for the next, so the order of calls matters.
class BoardActionsTest : public RewriteFixture {
 protected:
  PatternRecord& NewPattern(std::vector<std::string> boards, uint16_t flags = 0, uint16_t flags2 = 0) {
    patterns_.push_back(std::make_unique<PatternRecord>(static_cast<int16_t>(patterns_.size() + 1)));
    PatternRecord& pattern = *patterns_.back();
    for (const std::string& board : boards) pattern.boards.Add(board);
    pattern.flags = flags;
    pattern.flags2 = flags2;
    return pattern;
  }

  // The first pass fills the recipients; the output is then set back to where the message began,
  // so that the actions write from there. A failed ASSERT leaves only this helper, not the test
  // that called it.
  void Load(const std::vector<std::string>& headers, const std::string& body) {
    OpenBuffer(ZcMessage(headers, body));
    ASSERT_TRUE(FirstPass());
    ASSERT_TRUE(context_->output.Seek(context_->current.output_start));
  }

  // The recipients as "address:flags" texts.
  std::vector<std::string> State() {
    // The flags appear as the decimal value of all bits together, so a comparison also fails on a
    // bit that should not be set. Removed recipients are listed too, because they stay in the list
    // with a flag.
    std::vector<std::string> state;
    for (int i = 0; i < Recipients().GetSize(); ++i) {
      RecipientEntry& entry = *Recipients().GetAt(i);
      state.push_back(entry.address + ":" + std::to_string(entry.flags));
    }
    return state;
  }

  // Held through pointers, so that a pattern reference stays valid when a test creates further
  // ones.
  std::vector<std::unique_ptr<PatternRecord>> patterns_;
};

constexpr int kHeader = RF_FROM_HEADER;

// Both header recipients are flagged and keep their places; the new board is appended behind them.
TEST_F(BoardActionsTest, MoveRemovesEveryUnprotectedRecipient) {
  std::vector<std::string> header = BoardHeader();
  header.insert(header.begin() + 1, "EMP: /B");
  Load(header, "x");
  EXPECT_TRUE(MoveMessage(*context_, context_->current, NewPattern({"/C"}, kFlagVerschieben)));
  EXPECT_EQ(State(), (std::vector<std::string>{"/A:" + std::to_string(kHeader | RF_REMOVED),
                                               "/B:" + std::to_string(kHeader | RF_REMOVED),
                                               "/C:" + std::to_string(RF_TARGET)}));
  EXPECT_TRUE(context_->changes.deleted_by_normal_action);
}

TEST_F(BoardActionsTest, NormalTargetSurvivesALaterDeleteButALowprioOneDoesNot) {
  Load(BoardHeader(), "x");
  MoveMessage(*context_, context_->current, NewPattern({"/C"}, kFlagVerschieben));
  RemoveRecipients(*context_, context_->current, NewPattern({}, kFlagLoeschen, kFlag2DeleteMessage), false);
  EXPECT_EQ(State()[1], "/C:" + std::to_string(RF_TARGET));

  // Reads the same message again to start with fresh recipients; otherwise /C would still be there
  // as a normal target from the first half.
  ASSERT_TRUE(context_->input.Seek(0));
  ASSERT_TRUE(FirstPass());
  MoveMessage(*context_, context_->current, NewPattern({"/C"}, kFlagVerschieben, kFlag2Lowprio));
  // A LOWPRIO move does not count as a normal action, so its target is not protected and the
  // delete below removes it.
  EXPECT_FALSE(context_->changes.deleted_by_normal_action);
  RemoveRecipients(*context_, context_->current, NewPattern({}, kFlagLoeschen, kFlag2DeleteMessage), false);
  EXPECT_EQ(State()[1], "/C:" + std::to_string(RF_LOWPRIO | RF_REMOVED));
}

// After a normal delete, a LOWPRIO board cannot revive the message. /A is already in the list, so
// nothing is added and the result is false; /N is new and gives true, but is entered as removed.
TEST_F(BoardActionsTest, LowprioBoardAfterANormalDeleteStaysRemoved) {
  Load(BoardHeader(), "x");
  RemoveRecipients(*context_, context_->current, NewPattern({}, kFlagLoeschen, kFlag2DeleteMessage), false);
  EXPECT_FALSE(AddBoards(*context_, context_->current, NewPattern({"/A"}, 0, kFlag2Lowprio)));
  EXPECT_TRUE(AddBoards(*context_, context_->current, NewPattern({"/N"}, 0, kFlag2Lowprio)));
  EXPECT_EQ(State(), (std::vector<std::string>{"/A:" + std::to_string(kHeader | RF_REMOVED),
                                               "/N:" + std::to_string(RF_LOWPRIO | RF_REMOVED)}));
  // A normal board does revive the entry: "/a" finds "/A", clears its removed flag and makes it a
  // target instead of adding a second entry.
  AddBoards(*context_, context_->current, NewPattern({"/a"}));
  EXPECT_EQ(State()[0], "/A:" + std::to_string(kHeader | RF_TARGET)) << "found ignoring case";
}

// The pattern has no variables, so "$3" expands to nothing and /Junk takes its place, with a
// message on the console. /A keeps its plain header flag, since adding boards removes nobody.
TEST_F(BoardActionsTest, AddBoardsMakesACrosspostAndExpandsToJunkWhenEmpty) {
  Load(BoardHeader(), "x");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(AddBoards(*context_, context_->current, NewPattern({"/C", "$3"})));
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(State(), (std::vector<std::string>{"/A:" + std::to_string(kHeader),
                                               "/C:" + std::to_string(RF_TARGET),
                                               "/Junk:" + std::to_string(RF_TARGET)}));
  EXPECT_NE(console.find("/Junk"), std::string::npos) << "message 77";
}

TEST_F(BoardActionsTest, DeleteTextsCompareUpperCaseAndTildeInverts) {
  std::vector<std::string> header = BoardHeader();
  header.insert(header.begin() + 1, "EMP: /b/x");
  header.insert(header.begin() + 2, "EMP: /ab");
  Load(header, "x");
  PatternRecord& keep_a = NewPattern({}, kFlagLoeschen);
  // The tilde deletes what does not fit: /A and /ab fit "^/a" regardless of case and stay, so /b/x
  // alone goes and is the one entry in deleted_boards.
  keep_a.delete_texts.Add("~^/a");
  RemoveRecipients(*context_, context_->current, keep_a, false);
  EXPECT_EQ(State(), (std::vector<std::string>{"/A:" + std::to_string(kHeader),
                                               "/b/x:" + std::to_string(kHeader | RF_REMOVED | RF_DELETED),
                                               "/ab:" + std::to_string(kHeader)}));
  EXPECT_EQ(context_->action_results.deleted_boards.GetSize(), 1);

  PatternRecord& drop_a = NewPattern({}, kFlagLoeschen);
  // Without the tilde the same text hits the two that were left. A recipient deleted by a text
  // carries RF_DELETED besides RF_REMOVED, unlike one removed by a move.
  drop_a.delete_texts.Add("^/a");
  RemoveRecipients(*context_, context_->current, drop_a, false);
  EXPECT_EQ(State()[0], "/A:" + std::to_string(kHeader | RF_REMOVED | RF_DELETED));
  EXPECT_EQ(State()[2], "/ab:" + std::to_string(kHeader | RF_REMOVED | RF_DELETED));
}

// The value is full of characters with a special meaning in search texts. If its dot stood for any
// character, /abc could be hit as well; only the recipient spelled exactly like the value may go.
TEST_F(BoardActionsTest, VariableValuesInDeleteTextsAreFoundAsTheyStand) {
  std::vector<std::string> header = BoardHeader();
  header.insert(header.begin() + 1, "EMP: /abc");
  header.insert(header.begin() + 2, "EMP: /a.c(~x|");
  Load(header, "x");
  PatternRecord& pattern = NewPattern({}, kFlagLoeschen);
  pattern.variables = std::make_unique<PatternVariable[]>(kPatternVariableCount);
  pattern.variables[1].value = "/a.c(~x|";
  pattern.delete_texts.Add("^$1");
  RemoveRecipients(*context_, context_->current, pattern, false);
  EXPECT_EQ(State(), (std::vector<std::string>{"/A:" + std::to_string(kHeader),
                                               "/abc:" + std::to_string(kHeader),
                                               "/a.c(~x|:" + std::to_string(kHeader | RF_REMOVED | RF_DELETED)}));
  pattern.variables[1].value = "~/A";
  // The earlier text is taken out first, so that the new value is tried with "$1" alone.
  pattern.delete_texts.RemoveAll();
  pattern.delete_texts.Add("$1");
  RemoveRecipients(*context_, context_->current, pattern, false);
  EXPECT_EQ(State()[0], "/A:" + std::to_string(kHeader)) << "a value cannot invert the test";
}

// The first call writes the message unchanged and replaces /A by /C. The second finds the copy
// already made and only adds /D, so the output holds the message once.
TEST_F(BoardActionsTest, PhysicalCopyComesFirstAndOnlyOnce) {
  std::string message = ZcMessage(BoardHeader(), "Text\r\n");
  Load(BoardHeader(), "Text\r\n");
  CopyPhysically(*context_, context_->current, NewPattern({"/C"}, kFlagPhys));
  CopyPhysically(*context_, context_->current, NewPattern({"/D"}, kFlagPhys));
  EXPECT_EQ(Output(), message);
  EXPECT_EQ(State(), (std::vector<std::string>{"/A:" + std::to_string(kHeader | RF_REMOVED),
                                               "/C:" + std::to_string(RF_TARGET),
                                               "/D:" + std::to_string(RF_TARGET)}));
}

TEST_F(BoardActionsTest, ReferenceGoesOncePerBoardUnlessGrund) {
  Load(BoardHeader(), "x");
  WriteReferences(*context_, context_->current, NewPattern({"/R"}, kFlagBeziehen));
  std::string once = Output();
  // rfind with position 0 tests whether the output starts with this text. LEN is 2 because the
  // body is just CR LF.
  EXPECT_EQ(once.rfind("EMP: /R\r\nBET: >Betreff\r\nLEN: 2\r\nBEZ: 12345@host\r\nABS:", 0), 0u) << once;
  EXPECT_EQ(once.substr(once.size() - 6), "\r\n\r\n\r\n") << "empty line, then the body CR LF";
  WriteReferences(*context_, context_->current, NewPattern({"/R"}, kFlagBeziehen));
  // The second call for the same board must write nothing; with kFlagGrund added, the third writes
  // again. The recipients of the original stay as they were throughout.
  EXPECT_EQ(Output(), once);
  WriteReferences(*context_, context_->current, NewPattern({"/R"}, kFlagBeziehen | kFlagGrund));
  EXPECT_GT(Output().size(), once.size());
  EXPECT_EQ(State(), std::vector<std::string>{"/A:" + std::to_string(kHeader)});
}

// The copy needs an id other than the original's, so the last character moves to the front: 12345
// becomes 51234. The sender becomes the recipient and the old board is named as KOP. The second
// call adds nothing to the output.
TEST_F(BoardActionsTest, ArchiveCopyGoesToTheSenderWithARotatedId) {
  std::vector<std::string> header = BoardHeader("12345");
  Load(header, "Body");
  ArchiveMessage(*context_, context_->current, NewPattern({}, kFlagArchiv));
  ArchiveMessage(*context_, context_->current, NewPattern({}, kFlagArchiv));
  EXPECT_EQ(Output(), ZcMessage({"EMP: hans@host (Hans Muster)", "MID: 51234", "KOP: /A",
                                 "ABS: hans@host (Hans Muster)", "BET: Betreff",
                                 "EDA: 19970325140500W+1", "ROT: host", "LEN: *", "X-QP-ARC:"},
                                "Body"));
}

// The recipient is a person and not a board, and here the id AB1 is kept. With nokop set, the copy
// has no KOP line for ich@host.
TEST_F(BoardActionsTest, ArchiveOfPersonalMessageKeepsItsId) {
  Load({"EMP: ich@host", "ABS: du@host", "BET: b", "EDA: 1", "ROT: r", "MID: AB1", "LEN: *"}, "B");
  context_->settings.nokop = true;
  ArchiveMessage(*context_, context_->current, NewPattern({}, kFlagArchiv));
  EXPECT_EQ(Output(), ZcMessage({"EMP: du@host", "ABS: du@host", "BET: b", "EDA: 1", "ROT: r",
                                 "MID: AB1", "LEN: *", "X-QP-ARC:"},
                                "B"));
}

// 30 characters are cut to 25, and the cut is reported on the console.
TEST_F(BoardActionsTest, MarkingIsCutToTheWidth) {
  Load(BoardHeader(), "x");
  PatternRecord& pattern = NewPattern({});
  pattern.mark = std::string(30, 'm');
  testing::internal::CaptureStdout();
  AddMarking(*context_, pattern);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(context_->changes.marking, std::string(25, 'm'));
  EXPECT_NE(console.find("gek"), std::string::npos) << "message 64";
}

// One row of the layout test: the sender as it stands in the header, the marking, and the sender
// expected after marking.
struct MarkCase {
  const char* abs;
  const char* marking;
  const char* expected;
};

// The text in the brackets is filled with blanks so that the marking ends at column 25: "Hans", 20
// blanks and "*". A sender without a name uses the address in its place, and leading blanks of a
// name are dropped. In a name that is too long, the marking is inserted after 23 characters and
// the rest follows, so nothing of the name is lost.
TEST_F(BoardActionsTest, MarkedSenderLayout) {
  const MarkCase cases[] = {
      {"a@b (Hans)", "*", "a@b (Hans                    *)"},
      {"a@b", "XY", "a@b (a@b                    XY)"},
      {"a@b (  Name (x) y)", "", "a@b (Name (x) y               )"},
      {"a@b (Ein sehr langer Name der Person)", "**",
       "a@b (Ein sehr langer Name de**r Person)"},
  };
  for (const MarkCase& c : cases) {
    context_->changes.marking = c.marking;
    EXPECT_EQ(MarkedSender(c.marking, context_->host.mark_width, c.abs), c.expected) << c.abs << " / " << c.marking;
  }
}

}  // namespace
