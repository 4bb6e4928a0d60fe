// The rewrite of an acted-on message: recipient lines from the recipient
// list, pending header values, LEN from the new body, the marked sender, the
// cut subject and the attribute line.
#include "message/rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rewrite_fixture.h"

namespace {

// Runs both passes over one buffer: Load writes and opens the message and runs the first pass,
// then the test edits the settings, pending values or changes in context_, and Rewrite writes the
// message again from them. Edits that belong to one message come after Load, because they refer to
// the message the first pass has just read. The checks compare whole output text where line order
// matters and search for single lines otherwise.
class RewriteTest : public RewriteFixture {
 protected:
  // Loads one message and runs its first pass.
  void Load(const std::vector<std::string>& headers, const std::string& body) {
    // The fatal assertion leaves only this helper, not the test that called it, and it needs a
    // function returning void.
    OpenBuffer(ZcMessage(headers, body));
    ASSERT_TRUE(FirstPass());
  }

  // Moves the message from its boards to `board`, as VERSCHIEBEN leaves the
  // recipient list.
  void MoveTo(const std::string& board) {
    // The old entries stay in the list and only get a flag. The rewrite still needs their
    // addresses, as it writes them out as KOP lines and names the old board in DISKUSSION-IN.
    for (int i = 0; i < Recipients().GetSize(); ++i) Recipients().GetAt(i)->flags |= RF_REMOVED;
    Recipients().Append(board, RF_TARGET);
    context_->changes.recipients_changed = true;
  }
};

// The expected text is what the first pass left in the output, so the rewrite is held to byte
// identity and not to a message spelled out by hand.
TEST_F(RewriteTest, UnchangedRecipientsGiveTheSameMessage) {
  std::string body = "Zeile 1\r\nZeile 2\r\n";
  Load(BoardHeader(), body);
  std::string first = Output();
  Rewrite();
  EXPECT_EQ(Output(), first);
}

// The target board was appended last but its EMP line comes first, and the removed /A follows as
// KOP. The old board is also named in a DISKUSSION-IN line behind the lines the message already
// had.
TEST_F(RewriteTest, MovedMessageListsNewBoardThenOldOnesAsCopies) {
  Load(BoardHeader(), "Text\r\n");
  MoveTo("/B");
  Rewrite();
  EXPECT_EQ(Output(), ZcMessage({"EMP: /B", "KOP: /A", "ABS: hans@host (Hans Muster)", "BET: Betreff",
                                 "EDA: 19970325140500W+1", "ROT: host", "MID: 12345@host", "LEN: *",
                                 "DISKUSSION-IN: /A"},
                                "Text\r\n"));
}

TEST_F(RewriteTest, NokopDropsTheCopies) {
  // Set before Load, so both passes run under the same setting. It takes away the KOP line only:
  // DISKUSSION-IN still names /A.
  context_->settings.nokop = true;
  Load(BoardHeader(), "Text\r\n");
  MoveTo("/B");
  Rewrite();
  EXPECT_EQ(Output(), ZcMessage({"EMP: /B", "ABS: hans@host (Hans Muster)", "BET: Betreff",
                                 "EDA: 19970325140500W+1", "ROT: host", "MID: 12345@host", "LEN: *",
                                 "DISKUSSION-IN: /A"},
                                "Text\r\n"));
}

TEST_F(RewriteTest, LineWithoutColonKeepsItsPlaceAndTheFollowingKeys) {
  std::vector<std::string> header = BoardHeader();
  // BoardHeader starts with EMP, ABS and BET, so index 2 puts the colonless line right behind ABS
  // and index 3 puts ORG right behind that. If the second reading lost count at the line without a
  // key, the pending ORG value would land on a neighbouring line.
  header.insert(header.begin() + 2, "KEIN DOPPELPUNKT");
  header.insert(header.begin() + 3, "ORG: Firma");
  Load(header, "x");
  context_->pending_values.Set(kKeyOrg, "Neu");
  Rewrite();
  std::string out = Output();
  EXPECT_NE(out.find("ABS: hans@host (Hans Muster)\r\nKEIN DOPPELPUNKT\r\nORG: Neu\r\n"),
            std::string::npos)
      << out;
}

TEST_F(RewriteTest, InsertAndReplacementBodySetLen) {
  Load(BoardHeader(), "alter Text\r\n");
  std::string replacement(300, 'r');
  WriteFile("reimport.txt", replacement);
  context_->changes.replacement_body = ReplacementBody{PathOf("reimport.txt"), 300};
  // The insert is 38 characters plus CR LF, so 40 bytes. With the 300 bytes of the replacement
  // file LEN must be 340, and the length of the old body must not enter into it.
  context_->changes.insert = std::string(38, 'i') + "\r\n";
  Rewrite();
  std::string out = Output();
  EXPECT_NE(out.find("LEN: 340\r\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 340), std::string(38, 'i') + "\r\n" + replacement);
  // The old body is not copied here, yet the input must still be moved past it, or reading would
  // go on in the middle of this message.
  EXPECT_EQ(context_->input.Tell(), static_cast<int64_t>(ReadFile("buffer.zer").size()))
      << "the input stands at the end of the message";
}

TEST_F(RewriteTest, InsertGoesInFrontOfTheOriginalBody) {
  Load(BoardHeader(), "Original\r\n");
  context_->changes.insert = "Vorweg\r\n\r\n";
  Rewrite();
  EXPECT_EQ(Output(), ZcMessage({"EMP: /A", "ABS: hans@host (Hans Muster)", "BET: Betreff",
                                 "EDA: 19970325140500W+1", "ROT: host", "MID: 12345@host", "LEN: *"},
                                "Vorweg\r\n\r\nOriginal\r\n"));
}

// The list takes 200 recipients. Number 201 is not lost but turns into a KOP line behind the last
// EMP line, and with nokop it vanishes altogether.
TEST_F(RewriteTest, RecipientsBeyondTheListLimitBecomeCopies) {
  std::vector<std::string> header;
  for (int i = 1; i <= 201; ++i) header.push_back("EMP: /B" + std::to_string(i));
  for (const std::string& line : BoardHeader()) {
    // The header's own EMP line is left out, so that the 201 generated ones are the only
    // recipients and the limit falls exactly between /B200 and /B201.
    if (line.rfind("EMP:", 0) != 0) header.push_back(line);
  }
  Load(header, "x");
  ASSERT_EQ(Recipients().GetSize(), 200);
  Rewrite();
  std::string out = Output();
  EXPECT_NE(out.find("EMP: /B200\r\nKOP: /B201\r\nABS:"), std::string::npos);

  context_->settings.nokop = true;
  // Both files go back to the start, so the same message runs through both passes again and
  // overwrites the earlier result, this time under nokop.
  ASSERT_TRUE(context_->input.Seek(0));
  ASSERT_TRUE(context_->output.Seek(0));
  ASSERT_TRUE(FirstPass());
  Rewrite();
  out = Output();
  EXPECT_EQ(out.find("B201"), std::string::npos);
}

TEST_F(RewriteTest, SameAddressTwiceGivesTwoLines) {
  std::vector<std::string> header = BoardHeader();
  header.insert(header.begin() + 1, "EMP: /A");
  Load(header, "x");
  ASSERT_EQ(Recipients().GetSize(), 2);
  Rewrite();
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // output begins with these lines.
  EXPECT_EQ(Output().rfind("EMP: /A\r\nEMP: /A\r\nABS:", 0), 0u);
}

TEST_F(RewriteTest, SubjectIsWrittenFromTheCutField) {
  std::vector<std::string> header = BoardHeader();
  // Index 2 is the BET line. Of the 100 characters 79 are kept, and a run of 80 anywhere in the
  // output would mean that the uncut line was copied.
  header[2] = "BET: " + std::string(100, 's');
  Load(header, "x");
  Rewrite();
  std::string out = Output();
  EXPECT_NE(out.find("BET: " + std::string(79, 's') + "\r\n"), std::string::npos);
  EXPECT_EQ(out.find(std::string(80, 's')), std::string::npos);
}

// Covers each fate of a pending value. ORG replaces the first line, whatever its case, and drops
// the second; the empty STICHWORT removes both old lines while the addition puts in its own; POST
// and TELEFON have no line yet and are added at the end of the header.
TEST_F(RewriteTest, PendingValuesReplaceRemoveAndAdd) {
  std::vector<std::string> header = BoardHeader();
  header.push_back("Org: Alt");
  header.push_back("STICHWORT: a");
  header.push_back("STICHWORT: b");
  header.push_back("ORG: Zweite");
  Load(header, "x");
  PendingHeaderValues& pending = context_->pending_values;
  pending.Set(kKeyOrg, "Firma");
  pending.Set(kKeyStichwort, "");
  pending.Set(kKeyPost, "Adresse");
  pending.Set(kKeyTelefon, "123");
  context_->changes.additions.Add(kKeyStichwort, "neu");
  Rewrite();
  EXPECT_EQ(Output(),
            ZcMessage({"EMP: /A", "ABS: hans@host (Hans Muster)", "BET: Betreff", "EDA: 19970325140500W+1",
                       "ROT: host", "MID: 12345@host", "LEN: *", "ORG: Firma", "STICHWORT: neu",
                       "POST: Adresse", "TELEFON: 123"},
                      "x"));
  EXPECT_FALSE(pending.Pending(kKeyOrg));
  EXPECT_FALSE(pending.Pending(kKeyPost)) << "no pending value reaches the next message";
}

TEST_F(RewriteTest, EmptyPendingKopSuppressesTheCopies) {
  Load(BoardHeader(), "x");
  MoveTo("/B");
  // Without this empty value the move would give a "KOP: /A" line.
  context_->pending_values.Set(kKeyKop, "");
  Rewrite();
  EXPECT_EQ(Output().find("KOP:"), std::string::npos);
}

TEST_F(RewriteTest, AttributeHaltenOnDeleteMarkedMessage) {
  std::vector<std::string> header = BoardHeader();
  header.push_back("X-QP_F: 2");
  Load(header, "x");
  context_->changes.attribute_bits = 0x01;
  // Capturing has to start before the rewrite, since the message is printed while the attribute
  // line is being worked out.
  testing::internal::CaptureStdout();
  Rewrite();
  std::string console = testing::internal::GetCapturedStdout();
  std::string out = Output();
  EXPECT_NE(out.find("LEN: 1\r\nX-QP_F: 1\r\n\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("X-QP_F: 2"), std::string::npos);
  EXPECT_NE(console.find("ATTRIBUT"), std::string::npos) << "message 87";
}

TEST_F(RewriteTest, KeepFlagClearsTheDeleteAttribute) {
  std::vector<std::string> header = BoardHeader();
  header.push_back("X-QP_F: 6");
  Load(header, "x");
  // The old value 6 is 4 + 2. Adding 8 gives 14, and keep takes the delete bit 2 away again, which
  // leaves 12.
  context_->changes.attribute_bits = 0x08;
  context_->changes.keep = true;
  Rewrite();
  EXPECT_NE(Output().find("X-QP_F: 12\r\n"), std::string::npos);
}

TEST_F(RewriteTest, MarkedSenderReplacesAbs) {
  Load(BoardHeader(), "x");
  context_->changes.marking = "*";
  Rewrite();
  // The marked line has no blank behind "ABS:", and the name is padded with blanks so that the
  // mark stands at its end.
  EXPECT_NE(Output().find("ABS:hans@host (Hans Muster             *)\r\n"), std::string::npos)
      << Output();
}

TEST_F(RewriteTest, FewerLinesOnTheSecondReadingStopTheRun) {
  Load(BoardHeader(), "x");
  // Pretends that the first pass counted one line more than the buffer holds. The rewrite relies
  // on both readings seeing the same lines, so it ends the run with exit code 1 when they differ.
  ++context_->current.header_line_count;
  EXPECT_EXIT(Rewrite(), ::testing::ExitedWithCode(1), "");
}

TEST_F(RewriteTest, NewReplyToOnlyWhenTheMessageHasNone) {
  Load(BoardHeader(), "x");
  context_->changes.new_reply_to = "antwort@host";
  Rewrite();
  EXPECT_NE(Output().find("LEN: 1\r\nANTWORT-AN: antwort@host\r\n\r\n"), std::string::npos);

  std::vector<std::string> header = BoardHeader();
  header.push_back("ANTWORT-AN: alt@host");
  // Load opens both files anew for the second message, so the first pair is closed beforehand.
  context_->input.Close();
  context_->output.Close();
  Load(header, "x");
  context_->changes.new_reply_to = "antwort@host";
  Rewrite();
  EXPECT_EQ(Output().find("antwort@host"), std::string::npos);
}

}  // namespace
