// The message loop and the body pass: pass-through copies, the pieces the
// body is examined in, and the ways a malformed buffer ends the run.
#include "actions/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "run/filter_context.h"
#include "run/key_table.h"
#include "match/search_text.h"
#include "message/header.h"
#include "message/message_fixture.h"
#include "util/cp437.h"

namespace {

// Process runs the loop as a whole: input opened, messages processed, tail appended, output handed
// back. The tail step belongs to every run, because these tests compare the output with the
// complete input, including buffers that break off inside a body.
class MessageLoop : public MessageFixture {
 protected:
  // Runs the whole loop over `bytes` and returns the output.
  std::string Process(const std::string& bytes) {
    Open(bytes);
    ProcessMessages(context());
    AppendBufferTail(context(), false);
    return Output();
  }
};

// 37 is odd, so i * 37 modulo 256 reaches each byte value once in every 256 steps. The 3000 bytes
// therefore hold NUL, CR, LF and the high half many times over, at places that have nothing to do
// with lines.
std::string BinaryBody() {
  std::string body;
  for (int i = 0; i < 3000; ++i) body += static_cast<char>((i * 37) % 256);
  return body;
}

TEST_F(MessageLoop, UnmatchedMessagesAreCopiedByteForByte) {
  std::string long_line(20000, 'L');
  // Each entry is a different way for a copy to lose or add a byte. The seventh body is 8191 bytes
  // plus one, so its last byte falls into a second piece; the eighth mixes bare LFs with a doubled
  // CR, which must not be normalised to CR LF.
  std::string buffer =
      Message("", "Hallo\r\nWelt\r\n", "1@t") +
      Message("", "", "2@t") +                              // empty body
      Message("", "ohne Zeilenende", "3@t") +               // body without a final LF
      Message("", long_line + "\r\n" + long_line, "4@t") +  // lines longer than a piece
      Message("TYP: BIN\r\nFILE: x.bin\r\n", BinaryBody(), "5@t") +
      Message("X-Ohne-Doppelpunkt\r\nKaputt\r\n", "> zitat\r\n-- \r\nsig\r\n", "6@t") +
      Message("", std::string(8191, 'a') + "b", "7@t") +
      Message("", "\n\n\r\r\n", "8@t");
  testing::internal::CaptureStdout();
  std::string out = Process(buffer);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out == buffer) << "output differs from input (" << out.size() << " vs "
                             << buffer.size() << " bytes)";
  // The message with the empty body counts like the others.
  EXPECT_EQ(context().messages_read, 8u);
}

TEST_F(MessageLoop, EmptyInputGivesEmptyOutput) {
  EXPECT_EQ(Process(""), "");
  EXPECT_EQ(context().messages_read, 0u);
}

TEST_F(MessageLoop, MessageWithoutRotIsCopiedWithAWarning) {
  // The LEN of 4 fits "body" exactly, so the only defect is the missing ROT, and the third message
  // starts where the loop expects it. The count of 3 shows that the loop went on behind the
  // warning.
  std::string broken = "EMP: /a\r\nABS: a@b\r\nBET: x\r\nEDA: 1\r\nMID: m\r\nLEN: 4\r\n\r\nbody";
  std::string buffer = Message("", "eins\r\n", "1@t") + broken + Message("", "drei\r\n", "3@t");
  testing::internal::CaptureStdout();
  std::string out = Process(buffer);
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, buffer);
  EXPECT_NE(shown.find("Warnung: [7]"), std::string::npos) << shown;
  EXPECT_EQ(context().messages_read, 3u);
}

TEST_F(MessageLoop, BodyShorterThanLenEndsTheBuffer) {
  std::string buffer = Message("", "eins\r\n", "1@t") + Message("", "0123456789", "2@t");
  // Only 6 of the 10 bytes of the last body remain. They must still come out, and the message
  // still counts as read.
  buffer.resize(buffer.size() - 4);
  EXPECT_EQ(Process(buffer), buffer);
  EXPECT_EQ(context().messages_read, 2u);
}

TEST_F(MessageLoop, HugeLenCopiesToTheEndOfTheInput) {
  std::string buffer = Message("", "eins\r\n", "1@t");
  // 2147483648 is 2^31, one more than a signed 32-bit integer holds, while only 21 bytes of body
  // follow. A length that wrapped to a negative value would lose that rest or misplace it.
  std::string huge = "EMP: /a\r\nABS: a@b\r\nBET: x\r\nEDA: 1\r\nROT: r\r\nMID: m\r\n"
                     "LEN: 2147483648\r\n\r\nnur ein kurzer Rest\r\n";
  EXPECT_EQ(Process(buffer + huge), buffer + huge);
}

