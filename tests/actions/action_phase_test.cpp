// The action phase over whole buffers: which patterns act in which order,
// STOP, ABBRUCH and abort, the dropped and the kept message, once-lists,
// and that nothing of one message reaches the next.
#include "actions/action_phase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/process.h"
#include "match/search_text.h"
#include "pattern/pattern_file.h"
#include "support/rewrite_fixture.h"
#include "util/cp437.h"

namespace {

// Runs ProcessMessages over a buffer with patterns built in code. The records are owned by
// patterns_; the context only borrows them, as a chain through their next pointers that starts at
// patterns.list.
class ActionPhaseTest : public RewriteFixture {
 protected:
  // The context has to give up the chain before patterns_ is cleared, or the first record would
  // have two owners that both delete it.
  void TearDown() override {
    (void)context_->patterns.list.release();  // the test owns the records
    patterns_.clear();
    RewriteFixture::TearDown();
  }

  // A pattern whose condition is "the subject contains `subject`" (lower
  // case), appended to the pattern list.
  PatternRecord& NewPattern(const std::string& subject, uint16_t flags = 0, uint16_t flags2 = 0) {
    // Records are numbered from 1 in the order of creation, which is also their order in the
    // chain.
    patterns_.push_back(std::make_unique<PatternRecord>(static_cast<int16_t>(patterns_.size() + 1)));
    PatternRecord& pattern = *patterns_.back();
    auto leaf = std::make_unique<ConditionLeaf>();
    leaf->key = kKeyBet;
    leaf->pattern = CompileSearchText(*context_, subject);
    pattern.condition.leaves.Add(leaf.release());
    // The condition asks for the header alone. A test that needs the body must get it by other
    // means, as the one with the body variable does.
    pattern.condition.needs = kNeedsHeader;
    pattern.flags = flags;
    pattern.flags2 = flags2;
    // The first record becomes the head of the chain and each later one is hooked to its
    // predecessor, so the patterns are tried in the order in which a test creates them.
    if (patterns_.size() == 1) {
      context_->patterns.list.reset(&pattern);
    } else {
      PatternRecord& previous = *patterns_[patterns_.size() - 2];
      previous.next = &pattern;
    }
    return pattern;
  }

  // Marks the pattern as the last of its file (the next one starts a file).
  void EndFile(PatternRecord& pattern) { pattern.flags |= kFlagLastInFile; }

  // Closes the last file only now, when all patterns have been added; a test with several files
  // marks the earlier ends itself. The check for an empty list is needed because back() on an
  // empty vector is undefined.
  std::string Run(const std::string& buffer) {
    OpenBuffer(buffer);
    if (!patterns_.empty()) EndFile(*patterns_.back());
    context_->settings.quiet = true;
    ProcessMessages(*context_);
    return Output();
  }

