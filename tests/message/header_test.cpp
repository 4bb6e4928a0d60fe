// The header pass: line reading, the per-key actions, the recipient list
// and the copy to the output.
#include "message/header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "run/key_table.h"
#include "message/message_fixture.h"

namespace {

// Drives the header reader over byte strings and checks four results: the message model, the list
// of key numbers, the bytes copied to the output and the values handed to a sink. Read writes the
// bytes to a file, resets the current message and runs one pass, which leaves the input at the
// first byte after the blank line. Tests holding several messages in one input therefore call
// ResetCurrentMessage and ReadHeader again by hand, while those needing a fresh context per case
// call TearDown and SetUp inside their loop. State in the context, such as origin_system, outlives
// a message reset; state in the current message does not.
class HeaderPass : public MessageFixture {
 protected:
  // Runs the header pass over `bytes`; returns its result.
  RequiredHeaders Read(const std::string& bytes, HeaderValueSink feed = nullptr) {
    Open(bytes);
    // The reset comes before the pass because the model accumulates: recipients, counters and the
    // once-per-message warnings would otherwise carry over from the message before.
    ResetCurrentMessage(context(), message());
    return ReadHeader(context(), message(), feed);
  }

  // Copies the key numbers into a vector so that one comparison checks order, repeats and count
  // together. A line whose key is not in the table stands in the list as -1.
  std::vector<int> HeaderKeys() {
    std::vector<int> keys;
    IntArray& index = message().m_header;
    for (int i = 0; i < index.GetSize(); ++i) keys.push_back(index.GetAt(i));
    return keys;
  }
};

TEST_F(HeaderPass, CompleteHeaderFillsTheModelAndIsCopiedUnchanged) {
  std::string header =
      "EMP: /TEST/Brett\r\nABS: User@Example.org (A User)\r\nBET: Ein Betreff\r\n"
      "EDA: 20261220120000W+0\r\nROT: Sys1!sys2\r\nMID: AbC@test\r\nBEZ: first@x\r\n"
      "BEZ: Second@X\r\nKOP: /KOPIE\r\nKOP: a@b\r\nFILE: Bild.GIF\r\nX-QP-NTP: 30\r\n"
      "KOM: 12\r\nANTWORT-AN: Reply@X\r\nX-QP-FTO: Fto\r\nU-CONTENT-DISPOSITION: Inline\r\n"
      "DISKUSSION-IN: /D\r\nX-Private: frei\r\nLEN: 3000000000\r\n\r\n";
  // The four bytes after the header are not part of what is copied. LEN promises three thousand
  // million bytes, yet the pass succeeds: it does not compare LEN with what follows.
  RequiredHeaders required = Read(header + "body");
  EXPECT_TRUE(required.All());
  EXPECT_EQ(Output(), header);

  CurrentMessage& m = message();
  EXPECT_EQ(m.mid, "AbC@test");
  EXPECT_EQ(context().current_message_id, "AbC@test");
  EXPECT_EQ(m.abs, "User@Example.org (A User)");
  EXPECT_EQ(m.bet, "Ein Betreff");
  EXPECT_EQ(m.eda, "20261220120000W+0");
  // Larger than 2147483647, so a length held in 32 signed bits anywhere on the way would show
  // here.
  EXPECT_EQ(m.len, 3000000000LL);
  // Of two BEZ lines the later one wins, and its case is kept, unlike FILE and
  // U-CONTENT-DISPOSITION below, which are stored in lower case.
  EXPECT_EQ(m.last_reference, "Second@X");
  EXPECT_TRUE(m.has_reference);
  EXPECT_EQ(m.file, "bild.gif");
  EXPECT_TRUE(m.has_file);
  EXPECT_EQ(m.net_type, 30);
  EXPECT_EQ(m.kom, 12);
  EXPECT_TRUE(m.has_antwort_an);
  EXPECT_EQ(m.antwort_an, "Reply@X");
  EXPECT_EQ(m.x_qp_fto, "Fto");
  EXPECT_EQ(m.u_content_disposition, "inline");
  EXPECT_TRUE(m.diskussion_in_seen);
  // The "@" in "KOP: a@b" does not make the message personal; only the EMP lines bear on that, and
  // the one here is a board.
  EXPECT_FALSE(m.personal);
  EXPECT_FALSE(m.binary);
  EXPECT_EQ(m.group_count, 1);
  EXPECT_EQ(m.group_and_copy_count, 2);  // the EMP board and the KOP board
  ASSERT_EQ(m.recipients.GetSize(), 1);
  EXPECT_EQ(m.recipients.GetAt(0)->address, "/TEST/Brett");
  EXPECT_EQ(m.recipients.GetAt(0)->flags, RF_FROM_HEADER);
  ASSERT_TRUE(context().origin_system.has_value());
  EXPECT_EQ(*context().origin_system, "Sys1");
  // The blank line that ends the header is not counted here, but its two bytes are included in
  // header_bytes below.
  EXPECT_EQ(m.header_line_count, 19);
  EXPECT_EQ(m.header_bytes, static_cast<int64_t>(header.size()));
  EXPECT_EQ(m.key_counters[kKeyBez], 2);
  EXPECT_EQ(m.key_counters[kKeyKop], 2);
  EXPECT_EQ(m.key_counters[kKeyEmp], 1);
  // Keys are listed in the order of their lines, a repeated key once per line. The -1 is
  // X-Private, which keeps its place although it has no key number.
  EXPECT_EQ(HeaderKeys(), (std::vector<int>{kKeyEmp, kKeyAbs, kKeyBet, kKeyEda, kKeyRot, kKeyMid,
                                            kKeyBez, kKeyBez, kKeyKop, kKeyKop, kKeyFile, kKeyXQpNtp,
                                            kKeyKom, kKeyAntwortAn, kKeyXQpFto,
                                            kKeyUContentDisposition, kKeyDiskussionIn, -1, kKeyLen}));
  // The input stands at the first body byte.
  EXPECT_EQ(context().input.GetChar(), 'b');
}

TEST_F(HeaderPass, AbsentValuesHaveTheirDefaults) {
  Read("LEN: 0\r\n\r\n");
  // The default is -1 rather than 0, so a missing KOM can be told from "KOM: 0".
  EXPECT_EQ(message().kom, -1);
  EXPECT_EQ(message().net_type, 2);
  EXPECT_EQ(message().attribute_value, 0);
  EXPECT_FALSE(message().has_reference);
  EXPECT_FALSE(message().required.All());
  // LEN was given as 0 and still counts as present: the flag records that a valid line was seen,
  // not that the value differs from zero.
  EXPECT_TRUE(message().required.len);
}

TEST_F(HeaderPass, KeysMatchWithoutRegardToCase) {
  Read("emp: /a\r\nEMP: /a\r\nEmp: B@C\r\nlen: 5\r\n\r\n");
  // The same address twice gives two entries. The list does not merge duplicates, and group_count
  // below counts both boards.
  ASSERT_EQ(message().recipients.GetSize(), 3);
  EXPECT_EQ(message().recipients.GetAt(0)->address, "/a");
  EXPECT_EQ(message().recipients.GetAt(1)->address, "/a");
  EXPECT_EQ(message().recipients.GetAt(2)->address, "B@C");
  EXPECT_TRUE(message().personal);  // the last EMP has an "@"
  EXPECT_EQ(message().group_count, 2);
  EXPECT_EQ(message().len, 5);
  EXPECT_EQ(HeaderKeys(), (std::vector<int>{kKeyEmp, kKeyEmp, kKeyEmp, kKeyLen}));
}

// A key is looked up lower-cased, umlauts too, against names in capitals
// compared ignoring the case of A-Z only: a key of SORTWERK.DEF with an
// umlaut (stored as Ö) is not found in a header line, whichever case it is
// written in; its other letters match in either case.
TEST_F(HeaderPass, KeysWithUmlautsAreLookedUpLowerCased) {
  const int size_key = context().key_table.AddOrChange("GR\x99SSE", kKindRepeatable);
  const int plain_key = context().key_table.AddOrChange("X-GROESSE", kKindRepeatable);
  // SetUp built the index before these two keys existed, so it is built again ahead of the pass.
  context().key_table.BuildIndex();
  // 0x99 is Ö and 0x94 is ö. The first line's key becomes "gr\x94sse", and 0x94 does not equal the
  // 0x99 of the table name once only A-Z are folded, so even the spelling identical to the table
  // entry fails. "x-Groesse" has only plain letters and is found.
  Read("GR\x99SSE: a\r\ngr\x94sse: b\r\nGr\x99sse: c\r\nx-Groesse: d\r\nLEN: 0\r\n\r\n");
  EXPECT_EQ(HeaderKeys(), (std::vector<int>{-1, -1, -1, plain_key, kKeyLen}));
  EXPECT_EQ(message().key_counters[static_cast<size_t>(size_key)], 0);
}

TEST_F(HeaderPass, SpaceBeforeTheColonMakesTheKeyUnknown) {
  // The key is everything before the colon, so the blank belongs to it and "EMP " matches no name.
  Read("EMP : /a\r\nLEN: 1\r\n\r\n");
  EXPECT_EQ(HeaderKeys(), (std::vector<int>{-1, kKeyLen}));
  EXPECT_FALSE(message().required.emp);
}

TEST_F(HeaderPass, LineWithoutColonWarnsAndIsKeptAsUnknown) {
  std::string header = "EMP: /a\r\nKaputte Zeile\r\nLEN: 1\r\n\r\n";
  testing::internal::CaptureStdout();
  Read(header);
  std::string shown = testing::internal::GetCapturedStdout();
  // Warnings reach standard output although the fixture sets quiet, which is why capturing it is
  // enough to see them.
  EXPECT_NE(shown.find("Warnung: [6]"), std::string::npos) << shown;
  EXPECT_EQ(Output(), header);
  EXPECT_EQ(HeaderKeys(), (std::vector<int>{kKeyEmp, -1, kKeyLen}));
  EXPECT_EQ(message().len, 1);
}

TEST_F(HeaderPass, TypMarksBinaryUnlessTransparent) {
  struct Case {
    const char* line;
    // The last case shows that the whole value is compared: "transparent-ish" begins with the word
    // but still marks the message binary.
    bool binary;
  } cases[] = {{"TYP: BIN\r\n", true},
               {"TYP: transparent\r\n", false},
               {"TYP: TransParent\r\n", false},
               {"TYP: transparent-ish\r\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case needs its own context and directory, so the fixture is torn down and set up by
    // hand. The framework's own SetUp serves the first round's TearDown, and its final TearDown
    // clears up after the last round.
    TearDown();
    SetUp();
    Read(std::string(c.line) + "LEN: 0\r\n\r\n");
    EXPECT_EQ(message().binary, c.binary);
  }
}

TEST_F(HeaderPass, AttributeValueAfterTabIsZero) {
  struct Case {
    const char* line;
    // Blanks before the number are skipped but a tab is not, so the first case reads no digits and
    // gives 0. Reading stops at the first character that is no digit: "12abc" gives 12, where LEN
    // would reject the whole value.
    int value;
  } cases[] = {{"X-QP_F:\t5\r\n", 0}, {"X-QP_F: 5\r\n", 5}, {"x-qp_f:  12abc\r\n", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TearDown();
    SetUp();
    Read(std::string(c.line) + "LEN: 0\r\n\r\n");
    EXPECT_EQ(message().attribute_value, c.value);
  }
}

// LEN frames the message: only a plain decimal number within 64 bits
// counts; anything else is as if LEN were missing.
TEST_F(HeaderPass, LenIsAPlainDecimalNumberOrMissing) {
  struct Case {
    const char* value;
    // Blanks around the digits are allowed, between them not. The largest signed 64-bit number is
    // accepted and the next one up is refused, not clamped or wrapped.
    int64_t len;  // -1: not a length
  } cases[] = {{"  42", 42},  {"42 ", 42}, {"0", 0},     {"+7x", -1}, {"+7", -1},
               {"abc", -1},   {"", -1},    {"-3", -1},   {"-0", -1},  {"4 2", -1},
               {"9223372036854775807", INT64_MAX},       {"9223372036854775808", -1},
               {"99999999999999999999999", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TearDown();
    SetUp();
    Read(std::string("LEN: ") + c.value + "\r\n\r\n");
    EXPECT_EQ(message().required.len, c.len >= 0);
    // A refused value leaves len at 0, the same as a real "LEN: 0"; only required.len tells the
    // two apart.
    EXPECT_EQ(message().len, c.len >= 0 ? c.len : 0);
  }
}

TEST_F(HeaderPass, FieldsAreCutToTheirLength) {
  std::string subject(100, 's');
  std::string reference(150, 'r');
  Read("BET: " + subject + "\r\nBEZ: " + reference + "\r\nLEN: 0\r\n\r\n");
  // 100 characters are cut to 79 and 150 to 120, without a change to the rest of the value.
  EXPECT_EQ(message().bet, subject.substr(0, 79));
  EXPECT_EQ(message().last_reference, reference.substr(0, 120));
}

TEST_F(HeaderPass, TwoHundredOneRecipientsKeepTwoHundredAndWarnOnce) {
  std::string header;
  // The loop writes 201 lines, /B/0 to /B/200, and the extra one makes 202. The list stops at 200,
  // so two recipients are refused, but the second refusal must stay silent.
  for (int i = 0; i < 201; ++i) header += "EMP: /B/" + std::to_string(i) + "\r\n";
  header += "EMP: /B/extra\r\nLEN: 0\r\n\r\n";
  testing::internal::CaptureStdout();
  Read(header);
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(message().recipients.GetSize(), 200);
  EXPECT_EQ(message().recipients.GetAt(199)->address, "/B/199");
  // The count goes on past the full list, so it is not a substitute for the list's size.
  EXPECT_EQ(message().group_count, 202);
  size_t first = shown.find("[105]");
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_EQ(shown.find("[105]", first + 1), std::string::npos) << shown;
  EXPECT_EQ(Output(), header);
}

TEST_F(HeaderPass, RecipientsOfTheLastMessageLeaveNothingBehind) {
  // Both messages have length 0, so after the first pass the input already stands at the second
  // header and no body has to be skipped.
  Read("EMP: /A/eins\r\nEMP: /A/zwei\r\nEMP: /A/drei\r\nLEN: 0\r\n\r\nEMP: /B\r\nLEN: 0\r\n\r\n");
  RecipientEntry* kept = message().recipients.GetAt(0);
  // These flags and the appended entry are what a later message could inherit if the list reused
  // its entries without clearing them. The second pass must show RF_FROM_HEADER alone.
  kept->flags |= RF_REMOVED | RF_TARGET;
  message().recipients.Append("/Neu", RF_TARGET);
  ResetCurrentMessage(context(), message());
  EXPECT_EQ(message().recipients.GetSize(), 0);
  EXPECT_EQ(message().recipients.GetAt(0), nullptr);
  ReadHeader(context(), message(), nullptr);
  ASSERT_EQ(message().recipients.GetSize(), 1);
  EXPECT_EQ(message().recipients.GetAt(0)->address, "/B");
  EXPECT_EQ(message().recipients.GetAt(0)->flags, RF_FROM_HEADER);
  EXPECT_EQ(message().recipients.GetAt(1), nullptr);
  EXPECT_EQ(message().recipients.GetAt(-1), nullptr);
  // This address stood in the second slot of the old list; the search must not look beyond the
  // current size.
  EXPECT_EQ(FindRecipient(message().recipients, "/A/zwei"), nullptr);
}

TEST_F(HeaderPass, OriginSystemComesFromTheFirstRotOnly) {
  // Three messages in one input: a blank ROT, one naming two systems and one naming another. The
  // first leaves the value unset, the second sets it to the part before the "!", and the third
  // must not replace it.
  Read("ROT:   \r\nLEN: 0\r\n\r\nROT: first!second\r\nLEN: 0\r\n\r\nROT: other\r\nLEN: 0\r\n\r\n");
  EXPECT_FALSE(context().origin_system.has_value());  // white space names nothing
  ResetCurrentMessage(context(), message());
  ReadHeader(context(), message(), nullptr);
  // value_or gives a readable mismatch when nothing was set, where dereferencing an empty optional
  // would be undefined.
  EXPECT_EQ(context().origin_system.value_or("?"), "first");
  ResetCurrentMessage(context(), message());
  ReadHeader(context(), message(), nullptr);
  EXPECT_EQ(context().origin_system.value_or("?"), "first");
}

TEST_F(HeaderPass, ControlCharactersAreDroppedWithOneWarning) {
  testing::internal::CaptureStdout();
  // The literal is split after \x07 because b is a hex digit: written in one piece, \x07b would be
  // the single character 0x7B.
  Read("BET: a\x07" "b\r\nX-A: \x01\x02z\r\nLEN: 0\r\n\r\n");
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(message().bet, "ab");
  // The copy is made from the cleaned line, so the dropped characters are missing from the output
  // as well as from the model. Three were dropped on two lines, yet only one warning may appear.
  EXPECT_EQ(Output(), "BET: ab\r\nX-A: z\r\nLEN: 0\r\n\r\n");
  size_t first = shown.find("[107]");
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_EQ(shown.find("[107]", first + 1), std::string::npos) << shown;
}

TEST_F(HeaderPass, ExactlyTheBytesBelowTabAreDroppedWhereverTheyStand) {
  // Every byte around the bound, at every place of a line long enough for
  // several words of eight bytes.
  const std::string value = "abcdefghijklmnopqrstu";
  // 8 is the last byte dropped and 9, the tab, the first one kept. 127, 128 and 255 catch a
  // comparison that treats bytes as signed, where 128 and above would be negative and so look
  // smaller than 9. Byte 10 cannot be listed, since it would end the line.
  for (int byte : {0, 1, 7, 8, 9, 11, 31, 127, 128, 255}) {
    // The bound is inclusive so that the byte also stands after the last letter, directly before
    // the CR.
    for (size_t at = 0; at <= value.size(); ++at) {
      std::string line = value;
      line.insert(at, 1, static_cast<char>(byte));
      // Here the context is kept between rounds, so the files of the last round are closed before
      // Read opens the same names again. The warning can still come in each round because Read
      // resets the message.
      context().input.Close();
      context().output.Close();
      testing::internal::CaptureStdout();
      Read("X-A: " + line + "\r\nLEN: 0\r\n\r\n");
      const std::string shown = testing::internal::GetCapturedStdout();
      const bool dropped = byte <= 8;
      EXPECT_EQ(Output(), "X-A: " + (dropped ? value : line) + "\r\nLEN: 0\r\n\r\n") << "byte " << byte << " at " << at;
      EXPECT_EQ(shown.find("[107]") != std::string::npos, dropped) << "byte " << byte << " at " << at;
    }
  }
}

TEST_F(HeaderPass, ControlCharacterWarningComesAgainForTheNextMessage) {
  testing::internal::CaptureStdout();
  Read("BET: \x07\r\nLEN: 0\r\n\r\nBET: \x08\r\nLEN: 0\r\n\r\n");
  // The reset is what lets the warning come again; within one message the second dropped character
  // would be silent.
  ResetCurrentMessage(context(), message());
  ReadHeader(context(), message(), nullptr);
  std::string shown = testing::internal::GetCapturedStdout();
  size_t first = shown.find("[107]");
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_NE(shown.find("[107]", first + 1), std::string::npos) << shown;
}

TEST_F(HeaderPass, ValuesReachTheSinkInLowerCaseAndAsWritten) {
  // A lambda can use a static local without capturing it, which keeps the sink free of captures.
  // The vector outlives the test, so it is emptied first.
  static std::vector<std::string> seen;
  seen.clear();
  auto sink = [](FilterContext&, int key, std::string_view lower, std::string_view written) {
    ASSERT_EQ(lower.size(), written.size());
    seen.push_back(std::to_string(key) + "|" + std::string(lower) + "|" + std::string(written));
  };
  Read("ABS:   Max \x8E" "RGER <M@X>\r\nUnbekannt\r\nX-Neu: Wert\r\nLEN: 0\r\n\r\n", sink);
  // Ä (0x8E) lower-cases to ä (0x84); unknown keys are not handed over.
  EXPECT_EQ(seen, (std::vector<std::string>{"3|max \x84rger <m@x>|Max \x8ERGER <M@X>", "1|0|0"}));
}

// With the keys the patterns take known, only their values reach the sink;
// the keys' own actions come out as with every value lower-cased.
TEST_F(HeaderPass, OnlyTheValuesOfTakenKeysReachTheSink) {
  static std::vector<std::string> seen;
  seen.clear();
  auto sink = [](FilterContext&, int key, std::string_view lower, std::string_view written) {
    seen.push_back(std::to_string(key) + "|" + std::string(lower) + "|" + std::string(written));
  };
  // One flag per key in the table, indexed by key number. The test above leaves keys_taken
  // untouched and receives the values of its known keys; here a 0 holds a value back.
  context().keys_taken.assign(static_cast<size_t>(context().key_table.Count()), 0);
  context().keys_taken[kKeyBet] = 1;
  Read("EMP: Max@X\r\nBET: Ein THEMA\r\nTYP: TRANSPARENT\r\nFILE: Bild.GIF\r\n"
       "U-CONTENT-DISPOSITION: Inline\r\nKOM: 12\r\nKOP: /B\r\nLEN: 7\r\n\r\n",
       sink);
  EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(kKeyBet) + "|ein thema|Ein THEMA"}));
  // From here on the checks cover keys that were not taken: their values never reach the sink, but
  // actions that depend on lower case, such as TYP and FILE, must still work.
  EXPECT_TRUE(message().personal);
  EXPECT_FALSE(message().binary);
  EXPECT_EQ(message().file, "bild.gif");
  EXPECT_EQ(message().u_content_disposition, "inline");
  EXPECT_EQ(message().kom, 12);
  EXPECT_EQ(message().group_and_copy_count, 1);
  EXPECT_EQ(message().len, 7);
  EXPECT_EQ(message().bet, "Ein THEMA");
}

TEST_F(HeaderPass, EndOfInputBeforeTheFirstLineEndsTheBuffer) {
  Read("");
  // Set only when not even one line could be read. A header that breaks off later, as in the next
  // test, leaves it false.
  EXPECT_TRUE(message().buffer_ended);
  EXPECT_EQ(Output(), "");
}

TEST_F(HeaderPass, HeaderCutOffByTheEndOfInputIsCopiedAsItStands) {
  Read("EMP: /a\r\nLEN: 5");
  EXPECT_FALSE(message().buffer_ended);
  EXPECT_EQ(message().len, 5);
  // No line end is added to the unfinished last line, though its value has been used.
  EXPECT_EQ(Output(), "EMP: /a\r\nLEN: 5");
}

TEST_F(HeaderPass, FindRecipientIgnoresCaseAndLeadingBlanks) {
  Read("EMP: /Test/Eins\r\nEMP: Mail@Example.ORG\r\nLEN: 0\r\n\r\n");
  RecipientEntry* board = FindRecipient(message().recipients, "  /TEST/eins");
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->address, "/Test/Eins");
  EXPECT_EQ(FindRecipient(message().recipients, "\tmail@example.org"), message().recipients.GetAt(1));
  // One address longer and one shorter by a character: the match covers the whole address, not a
  // common beginning.
  EXPECT_EQ(FindRecipient(message().recipients, "/Test/Eins2"), nullptr);
  EXPECT_EQ(FindRecipient(message().recipients, "/Test/Ein"), nullptr);
}