TEST_F(MessageLoop, RealCorpusPassesThroughUnchanged) {
  // An assertion that ends the test here keeps a missing corpus from showing up as a confusing
  // difference in the output.
  ASSERT_TRUE(std::filesystem::exists(SORTWERK_CORPUS)) << "no real-mail corpus at " SORTWERK_CORPUS;
  std::string buffer = ReadFile(SORTWERK_CORPUS);
  testing::internal::CaptureStdout();
  std::string out = Process(buffer);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out == buffer) << "corpus output differs (" << out.size() << " vs "
                             << buffer.size() << " bytes)";
  // This number belongs to the corpus file: whoever exchanges the corpus must adjust it.
  EXPECT_EQ(context().messages_read, 779u);
}

// ---- Stops -------------------------------------------------------------------

using MessageLoopDeathTest = MessageLoop;

// Runs the loop with the console's standard output sent to standard error,
// where the death test reads it.
#define PROCESS_SHOWING(buffer) \
  do {                          \
    dup2(2, 1);                 \
    Process(buffer);            \
  } while (0)

TEST_F(MessageLoopDeathTest, MissingLenInTheThirdMessageStops) {
  std::string no_len = "EMP: /a\r\nABS: a@b\r\nBET: x\r\nEDA: 1\r\nROT: r\r\nMID: m\r\n\r\n";
  std::string buffer = Message("", "1\r\n", "1@t") + Message("", "2\r\n", "2@t") + no_len;
  // The two good messages carry the IDs 1@t and 2@t, so "<m>" in front of the error text proves
  // that the run stopped at the third message and not earlier.
  EXPECT_EXIT(PROCESS_SHOWING(buffer), testing::ExitedWithCode(1), "ID <m>\n\\[43\\] Nachrichtenheader ohne LEN");
}

TEST_F(MessageLoopDeathTest, StrayEmptyLineBetweenMessagesStops) {
  // The extra CR LF stands where a header should begin. It reads as a header that is already over,
  // without a LEN, and so ends in the same error 43.
  std::string buffer = Message("", "1\r\n", "1@t") + "\r\n" + Message("", "2\r\n", "2@t");
  EXPECT_EXIT(PROCESS_SHOWING(buffer), testing::ExitedWithCode(1), "\\[43\\]");
}

TEST_F(MessageLoopDeathTest, UserStopEndsTheRun) {
  // Set before the death test statement, so that the child process already starts with the request
  // pending.
  context().abort_requested = 1;
  EXPECT_EXIT(PROCESS_SHOWING(Message("", "1\r\n")), testing::ExitedWithCode(1), "\\[100\\] Abbruch durch User");
}

// Damaged copies of a buffer: each run must end normally or through a stop
// (status 1), never by a signal; a run that ends normally has copied every
// byte, as no pattern acts and no control character is in the input.
TEST_F(MessageLoop, DamagedBuffersEndInOrderAndCopyWhatTheyRead) {
  // The x lines grow from 0 to 39 * 150 = 5850 bytes, all shorter than one piece; lines beyond a
  // piece come in only through the overlong-line edit below.
  std::string original;
  for (int i = 0; i < 40; ++i) {
    original += Message(i % 7 == 0 ? "X-Ohne-Doppelpunkt\r\n" : "",
                        "Zeile " + std::to_string(i) + "\r\n> zitat\r\n" +
                            std::string(static_cast<size_t>(i) * 150, 'x') + "\r\n",
                        std::to_string(i) + "@t");
  }
  // The fixed seed makes a round number from a failure message enough to get the same damage
  // again.
  std::mt19937 rng(20261220);
  const std::string alphabet = "aZ09 :-\r\n\t";
  int normal_ends = 0;
  for (int round = 0; round < 150; ++round) {
    std::string damaged = original;
    // One to four edits build on each other, so a later one can hit what an earlier one inserted
    // or cut.
    for (int edit = 1 + rng() % 4; edit > 0; --edit) {
      size_t at = rng() % damaged.size();
      switch (rng() % 5) {
        case 0:  // cut the buffer short
          damaged.resize(at);
          break;
        case 1:  // drop a stretch
          damaged.erase(at, rng() % 300);
          break;
        case 2:  // insert a few characters
          for (int n = 1 + rng() % 5; n > 0; --n) damaged.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 3:  // a different digit, often inside a LEN value
          if (size_t len = damaged.find("LEN: ", at); len != std::string::npos) {
            damaged[len + 5] = static_cast<char>('0' + rng() % 10);
          }
          break;
        case 4:  // an overlong line
          damaged.insert(at, std::string(9000 + rng() % 3000, 'L'));
          break;
      }
      // A cut at position 0 or a dropped stretch can empty the buffer. The next edit takes its
      // position modulo the size, which must not be zero.
      if (damaged.empty()) damaged = "\r\n";
    }
    WriteFile(Path("damaged.zer"), damaged);
    // A stop ends the whole process, so each round runs in a child; the parent only judges the
    // exit status and the file left behind.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      context().input.Open(Path("damaged.zer"), File::Mode::kRead);
      context().output.Open(Path("copy.zer"), File::Mode::kWrite);
      ProcessMessages(context());
      AppendBufferTail(context(), false);
      // The output is closed before the child ends, because the parent compares the finished file.
      context().output.Close();
      // _exit leaves without exit handlers, without flushing stdio buffers inherited from the
      // parent, and without going on into the rest of the test.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << "round " << round;
    // After a stop the copy may be incomplete, so only normal ends are compared.
    if (WEXITSTATUS(status) == 0) {
      ++normal_ends;
      EXPECT_TRUE(ReadFile(Path("copy.zer")) == damaged) << "round " << round << " changed the bytes";
    }
  }
  // Without a single normal end the comparison above would never have run, and the test would pass
  // without checking any bytes.
  EXPECT_GT(normal_ends, 0);
}