  // Held through pointers, so that the references returned by NewPattern stay valid when the
  // vector grows.
  std::vector<std::unique_ptr<PatternRecord>> patterns_;
};

// Sender, date and route are the same in every message, so tests vary only subject, id and body.
// The extra lines go between MID and LEN.
std::string Board(const std::string& subject, const std::string& mid, const std::string& body,
                  const std::vector<std::string>& extra = {}) {
  std::vector<std::string> header = {"EMP: /A", "ABS: hans@host (Hans)", "BET: " + subject,
                                     "EDA: 19970325140500W+1", "ROT: host", "MID: " + mid};
  header.insert(header.end(), extra.begin(), extra.end());
  header.push_back("LEN: *");
  return ZcMessage(header, body);
}

// Builds the expected output for a message from Board after an action. The recipients replace
// "EMP: /A", `extra` goes before LEN as in Board, and `after` goes behind LEN, where the
// DISKUSSION-IN line is expected.
std::string Rewritten(const std::vector<std::string>& recipients, const std::string& subject,
                      const std::string& mid, const std::string& body,
                      const std::vector<std::string>& after = {},
                      const std::vector<std::string>& extra = {}) {
  std::vector<std::string> header = recipients;
  // These lines must stay equal to those in Board, or every comparison of a rewritten message
  // fails.
  for (const std::string& line : std::vector<std::string>{"ABS: hans@host (Hans)", "BET: " + subject,
                                                          "EDA: 19970325140500W+1", "ROT: host",
                                                          "MID: " + mid}) {
    header.push_back(line);
  }
  header.insert(header.end(), extra.begin(), extra.end());
  header.push_back("LEN: *");
  header.insert(header.end(), after.begin(), after.end());
  return ZcMessage(header, body);
}

// The text "nie" occurs in neither subject, so both messages must come out byte for byte.
TEST_F(ActionPhaseTest, NoMatchLeavesTheCopy) {
  NewPattern("nie").boards.Add("/X");
  std::string buffer = Board("eins", "1@h", "a\r\n") + Board("zwei", "2@h", "b\r\n");
  EXPECT_EQ(Run(buffer), buffer);
  EXPECT_EQ(context_->messages_acted_on, 0u);
}

// The second move adds /C but leaves /B, which the first move set; only /A from the header gives
// way and reappears as KOP. Two patterns acted, yet the message counts once.
TEST_F(ActionPhaseTest, LaterMoveWorksOnTheRecipientsTheFirstLeft) {
  NewPattern("x", kFlagVerschieben).boards.Add("/B");
  NewPattern("x", kFlagVerschieben).boards.Add("/C");
  std::string out = Run(Board("x", "1@h", "a") + Board("y", "2@h", "b"));
  EXPECT_EQ(out, Rewritten({"EMP: /B", "EMP: /C", "KOP: /A"}, "x", "1@h", "a", {"DISKUSSION-IN: /A"}) +
                     Board("y", "2@h", "b"));
  EXPECT_EQ(patterns_[0]->acted_count, 1u);
  EXPECT_EQ(patterns_[1]->acted_count, 1u);
  EXPECT_EQ(context_->messages_acted_on, 1u);
}

TEST_F(ActionPhaseTest, StopSkipsTheRestOfItsFileOnly) {
  NewPattern("x", kFlagStop).boards.Add("/S");
  NewPattern("x").boards.Add("/X");
  // Ends the first file at the third pattern. STOP in the first pattern therefore skips /X and /Y,
  // while /Z, in the second file, is still added.
  EndFile(NewPattern("x"));
  patterns_.back()->boards.Add("/Y");
  NewPattern("x").boards.Add("/Z");
  std::string out = Run(Board("x", "1@h", "a"));
  EXPECT_EQ(out, Rewritten({"EMP: /A", "EMP: /S", "EMP: /Z"}, "x", "1@h", "a", {"DISKUSSION-IN: /A"}));
}

// The first pattern still does its own work, so /S is added; the second is not reached and its
// count stays 0.
TEST_F(ActionPhaseTest, AbbruchAndAbortEndThePatternLoop) {
  NewPattern("x", 0, kFlag2Abbruch).boards.Add("/S");
  NewPattern("x").boards.Add("/X");
  std::string out = Run(Board("x", "1@h", "a"));
  EXPECT_EQ(out, Rewritten({"EMP: /A", "EMP: /S"}, "x", "1@h", "a", {"DISKUSSION-IN: /A"}));
  EXPECT_EQ(patterns_[1]->acted_count, 0u);
}

// The same outcome as with the flag, but from the setting, with no flag on either pattern.
TEST_F(ActionPhaseTest, AbortSettingStopsAtTheFirstMatch) {
  NewPattern("x").boards.Add("/S");
  NewPattern("x").boards.Add("/X");
  context_->settings.abort = true;
  std::string out = Run(Board("x", "1@h", "a"));
  EXPECT_EQ(out, Rewritten({"EMP: /A", "EMP: /S"}, "x", "1@h", "a", {"DISKUSSION-IN: /A"}));
}

TEST_F(ActionPhaseTest, DeletedMessageIsDroppedAndItsEditsDoNotReachTheNext) {
  PatternRecord& edit = NewPattern("weg");
  // Keys and values are two lists that belong together by index, so each edit needs one Add on
  // both.
  edit.header_edit_keys.Add(kKeyOrg);
  edit.header_edit_values.Add("Firma");
  NewPattern("weg", kFlagLoeschen, kFlag2DeleteMessage);
  NewPattern("bleibt").boards.Add("/B");
  std::string second = Board("bleibt", "2@h", "b\r\n");
  std::string out = Run(Board("weg", "1@h", "a\r\n") + second);
  // The expected header has no line with "Firma": the edit collected for the dropped message must
  // be gone when the next one is written.
  EXPECT_EQ(out, Rewritten({"EMP: /A", "EMP: /B"}, "bleibt", "2@h", "b\r\n", {"DISKUSSION-IN: /A"}));
  EXPECT_EQ(patterns_[1]->deleted_bytes,
            static_cast<uint32_t>(Board("weg", "1@h", "a\r\n").size()));
}

TEST_F(ActionPhaseTest, KeptDeletedMessageRestoresItsRecipientsAndSaysSo) {
  NewPattern("x", kFlagLoeschen, kFlag2DeleteMessage);
  NewPattern("x", 0, kFlag2Erhalten);
  std::string out = Run(Board("x", "1@h", "Text\r\n"));
  // The expected text is converted because this source is UTF-8 while the output is in code page
  // 437. The notice and an empty line come before the body.
  EXPECT_EQ(out, Rewritten({"EMP: /A"}, "x", "1@h",
                           Utf8ToCp437("##  Nachricht wäre gelöscht worden\r\n\r\nText\r\n"),
                           {"DISKUSSION-IN: /A"}));
}

// The LOWPRIO target /C falls to the later delete, and keeping the message brings back only /A as
// EMP; /C is merely named as KOP.
TEST_F(ActionPhaseTest, KeptMessageGetsOnlyItsHeaderRecipientsBack) {
  NewPattern("x", kFlagVerschieben, kFlag2Lowprio).boards.Add("/C");
  NewPattern("x", kFlagLoeschen, kFlag2DeleteMessage);
  NewPattern("x", 0, kFlag2Erhalten);
  std::string out = Run(Board("x", "1@h", "T"));
  EXPECT_EQ(out, Rewritten({"EMP: /A", "KOP: /C"}, "x", "1@h",
                           Utf8ToCp437("##  Nachricht wäre gelöscht worden\r\n\r\nT"),
                           {"DISKUSSION-IN: /A"}));
}

// Both messages come from hans@host. The first one enters the sender in the list, so the second is
// copied unchanged. The file gets the bare address without the name in brackets.
TEST_F(ActionPhaseTest, OnceListActsOncePerSenderAndIsWrittenBack) {
  PatternRecord& once = NewPattern("x");
  once.boards.Add("/B");
  once.once_file = PathOf("einmal.lst");
  std::string out = Run(Board("x", "1@h", "a") + Board("x", "2@h", "b"));
  EXPECT_EQ(out, Rewritten({"EMP: /A", "EMP: /B"}, "x", "1@h", "a", {"DISKUSSION-IN: /A"}) +
                     Board("x", "2@h", "b"));
  EXPECT_EQ(ReadFile("einmal.lst"), "hans@host\r\n");
}

TEST_F(ActionPhaseTest, OnceListWithTildeActsOnlyForListedSenders) {
  PatternRecord& once = NewPattern("x", 0, kFlag2OnceTilde);
  once.boards.Add("/B");
  once.once_file = PathOf("liste");
  // Written in capitals to show that senders are looked up regardless of case.
  once.once_list.Add("HANS@HOST");
  // The subject matches here too, so only the sender decides. The list must still have one entry
  // afterwards: with the tilde, new senders are not added.
  std::string other = ZcMessage({"EMP: /A", "ABS: fritz@host", "BET: x", "EDA: 1", "ROT: r", "MID: 3",
                                 "LEN: *"},
                                "c");
  std::string out = Run(Board("x", "1@h", "a") + other);
  EXPECT_EQ(out, Rewritten({"EMP: /A", "EMP: /B"}, "x", "1@h", "a", {"DISKUSSION-IN: /A"}) + other);
  EXPECT_EQ(once.once_list.GetSize(), 1);
}

// The board is added to both messages, but the text and its empty line go only before the body of
// the first.
TEST_F(ActionPhaseTest, BinaryMessageGetsNoReasonBlock) {
  PatternRecord& pattern = NewPattern("x");
  pattern.boards.Add("/B");
  pattern.texts.Add("Hinweis");
  std::string plain = Board("x", "1@h", "a");
  std::string binary = Board("x", "2@h", "b", {"TYP: BIN"});
  std::string out = Run(plain + binary);
  EXPECT_EQ(out, Rewritten({"EMP: /A", "EMP: /B"}, "x", "1@h", "Hinweis\r\n\r\na", {"DISKUSSION-IN: /A"}) +
                     Rewritten({"EMP: /A", "EMP: /B"}, "x", "2@h", "b", {"DISKUSSION-IN: /A"}, {"TYP: BIN"}));
}

TEST_F(ActionPhaseTest, BodyVariableIsFilledWithoutABodyCondition) {
  PatternRecord& pattern = NewPattern("x");
  // $0 refers to variables[0], which receives the first line of the body: "Erste" makes the board
  // /v/Erste.
  pattern.boards.Add("/v/$0");
  pattern.variables = std::make_unique<PatternVariable[]>(kPatternVariableCount);
  pattern.variables[0].key = kKeyBodyI;
  pattern.flags2 |= kFlag2HasVariables;
  std::string out = Run(Board("x", "1@h", "Erste\r\nzweite\r\n"));
  EXPECT_EQ(out, Rewritten({"EMP: /A", "EMP: /v/Erste"}, "x", "1@h", "Erste\r\nzweite\r\n",
                           {"DISKUSSION-IN: /A"}));
}

TEST_F(ActionPhaseTest, OnceListThatCannotBeWrittenIsAWarning) {
  PatternRecord& once = NewPattern("x");
  once.boards.Add("/B");
  // The test creates no directory "fehlt", so writing the list back is expected to fail. The
  // message itself must still be rewritten in full.
  once.once_file = PathOf("fehlt/liste.lst");
  testing::internal::CaptureStdout();
  std::string out = Run(Board("x", "1@h", "a"));
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("[3]"), std::string::npos) << console;
  EXPECT_NE(console.find("fehlt/liste.lst"), std::string::npos);
  EXPECT_EQ(out, Rewritten({"EMP: /A", "EMP: /B"}, "x", "1@h", "a", {"DISKUSSION-IN: /A"}));
}

// No message is read, yet the list is written at the end of the run with the entry it already had.
TEST_F(ActionPhaseTest, EmptyBufferRunsOnlyTheEndOfRun) {
  PatternRecord& once = NewPattern("x");
  once.once_file = PathOf("leer.lst");
  once.once_list.Add("alt@host");
  EXPECT_EQ(Run(""), "");
  EXPECT_EQ(ReadFile("leer.lst"), "alt@host\r\n");
}

}  // namespace