// ---- Long lines -------------------------------------------------------------

class LongHeaderLines : public HeaderPass, public testing::WithParamInterface<size_t> {};

// A header line of `length` characters, CR included.
std::string LineOfLength(size_t length) {
  // Each letter depends on its position: the first one, at offset 8, is 'i'. A lost or doubled
  // stretch therefore shifts what follows instead of going unnoticed in a run of equal letters.
  // `length` must be at least 9, eight for the key part and one for the CR.
  std::string line = "X-Lang: ";
  while (line.size() < length - 1) line += static_cast<char>('a' + line.size() % 26);
  return line + "\r";
}

TEST_P(LongHeaderLines, AreReadAndCopiedWhole) {
  std::string line = LineOfLength(GetParam());
  // The line already ends in its CR, so only the LF is added.
  std::string header = "EMP: /a\r\n" + line + "\nLEN: 7\r\n\r\n";
  testing::internal::CaptureStdout();
  Read(header);
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown.find("[51]"), std::string::npos) << shown.substr(0, 200);
  EXPECT_EQ(Output(), header);
  EXPECT_EQ(message().len, 7);
  // The long line must count as one line: if it were split, its remainder would appear as another
  // -1 before LEN.
  EXPECT_EQ(HeaderKeys(), (std::vector<int>{kKeyEmp, -1, kKeyLen}));
}

