// QP's board and user databases, on files made by the QP stand-in.
#include "host/databases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run/filter_context.h"
#include "run/messages.h"
#include "config/config_fixture.h"

namespace {

// Every test works on the one TheContext(): MakeQp lays out a qp directory and points the context
// at it, then a reader fills one of the context's lists, which Names turns into something
// comparable.
class DatabasesTest : public ConfigFixture {
 protected:
  // The base fixture is set up first and torn down last, so the Reset calls run inside its
  // lifetime.
  void SetUp() override {
    ConfigFixture::SetUp();
    Reset();
  }
  void TearDown() override {
    Reset();
    ConfigFixture::TearDown();
  }
  // The context outlives a single test, so names or a qp_directory left behind would reach the
  // next one; hence the call both before and after.
  static void Reset() {
    TheContext().board_list.RemoveAll();
    TheContext().address_book.RemoveAll();
    TheContext().host = HostValues();
  }

  // Runs the stand-in: "create qp" and the given options.
  void MakeQp(const std::string& options) {
    // The shell splits options into words, so callers must quote values that are empty or hold
    // special characters themselves. Binary and path are quoted here.
    std::string command = std::string("'") + QPSTUB_BINARY + "' create '" + Path("qp") + "' " + options;
    // ASSERT_EQ needs a void function and leaves only MakeQp on failure, in which case
    // qp_directory is not set.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    TheContext().host.qp_directory = Path("qp") + "/";
  }

