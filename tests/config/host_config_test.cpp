// QPMAIN.CFG, the next free file number and the temporary directory.
#include "config/host_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/filter_context.h"
#include "run/messages.h"
#include "config/config_fixture.h"

namespace {

// The host values live in the one shared context, so they are reset before and after each test.
// TMP and TEMP are removed as well, which keeps the surroundings of the test run from deciding the
// temporary directory.
class HostConfigTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    TheContext().host = HostValues();
    SetVariable("TMP", std::nullopt);
    SetVariable("TEMP", std::nullopt);
  }
  void TearDown() override {
    TheContext().host = HostValues();
    ConfigFixture::TearDown();
  }
  HostValues& Host() { return TheContext().host; }
};

TEST_F(HostConfigTest, DefaultsWhenQpmainHasNeitherKey) {
  // The key sendfiledir is present but empty, which counts as not given: the send directory falls
  // back to the QP directory.
  WriteFile("qp/QPMAIN.CFG", "USERNAME=someone\r\nshowmsgdatum=n\r\nsendfiledir=\r\n");
  ReadHostConfig(Path("qp"), std::nullopt, TheContext().host, Reporter(TheContext()));
  EXPECT_EQ(Host().qp_directory, Path("qp") + "/");
  EXPECT_EQ(Host().autoexec_directory, Path("qp") + "/AUTOEXEC/");
  EXPECT_EQ(Host().send_file_directory, Path("qp") + "/");
  EXPECT_EQ(Host().time_zone, "S+2");
  EXPECT_EQ(Host().mark_width, 25);
  EXPECT_EQ(Host().next_file_number, 0u);
  // Without a setting for the temporary directory nothing is searched for, and the path stays
  // empty.
  EXPECT_FALSE(Host().temp_directory_given);
  EXPECT_EQ(Host().temp_directory, "");
}

TEST_F(HostConfigTest, ValuesOfQpmainAndTheNextFileNumber) {
  MakeDirectory("send");
  // The value ends in a slash and a blank. The blank is dropped and the slash is not doubled.
  WriteFile("qp/QPMAIN.CFG", "sendfiledir=" + Path("send") + "/ \r\ntimezone=W+1\r\n");
  WriteFile("qp/AUTOEXEC/00000041.MSG", "");
  WriteFile("qp/AUTOEXEC/00000007.MSD", "");
  WriteFile("send/00000040.SWK", "");
  ReadHostConfig(Path("qp") + "/", std::nullopt, TheContext().host, Reporter(TheContext()));
  EXPECT_EQ(Host().qp_directory, Path("qp") + "/");
  EXPECT_EQ(Host().send_file_directory, Path("send") + "/");
  EXPECT_EQ(Host().time_zone, "W+1");
  // The largest number among the files is 41, from AUTOEXEC, so 42 is next. The 40 in the send
  // directory and the 7 do not matter.
  EXPECT_EQ(Host().next_file_number, 42u);
}

TEST_F(HostConfigTest, BackslashPathsKeepTheirForm) {
  WriteFile("qp/QPMAIN.CFG", "");
  WriteFile("qp/AUTOEXEC/00000003.MSG", "");
  // A path without any slash gets backslashes as separators, yet the file in AUTOEXEC is still
  // found and 3 leads to 4.
  ReadHostConfig(std::string("qp"), std::nullopt, TheContext().host, Reporter(TheContext()));
  EXPECT_EQ(Host().qp_directory, "qp\\");
  EXPECT_EQ(Host().autoexec_directory, "qp\\AUTOEXEC\\");
  EXPECT_EQ(Host().next_file_number, 4u);
}

TEST_F(HostConfigTest, NoQpDirectorySetsNothing) {
  // With no QP directory even an empty temporary setting, which otherwise starts a search, has no
  // effect.
  ReadHostConfig(std::nullopt, std::string(""), TheContext().host, Reporter(TheContext()));
  EXPECT_EQ(Host().qp_directory, "");
  EXPECT_FALSE(Host().temp_directory_given);
}

TEST_F(HostConfigTest, UnreadableQpmainStopsWithMessage52Only) {
  // All three causes end in the same message. The repeated key differs in case, so keys are
  // compared without regard to it.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"missing", std::nullopt},
      {"repeated key", "timezone=S+1\r\nTimeZone=S+2\r\n"},
      {"bad yes/no value", "showmsgdatum=vielleicht\r\n"},
  };
  for (const auto& [what, content] : cases) {
    // The directory is emptied for each row so that no row reads the QPMAIN.CFG of the one before.
    std::filesystem::remove_all(Path("qp"));
    MakeDirectory("qp");
    if (content) WriteFile("qp/QPMAIN.CFG", *content);
    SCOPED_TRACE(what);
    // The whole output is compared, so a second message beside number 52 would fail the row.
    EXPECT_EQ(StopOutput([&] {
                ReadHostConfig(Path("qp"), std::nullopt, TheContext().host, Reporter(TheContext()));
              }),
              "[52] Fehler beim Lesen der QPMAIN.CFG / Falsches QP-Verzeichnis angegeben ?\n")
        << what;
  }
}