// Around the size of LineBuffer, around the first and second extension
// steps, and the longest line a 16-bit block holds.
INSTANTIATE_TEST_SUITE_P(Lengths, LongHeaderLines,
                         testing::Values(8190, 8191, 8192, 8193, 9215, 9216, 9217, 10240, 10241,
                                         30000, 64511));

TEST_F(HeaderPass, ControlCharactersInLongLinesAreDroppedAndTheLineKeptWhole) {
  // Lines of 8191 or 8192 stored characters once the dropped ones are gone.
  for (size_t length : {8191u, 8192u, 8193u, 9300u}) {
    SCOPED_TRACE(length);
    TearDown();
    SetUp();
    std::string line = LineOfLength(length);
    std::string damaged = line;
    damaged.insert(100, "\x07\x01");
    // This position is counted after the first two characters went in. The shortest line has 8193
    // characters by then, so 8190 is still inside it, and the raw line is three characters longer
    // than the stored one.
    damaged.insert(8190, "\x02");
    testing::internal::CaptureStdout();
    Read("EMP: /a\r\n" + damaged + "\nLEN: 7\r\n\r\n");
    testing::internal::GetCapturedStdout();
    // Compared as a plain condition so that a failure does not print two strings of several
    // kilobytes.
    EXPECT_TRUE(Output() == "EMP: /a\r\n" + line + "\nLEN: 7\r\n\r\n");
    EXPECT_EQ(message().len, 7);
  }
}

