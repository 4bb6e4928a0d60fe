// The header block of generated messages, the time texts and the byte copy.
#include "report/framing.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <unistd.h>
#include <regex>
#include <string>

#include "run/filter_context.h"
#include "report_test_support.h"

namespace {

using report_test::LocalSeconds;
using report_test::ReadAll;
using report_test::ScopedZone;

// Gives each test a fresh context and a directory of its own that is removed afterwards.
class FramingTest : public ::testing::Test {
 protected:
  std::string TempPath(const char* name) {
    // Process id and test name are both part of the directory, so test programs running side by
    // side do not meet. Within one test every call returns a path in the same directory; the file
    // itself is not created.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("swk_framing_" + std::to_string(::getpid()) +
                                 "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    dirs_.push_back(dir);
    return (dir / name).string();
  }
  void TearDown() override {
    // The same directory is listed once for each TempPath call. Removing it again is harmless,
    // since remove_all accepts a path that is gone.
    for (auto& dir : dirs_) std::filesystem::remove_all(dir);
  }

  FilterContext context;
  std::vector<std::filesystem::path> dirs_;
};

// The sign works as in the zone text: S+2 takes two hours off, so 01:30 becomes 23:30 of the day
// before, and S-1 adds one. Only whole hours count: S+1:30 turns 01:30 into 00:30. A text without
// a number changes nothing.
TEST_F(FramingTest, UtcStampSubtractsZoneHoursAndRollsBackTheCalendar) {
  // A zone without summer time, so that the difference seen comes from the configured hours alone.
  ScopedZone zone("UTC0");
  struct Case {
    const char* zone_text;
    int64_t local;
    const char* expected;
  } cases[] = {
      {"S+2", LocalSeconds(1997, 3, 25, 1, 30), "19970324233000"},
      {"S-1", LocalSeconds(1997, 3, 25, 1, 30), "19970325023000"},
      {"S+2", LocalSeconds(1997, 3, 1, 0, 59, 7), "19970228225907"},
      {"S+2", LocalSeconds(1996, 3, 1, 1, 0), "19960229230000"},
      {"S+2", LocalSeconds(1997, 1, 1, 0, 30), "19961231223000"},
      {"S-3", LocalSeconds(1997, 12, 31, 22, 0), "19980101010000"},
      {"S+1:30", LocalSeconds(1997, 3, 25, 1, 30), "19970325003000"},
      {"S+10", LocalSeconds(1997, 3, 25, 12, 0), "19970325020000"},
      {"S", LocalSeconds(1997, 3, 25, 12, 0), "19970325120000"},
      {"", LocalSeconds(1997, 3, 25, 12, 0), "19970325120000"},
  };
  for (const Case& c : cases) {
    context.host.time_zone = c.zone_text;
    EXPECT_EQ(FormatTime(true, c.local, false, context.host), c.expected) << "zone '" << c.zone_text << "'";
  }
}

// The third argument cuts the text down to the time. Seconds are dropped, not rounded: 14:05:59
// stays 14:05.
TEST_F(FramingTest, LocalFormsShowDayMonthFullYearAndTime) {
  ScopedZone zone("UTC0");
  EXPECT_EQ(FormatTime(false, LocalSeconds(1997, 1, 5, 9, 7), false, context.host), "05.01.1997, 09:07");
  EXPECT_EQ(FormatTime(false, LocalSeconds(1997, 1, 5, 9, 7), true, context.host), "09:07");
  EXPECT_EQ(FormatTime(false, LocalSeconds(1997, 3, 25, 14, 5, 59), false, context.host), "25.03.1997, 14:05");
  EXPECT_EQ(FormatTime(false, LocalSeconds(2026, 12, 31, 23, 59), false, context.host), "31.12.2026, 23:59");
}

TEST_F(FramingTest, TimeTextsFollowTheLocalZone) {
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  context.host.time_zone = "S+2";
  // 25 March 1997 was winter time in this zone; the stamp is still the
  // wall-clock time minus the configured hours, not real UTC.
  int64_t t = LocalSeconds(1997, 3, 25, 1, 30);
  EXPECT_EQ(FormatTime(false, t, false, context.host), "25.03.1997, 01:30");
  // Real UTC would be 00:30 on the 25th; the two configured hours give 23:30 on the 24th.
  EXPECT_EQ(FormatTime(true, t, false, context.host), "19970324233000");
}

TEST_F(FramingTest, UtcStampOfTheDoubledAutumnHourKeepsEachMoment) {
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  context.host.time_zone = "S+2";
  // 26 October 1997, 02:30 happened twice: first in summer time (00:30
  // UTC), an hour later in winter time (01:30 UTC). Each moment minus two
  // hours, read locally: 00:30 and 01:30 summer time.
  const int64_t summer = 877825800;  // 1997-10-26 00:30:00 UTC
  const int64_t winter = summer + 3600;
  EXPECT_EQ(FormatTime(false, summer, false, context.host), "26.10.1997, 02:30");
  EXPECT_EQ(FormatTime(false, winter, false, context.host), "26.10.1997, 02:30");
  // The hours have to come off the count of seconds. Taken off the local text, 02:30 in both
  // cases, they would give the two moments the same stamp.
  EXPECT_EQ(FormatTime(true, summer, false, context.host), "19971026003000");
  EXPECT_EQ(FormatTime(true, winter, false, context.host), "19971026013000");
}

// The \1 in the pattern requires the MID to repeat the very stamp of the EDA line, so both must
// come from one reading of the clock. Two blocks are written to show that nothing stands between
// or after them.
TEST_F(FramingTest, HeaderBlockNamesSortwerkAndSharesTheStamp) {
  context.host.time_zone = "S+2";
  context.settings.domain = "point.example.de";
  std::string path = TempPath("header");
  File out;
  ASSERT_TRUE(out.Open(path, File::Mode::kWrite));
  WriteGeneratedHeader(out, context);
  WriteGeneratedHeader(out, context);
  ASSERT_TRUE(out.Close());
  std::string text = ReadAll(path);
  std::regex block(
      "ABS: Sortwerk@point\\.example\\.de\r\n"
      "ROT: \r\n"
      "EDA: ([0-9]{14})S\\+2\r\n"
      "MID: \\1([0-9]{1,5})@swk\\.point\\.example\\.de\r\n"
      "MAILER: Sortwerk V1\\.41\r\n");
  std::smatch first;
  // The first match must begin at the start of the text, and what follows it must be exactly one
  // more block.
  ASSERT_TRUE(std::regex_search(text, first, block, std::regex_constants::match_continuous)) << text;
  // Kept in a variable because the match results point into the string they were made from.
  std::string rest = first.suffix();
  std::smatch second;
  ASSERT_TRUE(std::regex_match(rest, second, block)) << rest;
  // The pattern would let five digits go up to 99999, so the upper limit is checked separately.
  EXPECT_LE(std::stoi(first[2]), 32767);
  EXPECT_LE(std::stoi(second[2]), 32767);
}

// With no domain in the settings, origin_system is used, and kDefaultDomain if that is missing
// too. ABS and MID must agree on it, so both are looked for in each case.
TEST_F(FramingTest, HeaderDomainFallsBackToRoutingThenToTheDefault) {
  context.host.time_zone = "S+2";
  std::string path = TempPath("fallback");
  File out;
  ASSERT_TRUE(out.Open(path, File::Mode::kWrite));
  WriteGeneratedHeader(out, context);
  context.origin_system = "box.example";
  WriteGeneratedHeader(out, context);
  ASSERT_TRUE(out.Close());
  std::string text = ReadAll(path);
  EXPECT_NE(text.find("ABS: Sortwerk@" + std::string(kDefaultDomain) + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@swk." + std::string(kDefaultDomain) + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ABS: Sortwerk@box.example\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@swk.box.example\r\n"), std::string::npos) << text;
}

// A caller whose report file could not be opened may still write the header: nothing happens and
// the stream stays closed.
TEST_F(FramingTest, HeaderOnClosedStreamIsNoOp) {
  File closed;
  WriteGeneratedHeader(closed, context);
  EXPECT_FALSE(closed.IsOpen());
}

// The zone at the end of the text does not shift the time: 12:05 with S+2 stays 12:05. As usual
// for std::tm, years count from 1900 and months from 0.
TEST_F(FramingTest, ZcDateKeepsWallClockAndNormalises) {
  ScopedZone zone("UTC0");
  std::tm a = ParseZcDate("19970325120500S+2");
  EXPECT_EQ(a.tm_year, 97);
  EXPECT_EQ(a.tm_mon, 2);
  EXPECT_EQ(a.tm_mday, 25);
  EXPECT_EQ(a.tm_hour, 12);
  EXPECT_EQ(a.tm_min, 5);
  EXPECT_EQ(a.tm_sec, 0);
  EXPECT_EQ(a.tm_wday, 2);  // a Tuesday
  // 1997 had no 29 February, which makes it 1 March, and hour 24 moves on to 0:00 on 2 March.
  std::tm b = ParseZcDate("19970229240000W-1:00");
  EXPECT_EQ(b.tm_mon, 2);
  EXPECT_EQ(b.tm_mday, 2);
  EXPECT_EQ(b.tm_hour, 0);
}

// The day of the year is 0 whatever the date, so it must not be relied on. The -1 leaves it to
// mktime to find out whether summer time applies.
TEST_F(FramingTest, CurrentTimeLeavesDaylightSavingOpen) {
  std::tm now = CurrentTime(context);
  EXPECT_EQ(now.tm_yday, 0);
  EXPECT_EQ(now.tm_isdst, -1);
  EXPECT_GE(now.tm_year, 100);
}

TEST_F(FramingTest, CopyStreamBytesCopiesTheCountInPieces) {
  std::string source_path = TempPath("source");
  std::string data;
  // The letters repeat every 26 bytes, which does not divide 8192, so a piece of that size copied
  // twice or left out would change the text.
  for (int i = 0; i < 20000; ++i) data += static_cast<char>('a' + i % 26);
  {
    File f;
    ASSERT_TRUE(f.Open(source_path, File::Mode::kWrite));
    f.Write(data);
    ASSERT_TRUE(f.Close());
  }
  // The counts lie on and around 8192, where one piece ends and the next begins. 50000 is more
  // than the source has: the copy ends after 20000 bytes without stopping the run.
  for (int64_t count : {int64_t{0}, int64_t{1}, int64_t{8191}, int64_t{8192}, int64_t{8193}, int64_t{20000},
                        int64_t{50000}}) {
    File source;
    ASSERT_TRUE(source.Open(source_path, File::Mode::kRead));
    // Read a little first: rewind must start the copy at byte 0 again.
    char skip[10];
    source.Read(skip, sizeof skip);
    std::string dest_path = TempPath("dest");
    File dest;
    ASSERT_TRUE(dest.Open(dest_path, File::Mode::kWrite));
    CopyStreamBytes(source, dest, count, true, context);
    ASSERT_TRUE(dest.Close());
    size_t expected = static_cast<size_t>(std::min<int64_t>(count, 20000));
    EXPECT_EQ(ReadAll(dest_path), data.substr(0, expected)) << "count " << count;
  }
}

// Four bytes have been read, so three more are bytes 4 to 6. The copy must go on from where the
// reader stands, even if the stream has already buffered more of the file.
TEST_F(FramingTest, CopyStreamBytesWithoutRewindContinuesFromThePosition) {
  std::string source_path = TempPath("source");
  {
    File f;
    ASSERT_TRUE(f.Open(source_path, File::Mode::kWrite));
    f.Write("0123456789");
    ASSERT_TRUE(f.Close());
  }
  File source;
  ASSERT_TRUE(source.Open(source_path, File::Mode::kRead));
  char skip[4];
  source.Read(skip, sizeof skip);
  std::string dest_path = TempPath("dest");
  File dest;
  ASSERT_TRUE(dest.Open(dest_path, File::Mode::kWrite));
  CopyStreamBytes(source, dest, 3, false, context);
  ASSERT_TRUE(dest.Close());
  EXPECT_EQ(ReadAll(dest_path), "456");
}

}  // namespace