  // Copies the entries in list order, so one comparison covers count, order and the exact bytes.
  static std::vector<std::string> Names(StrArray& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(list.GetAt(i));
    return out;
  }
};

TEST_F(DatabasesTest, StandInWritesTheExactLayout) {
  MakeQp("--board /X --deleted-user ab --record-length 6 --header-length 82 --name-offset 0");
  std::string expected(82, '\0');
  // The text is exactly 20 characters, so the replacement keeps the header at 82 bytes.
  expected.replace(0, 20, "QP stand-in database");
  expected[34] = 6;
  expected[36] = 82;
  // Record 0 at 82: flags, length 3, the board text with its extra first
  // character, one byte of padding to the record length of 6.
  std::string boards = expected + std::string("\x00\x03" "A/X\x00", 6);
  // Flags 1 marks the deleted record, whose name is still written. The explicit size 6 keeps the
  // zero bytes, and the split literal stops \x02 from taking "a" as a further hex digit.
  std::string users = expected + std::string("\x01\x02" "ab\x00\x00", 6);
  EXPECT_EQ(ReadFile("qp/BRETTER.DB1"), boards);
  EXPECT_EQ(ReadFile("qp/USER.DB1"), users);
  EXPECT_EQ(ReadFile("qp/QPMAIN.CFG"), "");
}

TEST_F(DatabasesTest, StandInWritesQpmainAndAutoexec) {
  // Backslashes are halved twice, by the compiler and by the shell: four here become one in the
  // file.
  MakeQp("--key sendfiledir=C:\\\\SEND\\\\ --key 'timezone=W+1'");
  EXPECT_EQ(ReadFile("qp/QPMAIN.CFG"), "sendfiledir=C:\\SEND\\\r\ntimezone=W+1\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(Path("qp/AUTOEXEC")));
  // 10 + 8 bytes with the line ends, the 18 that the listing reports.
  WriteFile("qp/AUTOEXEC/00000001.MSG", "EMP: a@b\r\nBET: x\r\n");
  // The first body, "body" plus CR LF, fills its LEN of 6; "kurz" has 4 bytes against a LEN of 9.
  WriteFile("qp/AUTOEXEC/SWKINIT.ZER",
            "EMP: /NEU\r\nBET: Initmail\r\nLEN: 6\r\n\r\nbody\r\nEMP: /ZWEI\r\nLEN: 9\r\n\r\nkurz");
  std::string command = std::string("'") + QPSTUB_BINARY + "' list '" + Path("qp") + "' > '" +
                        Path("list.txt") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile("list.txt"),
            "send job 00000001.MSG (18 bytes)\n    EMP: a@b\n    BET: x\n"
            "init mails SWKINIT.ZER\n    board /NEU (6 bytes)\n"
            "    board /ZWEI (body shorter than LEN)\n");
}

TEST_F(DatabasesTest, LiveRecordsInFileOrder) {
  MakeQp("--board /ALT.X --deleted-board /OLD --board /B --board '/Gr\xC3\xBC\xC3\x9F" "e' "
         "--user 'x@y.de' --deleted-user gone --user '\xC3\x84rger@z.de'");
  EXPECT_EQ(ReadBoardDatabase(TheContext()), 3);
  EXPECT_EQ(Names(TheContext().board_list),
            (std::vector<std::string>{"/ALT.X", "/B", "/Gr\x81\xE1" "e"}));
  // The read must replace the list: "stale" may not show up among the two names.
  TheContext().address_book.Add("stale");
  EXPECT_EQ(ReadAddressBook(TheContext()), 2);
  EXPECT_EQ(Names(TheContext().address_book), (std::vector<std::string>{"x@y.de", "\x8Erger@z.de"}));
}

TEST_F(DatabasesTest, EmptyNamesAndOverlongRecords) {
  // An empty name still counts as a live record. The 200-character name exceeds the 90-byte
  // default record and comes last, so no later record follows it.
  MakeQp("--board '' --user '' --user " + std::string(200, 'u') + " --name-offset 40");
  EXPECT_EQ(ReadBoardDatabase(TheContext()), 1);
  EXPECT_EQ(Names(TheContext().board_list), std::vector<std::string>{""});
  EXPECT_EQ(ReadAddressBook(TheContext()), 2);
  EXPECT_EQ(Names(TheContext().address_book), (std::vector<std::string>{"", std::string(200, 'u')}));
}

TEST_F(DatabasesTest, ManyRecords) {
  std::string options;
  for (int i = 0; i < 3000; ++i) options += " --user u" + std::to_string(i);
  MakeQp(options);
  EXPECT_EQ(ReadAddressBook(TheContext()), 3000);
  EXPECT_EQ(std::string(TheContext().address_book.GetAt(2999)), "u2999");
}

TEST_F(DatabasesTest, FileCutInsideANameKeepsTheRecordsBefore) {
  // Default layout: header 128, records of 90 bytes, name field at 1 + 8.
  // Record 2 starts at 308; its text starts at 318.
  MakeQp("--board /A --board /B --board /CCCC --truncate-boards 320 "
         "--user a --user b --truncate-users 309");
  // The cut at 320 leaves two characters of the third board's name, which is dropped without a
  // message because two names were already read.
  EXPECT_EQ(ReadBoardDatabase(TheContext()), 2);
  EXPECT_EQ(Names(TheContext().board_list), (std::vector<std::string>{"/A", "/B"}));
  EXPECT_EQ(ReadAddressBook(TheContext()), 2);
}

struct BrokenCase {
  const char* what;
  std::string options;
  bool boards;  // which file is read
  // Without the line end, which the comparison adds.
  std::string report;
};

// A file that yields no live name is a read error, whether it is damaged or merely holds deleted
// records. In the last case the text starts at 138, so the cut at 140 leaves "ab" of "abcdef".
TEST_F(DatabasesTest, BrokenFilesStopWithTheirMessage) {
  const std::vector<BrokenCase> cases = {
      {"only deleted records", "--deleted-board /A --deleted-board /B", true,
       "[4] Lesefehler bei Datei 'BRETTER.DB1'"},
      {"no records at all", "", false, "[4] Lesefehler bei Datei 'USER.DB1'"},
      {"record length 0", "--user a --user b --record-length 0", false,
       "[4] Lesefehler bei Datei 'USER.DB1'"},
      {"header length past the end", "--board /A --header-length 60000 --truncate-boards 300", true,
       "[4] Lesefehler bei Datei 'BRETTER.DB1'"},
      {"name offset past the end", "--board /A --name-offset 65000 --truncate-boards 300", true,
       "[4] Lesefehler bei Datei 'BRETTER.DB1'"},
      {"header cut before the layout values", "--board /A --truncate-boards 50", true,
       "[4] Lesefehler bei Datei 'BRETTER.DB1'"},
      {"cut inside the only name", "--user abcdef --truncate-users 140", false,
       "[4] Lesefehler bei Datei 'USER.DB1'"},
  };
  for (const BrokenCase& row : cases) {
    // Starts each row from an empty place, so no file of the row before can be read.
    std::filesystem::remove_all(Path("qp"));
    MakeQp(row.options);
    SCOPED_TRACE(row.what);
    const std::string out = StopOutput([&] {
      if (row.boards) {
        ReadBoardDatabase(TheContext());
      } else {
        ReadAddressBook(TheContext());
      }
    });
    EXPECT_EQ(out, row.report + "\n");
  }
}

// A damaged file whose records are one byte long: every byte is a live
// record with an empty name. The list stops at the 32768th, as a heap that
// ran out would have, instead of growing with the file.
TEST_F(DatabasesTest, MoreLiveRecordsThanAListHoldsStopAsOutOfMemory) {
  // Needed for the directory and qp_directory; the board file it makes is overwritten below.
  MakeQp("--user a");
  std::string file(82, '\0');
  file[34] = 1;   // record length
  file[36] = 82;  // header length
  // 40000 records of one byte, well over the 32768 limit; flags 0 means live and the zero after it
  // is read as the name length.
  file += std::string(40000, '\0');
  WriteFile("qp/BRETTER.DB1", file);
  EXPECT_EQ(StopOutput([&] {
              // Installed before the read, whose expected end is the out-of-memory message.
              InstallAllocationFailureHandler();
              ReadBoardDatabase(TheContext());
            }),
            "[2] Zu wenig Speicher\n");
}

TEST_F(DatabasesTest, MissingFileStopsWithItsPath) {
  MakeQp("--no-boards --user a");
  // A file that cannot be opened is reported as [3] with its full path, while the read errors
  // above are [4] with the bare file name.
  EXPECT_EQ(StopOutput([&] { ReadBoardDatabase(TheContext()); }),
            Shown("[3] " + Utf8ToCp437("Datei '") + Path("qp") + "/BRETTER.DB1" +
                  Utf8ToCp437("' kann nicht geöffnet werden") + "\n"));
}

}  // namespace