TEST_F(HeaderPass, LongValueReachesTheSinkWhole) {
  static std::string value;
  auto sink = [](FilterContext&, int key, std::string_view, std::string_view written) {
    // LEN is a known key too and arrives after BET, so without this test its value would overwrite
    // the subject.
    if (key == kKeyBet) value = written;
  };
  std::string subject(20000, 'S');
  Read("BET: " + subject + "\r\nLEN: 0\r\n\r\n", sink);
  EXPECT_EQ(value, subject);
  // The cut to 79 characters applies to the stored field alone; the sink gets the 20000
  // characters.
  EXPECT_EQ(message().bet, subject.substr(0, 79));
}

TEST_F(HeaderPass, LineBeyondSixtyFourKilobytesIsCutWithAWarning) {
  std::string line = LineOfLength(80 * 1024);
  testing::internal::CaptureStdout();
  Read("EMP: /a\r\n" + line + "\nLEN: 3\r\n\r\n");
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("Warnung: [51]"), std::string::npos) << shown;
  // 8190 characters remain and CR LF is put after them. The rest of the 81920 is discarded up to
  // its line end, which is why LEN is still read as a line of its own.
  EXPECT_EQ(Output(), "EMP: /a\r\n" + line.substr(0, 8190) + "\r\nLEN: 3\r\n\r\n");
  EXPECT_EQ(message().len, 3);
}