namespace {

// Has the same context and directory handling as the tests above, under a name of its own.
class ReportFileTest : public FramingTest {};

TEST_F(ReportFileTest, DirectoryReceivesANewFileWithAGeneratedName) {
  std::filesystem::path dir = std::filesystem::path(TempPath("spool"));
  // The directory has to be there before the call, because TempPath creates only its parent.
  std::filesystem::create_directories(dir);
  File& stream = OpenReportFile(dir.string(), context);
  ASSERT_TRUE(stream.IsOpen());
  stream.Write("x");
  ASSERT_TRUE(stream.Close());
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  // At most two hex digits, six more characters and ".zer" make 12, which fits the 8.3 form.
  EXPECT_TRUE(std::regex_match(names[0], std::regex("[0-9a-f]{1,2}[0-9a-z]{6}\\.zer"))) << names[0];
  EXPECT_LE(names[0].size(), 12u);
}

// A plain file name is appended to: the second report follows the first in the same file.
TEST_F(ReportFileTest, FileNameIsExtendedByEveryReport) {
  std::string path = TempPath("BERICHT.ZER");
  for (const char* text : {"eins", "zwei"}) {
    File& stream = OpenReportFile(path, context);
    ASSERT_TRUE(stream.IsOpen());
    stream.Write(text);
    ASSERT_TRUE(stream.Close());
  }
  EXPECT_EQ(ReadAll(path), "einszwei");
}

// The dollar signs become a number of as many digits, the first one not taken: 00 and 01 exist, so
// the two reports get 02 and 03. The files are looked up in capitals although the name was given
// in small letters.
TEST_F(ReportFileTest, DollarSignsInAFileNameAreNumbered) {
  std::filesystem::path dir = std::filesystem::path(TempPath("x")).parent_path();
  for (const char* name : {"BER00.ZER", "BER01.ZER"}) {
    File f;
    ASSERT_TRUE(f.Open((dir / name).string(), File::Mode::kWrite));
    ASSERT_TRUE(f.Close());
  }
  for (int i = 0; i < 2; ++i) {
    File& stream = OpenReportFile((dir / "ber$$.zer").string(), context);
    ASSERT_TRUE(stream.IsOpen());
    stream.Write("neu");
    ASSERT_TRUE(stream.Close());
  }
  EXPECT_EQ(ReadAll((dir / "BER02.ZER").string()), "neu");
  EXPECT_EQ(ReadAll((dir / "BER03.ZER").string()), "neu");
  // The file that was there before is left untouched.
  EXPECT_EQ(ReadAll((dir / "BER00.ZER").string()), "");
}

// Three targets end the run with status 1: a directory that does not exist, a name of more than 8
// characters and an extension of more than 3.
TEST_F(ReportFileTest, InvalidTargetsStopTheRun) {
  std::string dir = std::filesystem::path(TempPath("x")).parent_path().string();
  EXPECT_EXIT(OpenReportFile(dir + "/missing/", context), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(OpenReportFile(dir + "/NAMETOOLONG.ZER", context), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(OpenReportFile(dir + "/BERICHT.ZERX", context), ::testing::ExitedWithCode(1), "");
}

// The name is valid here and only its directory is missing. That does not end the run, so callers
// have to expect a closed stream.
TEST_F(ReportFileTest, UnopenableFileIsAWarningAndLeavesTheStreamClosed) {
  std::string dir = std::filesystem::path(TempPath("x")).parent_path().string();
  File& stream = OpenReportFile(dir + "/NODIR/BERICHT.ZER", context);
  EXPECT_FALSE(stream.IsOpen());
}

}  // namespace