// ---- Body pieces ---------------------------------------------------------

class BodyPieces : public MessageFixture {
 protected:
  // Collect is static and gets no pointer to the fixture, so the pieces travel through this shared
  // list. It outlives a test, which is why Pieces clears it first.
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Collect(FilterContext&, size_t, std::string_view line, std::string_view lower) {
    // Lower-casing replaces byte by byte, so an offset in one text is valid in the other.
    EXPECT_EQ(line.size(), lower.size());
    // The view does not own its bytes, so the piece is copied for the comparison after the pass.
    Lines().push_back(std::string(line));
  }

  // Reads the header of `bytes` and runs the body pass over the rest.
  std::vector<std::string> Pieces(const std::string& bytes) {
    Lines().clear();
    Open(bytes);
    ResetCurrentMessage(context(), message());
    ReadHeader(context(), message(), nullptr);
    quotes_ = BodyPass(context(), message(), &Collect);
    // Checked on every call: pieces withheld from the sink, such as a signature or binary data,
    // must still be copied to the output.
    EXPECT_EQ(Output(), bytes);
    return Lines();
  }

  // Counters of the latest Pieces call, for tests that look at them afterwards.
  QuoteCounters quotes_;
};

TEST_F(BodyPieces, EveryByteButTheLineFeedsIsExamined) {
  // A piece holds at most 8191 bytes, and the line end is not part of what the sink gets. With
  // 16382 = 2 * 8191 letters two pieces are full, and the CR LF left over forms a third, empty one
  // before "z". A final line end opens no further piece.
  struct Case {
    std::string body;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"x\r\ny\r\n", {"x", "y"}},
      {"x\r\ny", {"x", "y"}},
      {"\n\n", {"", ""}},
      {"Zeile\n", {"Zeile"}},
      {std::string(8191, 'a') + "b", {std::string(8191, 'a'), "b"}},
      {std::string(8192, 'a') + "\r\n", {std::string(8191, 'a'), "a"}},
      {std::string(8190, 'a') + "\r\n", {std::string(8190, 'a')}},
      {std::string(16382, 'a') + "\r\nz", {std::string(8191, 'a'), std::string(8191, 'a'), "", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("body of " + std::to_string(c.body.size()) + " bytes");
    // The framework sets the fixture up once per test; doing it by hand gives each case a fresh
    // context.
    TearDown();
    SetUp();
    EXPECT_EQ(Pieces(Message("", c.body)), c.pieces);
  }
}

TEST_F(BodyPieces, QuoteStatisticsCountExaminedAndQuotedLines) {
  context().patterns.quote_statistics_needed = true;
  SetQuoteExpression(context(), std::nullopt);
  Pieces(Message("", "> a\r\nb\r\n  HM> c\r\nabcd> e\r\n"));
  EXPECT_EQ(quotes_.examined, 4);
  // Three of the four lines contain a ">", but only two count as quoted: the sign alone is not
  // enough.
  EXPECT_EQ(quotes_.quoted, 2);

  // Lines after the signature separator are not examined.
  TearDown();
  SetUp();
  context().patterns.quote_statistics_needed = true;
  context().settings.ignoresig = true;
  SetQuoteExpression(context(), std::nullopt);
  Pieces(Message("", "> a\r\n-- \r\n> sig\r\n"));
  // The two are "> a" and the separator itself, which counts as examined here although the sink is
  // not given it.
  EXPECT_EQ(quotes_.examined, 2);
  EXPECT_EQ(quotes_.quoted, 1);
}

TEST_F(BodyPieces, PiecesAreCountedInTheBodyKeys) {
  // The last piece has no line end and counts all the same.
  Pieces(Message("", "a\r\nb\r\nc"));
  EXPECT_EQ(context().current.key_counters[kKeyBody], 3);
  EXPECT_EQ(context().current.key_counters[kKeyBodyI], 3);
}

TEST_F(BodyPieces, LowerCaseCopyConvertsLettersAndUmlauts) {
  // Static, so that the lambda can reach it without a capture. Each piece overwrites the one
  // before, so the bodies here have a single line.
  static std::string lower_seen;
  auto sink = [](FilterContext&, size_t, std::string_view, std::string_view lower) {
    lower_seen = std::string(lower);
  };
  // The literal is split because a hex escape takes in all hex digits that follow: "\x8EE" would
  // be read as one character.
  Open(Message("", "GR\x9A\x8E" "E Aus M\x99NCHEN\r\n"));
  ResetCurrentMessage(context(), message());
  ReadHeader(context(), message(), nullptr);
  BodyPass(context(), message(), sink);
  EXPECT_EQ(lower_seen, "gr\x81\x84" "e aus m\x94nchen");

  // Every byte but the LF, as the program's own lower-casing converts it.
  std::string all;
  for (int c = 0; c < 256; ++c) {
    // The CR is left out along with the LF, which leaves 254 bytes in one piece. NUL is among
    // them, so the text must be handled by length and not as a C string.
    if (c != '\n' && c != '\r') all += static_cast<char>(c);
  }
  TearDown();
  SetUp();
  Open(Message("", all + "\r\n"));
  ResetCurrentMessage(context(), message());
  ReadHeader(context(), message(), nullptr);
  BodyPass(context(), message(), sink);
  EXPECT_EQ(lower_seen, Cp437Lower(all));
}

TEST_F(BodyPieces, SignatureSeparatorEndsTheExaminationWithIgnoresig) {
  std::string body = "text\r\n--  \r\nmehr\r\n-- \r\nsignatur\r\n";
  EXPECT_EQ(Pieces(Message("", body)).size(), 5u);
  TearDown();
  SetUp();
  context().settings.ignoresig = true;
  // "--  " with two blanks is ordinary text; "-- " ends the examination and is itself withheld.
  EXPECT_EQ(Pieces(Message("", body)), (std::vector<std::string>{"text", "--  ", "mehr"}));
  EXPECT_EQ(context().current.key_counters[kKeyBody], 5);  // still counted
  TearDown();
  SetUp();
  context().settings.ignoresig = true;
  // The separator also works without its trailing blank.
  EXPECT_EQ(Pieces(Message("", "a\r\n--\r\nb\r\n")), (std::vector<std::string>{"a"}));
}

TEST_F(BodyPieces, OriginLineIsSkippedForNetType30) {
  context().settings.ignoresig = true;
  std::string body = "text\r\n-- \r\n * Origin: box\r\n";
  // With this net type the "-- " line is handed over in spite of ignoresig, and the origin line at
  // the end is what is left out.
  EXPECT_EQ(Pieces(Message("X-QP-NTP: 30\r\n", body)), (std::vector<std::string>{"text", "-- "}));
  TearDown();
  SetUp();
  context().settings.ignoresig = true;
  // Only the last piece is left out.
  EXPECT_EQ(Pieces(Message("X-QP-NTP: 30\r\n", "Origin: a\r\nb\r\n")),
            (std::vector<std::string>{"Origin: a", "b"}));
}

TEST_F(BodyPieces, BinaryMessageStopsAtTheFirstBinaryLookingPiece) {
  std::string long_first = std::string(101, 'x') + "\r\nzweite\r\n";
  EXPECT_TRUE(Pieces(Message("TYP: BIN\r\n", long_first)).empty());
  // Unlike the lines of a signature, a piece that looks binary is not even counted.
  EXPECT_EQ(context().current.key_counters[kKeyBody], 0);
  TearDown();
  SetUp();
  std::string mixed = "lesbar\r\n" + std::string(31, '\x01') + "\r\nnoch\r\n";
  // The 31 control bytes and the CR make 32, over the limit of thirty. "lesbar" was handed over
  // before that; "noch" is no longer reached.
  EXPECT_EQ(Pieces(Message("TYP: BIN\r\n", mixed)), (std::vector<std::string>{"lesbar"}));
  TearDown();
  SetUp();
  // Thirty other bytes (the CR among them) are still text, and a NUL ends
  // the count.
  std::string text_like = std::string(29, '\xE4') + "\r\n" + std::string(2, '\0') +
                          std::string(40, '\x01') + "\r\n";
  EXPECT_EQ(Pieces(Message("TYP: BIN\r\n", text_like)).size(), 2u);
  TearDown();
  SetUp();
  // Without TYP the same long piece is text.
  EXPECT_EQ(Pieces(Message("", long_first)).size(), 2u);
}

}  // namespace