TEST_F(HeaderPass, LinesEndingInBareLineFeedsAreKept) {
  std::string header = "EMP: /a\nX-A: " + std::string(9000, 'x') + "\nLEN: 2\n\n";
  Read(header);
  // Bare line feeds are not turned into CR LF, neither on short lines nor on the one of more than
  // 9000 characters, and an empty line of LF alone ends the header.
  EXPECT_EQ(Output(), header);
  EXPECT_EQ(message().len, 2);
  EXPECT_EQ(message().recipients.GetAt(0)->address, "/a");
  EXPECT_EQ(HeaderKeys(), (std::vector<int>{kKeyEmp, -1, kKeyLen}));
}

// A header of lines of many lengths (some with characters to drop) read
// through the smallest read buffer, shifted byte by byte so that lines
// start, end and break at every place of its edge: copied as written less
// the dropped characters, every value handed over as it stood, key and
// line by line.
TEST_F(HeaderPass, LinesAcrossTheReadBufferEdgeAreReadAsTheyStand) {
  // The buffer size is shared by File as a whole, so the destructor puts the default back even
  // when ASSERT_GT below leaves the test early.
  struct SmallestBuffer {
    SmallestBuffer() { File::SetBufferSize(File::kMinBufferSize); }
    ~SmallestBuffer() { File::SetBufferSize(File::kDefaultBufferSize); }
  } smallest;
  static std::vector<std::string> seen;
  auto sink = [](FilterContext&, int key, std::string_view lower, std::string_view written) {
    seen.push_back(std::to_string(key) + "|" + std::string(lower) + "|" + std::string(written));
  };
  const struct {
    const char* name;
    int key;
  } keys[] = {{"BET", kKeyBet}, {"X-Frei", -1}, {"KOP", kKeyKop}, {"U-Frei", -1}, {"ORG", kKeyOrg}};
  // A fixed seed gives the same header on every run, so a failing shift can be repeated.
  std::mt19937 random(7);
  std::string header;
  std::string copied;
  std::vector<std::string> expected_seen;
  std::vector<int> expected_keys{-1};  // the shifting line
  for (int i = 0; i < 320; ++i) {
    const auto& key = keys[i % 5];
    // Short lines over the first edge, then now and then one near the
    // longest LineBuffer holds.
    size_t length = i >= 240 && i % 20 == 0 ? 8000 + random() % 180 : random() % 60;
    std::string value;
    // The seven characters include a blank and a colon: only the first colon of a line ends the
    // key, later ones belong to the value.
    for (size_t k = 0; k < length; ++k) value += "aB\x8E\x84 :z"[random() % 7];
    std::string damaged = value;
    // The extra byte lies between 1 and 8 and may land at either end of the value. `value` itself
    // stays clean and serves as the expectation.
    if (i % 9 == 0) damaged.insert(random() % (damaged.size() + 1), 1, static_cast<char>(1 + random() % 8));
    header += std::string(key.name) + ": " + damaged + "\r\n";
    copied += std::string(key.name) + ": " + value + "\r\n";
    expected_keys.push_back(key.key);
    if (key.key >= 0) {
      std::string lower = value;
      // B and 0x8E are the only capitals among the seven characters, so this covers the whole
      // conversion.
      for (char& c : lower) c = c == 'B' ? 'b' : c == '\x8E' ? '\x84' : c;
      // For an empty or all-blank value the search returns npos; the minimum turns that into the
      // size, so substr yields an empty string instead of throwing. The skip is taken from the
      // clean value, so a control character in front of blanks must not stop them from being
      // skipped.
      const size_t skip = std::min(value.find_first_not_of(' '), value.size());
      expected_seen.push_back(std::to_string(key.key) + "|" + lower.substr(skip) + "|" + value.substr(skip));
    }
  }
  header += "LEN: 0\r\n\r\n";
  copied += "LEN: 0\r\n\r\n";
  expected_keys.push_back(kKeyLen);
  expected_seen.push_back(std::to_string(kKeyLen) + "|0|0");
  // Guarantees that the lines cross several buffer edges, should the minimum size be raised later.
  ASSERT_GT(header.size(), 4 * File::kMinBufferSize);
  for (size_t shift = 0; shift < 64; ++shift) {
    SCOPED_TRACE(shift);
    TearDown();
    SetUp();
    seen.clear();
    // The first line grows from 11 to 74 bytes, moving everything after it by one byte per round.
    // Its key is unknown, so it adds a -1 to the keys and nothing to the sink.
    const std::string first = "X-Vorab: " + std::string(shift, 'v') + "\r\n";
    testing::internal::CaptureStdout();
    Read(first + header, sink);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Output() == first + copied);
    EXPECT_EQ(HeaderKeys(), expected_keys);
    EXPECT_TRUE(seen == expected_seen) << seen.size() << " values, " << expected_seen.size() << " expected";
  }
}