// The files are created before the call, in the directory the pattern names. The pattern is
// relative to the scratch directory, and its $ signs mark the digit positions.
struct NumberCase {
  const char* what;
  std::vector<std::string> files;
  std::string pattern;
  int32_t expected;
};

TEST_F(HostConfigTest, NextFreeNumber) {
  // A name counts only if it has a digit at each $ and matches the rest of the pattern. For
  // "EX$$$.TXT" the files give 1 and 10, EY099 does not fit, and the result is 11. Where nothing
  // counts, the result is 0.
  const std::vector<NumberCase> cases = {
      {"largest plus one", {"00000007.SWK", "00000012.SWK"}, "d/$$$$$$$$.SWK", 13},
      {"a short name does not count", {"12.SWK"}, "d/$$$$$$$$.SWK", 0},
      {"short names beside a full one", {"12.SWK", "00000003.SWK"}, "d/$$$$$$$$.SWK", 4},
      {"a letter in a digit position", {"0000007A.SWK", "0000000X.SWK"}, "d/$$$$$$$$.SWK", 0},
      {"case of the name is ignored", {"00000099.swk"}, "d/$$$$$$$$.SWK", 100},
      {"other extension", {"00000005.MSG"}, "d/$$$$$$$$.SWK", 0},
      {"no files", {}, "d/$$$$$$$$.SWK", 0},
      {"fixed characters around the digits", {"EX001.TXT", "EX010.TXT", "EY099.TXT"},
       "d/EX$$$.TXT", 11},
      {"no $ at all", {"00000001.SWK"}, "d/00000001.SWK", 0},
      {"$ only in the directory part", {"A.SWK"}, "d$/A.SWK", 0},
      {"missing directory", {}, "nowhere/$$$$$$$$.SWK", 0},
  };
  for (const NumberCase& row : cases) {
    std::filesystem::remove_all(Path("d"));
    std::filesystem::remove_all(Path("d$"));
    MakeDirectory("d");
    MakeDirectory("d$");
    for (const std::string& file : row.files) {
      // Comparing from position 0 asks whether the pattern starts with "d$", and the files then go
      // into that directory.
      WriteFile((row.pattern.rfind("d$", 0) == 0 ? "d$/" : "d/") + file, "");
    }
    EXPECT_EQ(NextFreeNumber(Path(row.pattern)), row.expected) << row.what;
  }
  // A directory with a matching name is not a file.
  std::filesystem::remove_all(Path("d"));
  MakeDirectory("d/00000050.SWK");
  EXPECT_EQ(NextFreeNumber(Path("d/$$$$$$$$.SWK")), 0);
}

TEST_F(HostConfigTest, FindTempDirSkipsReadOnlyAndMissingCandidates) {
  std::string read_only = MakeDirectory("ro");
  std::string usable = MakeDirectory("usable");
  WriteFile("plainfile", "");
  // Reading and entering stay allowed but writing does not, so a check for mere existence would
  // wrongly accept this directory.
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_exec);
  std::string found;

  SetVariable("TMP", read_only);
  SetVariable("TEMP", usable);
  ASSERT_TRUE(FindTempDir(found));
  EXPECT_EQ(found, usable);

  SetVariable("TMP", std::nullopt);
  // Cleared before each further call, so that the result of the previous one cannot pass for a new
  // one.
  found.clear();
  ASSERT_TRUE(FindTempDir(found));
  EXPECT_EQ(found, usable);

  // Neither candidate is a directory: one is a file, the other does not exist.
  SetVariable("TMP", Path("plainfile"));
  SetVariable("TEMP", Path("missing"));
  found.clear();
  ASSERT_TRUE(FindTempDir(found));
  EXPECT_EQ(found, Root()) << "the current directory comes next";

  SetVariable("TMP", "usable");
  found.clear();
  ASSERT_TRUE(FindTempDir(found));
  EXPECT_EQ(found, usable) << "a relative value becomes a full path";
}

TEST_F(HostConfigTest, TemporaryDirectoryFromTheSetting) {
  WriteFile("qp/QPMAIN.CFG", "");
  std::string usable = MakeDirectory("usable");
  SetVariable("TEMP", usable);

  // An empty setting asks for a search, which finds TEMP because SetUp removed TMP. The separator
  // is added to the result.
  ReadHostConfig(Path("qp"), std::string(""), TheContext().host, Reporter(TheContext()));
  EXPECT_TRUE(Host().temp_directory_given);
  EXPECT_EQ(Host().temp_directory, usable + "/");

  ReadHostConfig(Path("qp"), std::string("C:\\TEMP"), TheContext().host, Reporter(TheContext()));
  EXPECT_TRUE(Host().temp_directory_given);
  EXPECT_EQ(Host().temp_directory, "C:\\TEMP\\") << "taken as given, not checked";

  // The values from the call before are still in place, so this shows that a run without the
  // setting clears them.
  ReadHostConfig(Path("qp"), std::nullopt, TheContext().host, Reporter(TheContext()));
  EXPECT_FALSE(Host().temp_directory_given);
  EXPECT_EQ(Host().temp_directory, "");
}

}  // namespace