// ---- Reply prefixes --------------------------------------------------------

TEST_F(HeaderPass, DelreRemovesReplyPrefixChains) {
  // Each line is run with and without the setting. A prefix is "Re" in either case, with optional
  // "^" and digits, then a colon: "RE^12^3:" counts, while "Re^:" lacks digits and "Rex:" is
  // another word. Only a chain at the start of the subject goes, and one blank remains after
  // "BET:".
  struct Case {
    const char* line;
    const char* with_delre;
  } cases[] = {
      {"BET: Re: RE^2: re: Das Thema\r\n", "BET: Das Thema\r\n"},
      // Tabs only before the chain: the expression allows blanks between.
      {"BET: Re: RE^2:\tre: Das Thema\r\n", "BET: \tre: Das Thema\r\n"},
      {"BET: Re:Re:  Thema\r\n", "BET: Thema\r\n"},
      {"bet: RE^12^3: x\r\n", "bet: x\r\n"},
      {"BET: Rex: y\r\n", "BET: Rex: y\r\n"},
      {"BET: Re^: y\r\n", "BET: Re^: y\r\n"},
      {"BET: Thema Re: x\r\n", "BET: Thema Re: x\r\n"},
      {"BET: Re: \r\n", "BET: \r\n"},
      {"BET: \tRe: a\r\n", "BET: a\r\n"},
      {"BET:\r\n", "BET:\r\n"},
  };
  for (const Case& c : cases) {
    for (bool delre : {false, true}) {
      SCOPED_TRACE(std::string(c.line) + (delre ? " with delre" : " without delre"));
      TearDown();
      SetUp();
      // Set after SetUp, which creates a new context and with it new settings.
      context().settings.delre = delre;
      Read(std::string(c.line) + "LEN: 0\r\n\r\n");
      std::string expected = delre ? c.with_delre : c.line;
      EXPECT_EQ(Output(), expected + "LEN: 0\r\n\r\n");
      // Takes off the four characters of "BET:" and the CR LF: "BET: x" with its line end has 8,
      // which leaves the 2 of " x".
      std::string value = expected.substr(4, expected.size() - 6);
      // The stored subject has no leading blanks or tabs, while the output keeps them: for the
      // case with the tab, bet is "re: Das Thema". When nothing else is left, npos makes erase
      // remove everything.
      value.erase(0, value.find_first_not_of(" \t"));
      if (value.find_first_not_of(" \t") == std::string::npos) value.clear();
      EXPECT_EQ(message().bet, value);
    }
  }
}

}  // namespace
