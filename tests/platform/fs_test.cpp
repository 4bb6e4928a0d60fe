// The file-system layer: DOS paths over the host's, drive letters,
// case-insensitive lookup, wildcards and the directory services.
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/file_text.h"
#include "support/scratch_directory.h"

namespace {

// In each row the directory and the name joined give the path again, because the separator or the
// drive's colon stays with the directory part.
TEST(PathParts, BothSeparatorsSplit) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"C:\\QP\\QPMAIN.CFG", "C:\\QP\\", "QPMAIN.CFG"},
      {"/srv/qp/QPMAIN.CFG", "/srv/qp/", "QPMAIN.CFG"},
      {"C:\\QP/sub\\x.y", "C:\\QP/sub\\", "x.y"},
      {"C:NAME.TXT", "C:", "NAME.TXT"},
      {"NAME.TXT", "", "NAME.TXT"},
      {"dir\\", "dir\\", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
  }
  // The index counts from 0 and either separator qualifies: in a/b\c they stand at 1 and 3, and
  // the later one wins.
  EXPECT_EQ(LastPathSeparator("a/b\\c"), 3u);
  EXPECT_EQ(LastPathSeparator("abc"), std::string_view::npos);
  // Drives count from A = 1, so C is 3 and Z is 26. 0 means that the path does not begin with a
  // letter and a colon.
  EXPECT_EQ(DriveOfPath("c:\\x"), 3);
  EXPECT_EQ(DriveOfPath("Z:"), 26);
  EXPECT_EQ(DriveOfPath("1:"), 0);
  EXPECT_EQ(DriveOfPath("/c:"), 0);
}

// The part before the first dot needs one to eight characters, the part after it at most three.
// "A.B.C" fits because "B.C" is three long; ".TXT" fails because nothing stands before its dot.
TEST(PathParts, ShortFileNameHasEightAndThreeCharacters) {
  struct Case {
    const char* path;
    bool fits;
  } cases[] = {
      {"C:\\OUT\\ABCDEFGH.TXT", true},
      {"/long/directory.name/A.B", true},  // only the name part counts
      {"abcdefgh", true},
      {"A.", true},
      {"C:X.Y", true},
      {"A.B.C", true},  // the extension is all after the first dot
      {"ABCDEFGHI.TXT", false},
      {"A.TEXT", false},
      {".TXT", false},
      {"C:\\OUT\\", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasShortFileName(c.path), c.fits) << c.path;
}

TEST(MatchesWildcard, DosPatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README", true},       {"*.*", "a.b.c", true},       {"*", "x.msg", true},
      {"*.MSG", "0001.msg", true},   {"*.MSG", "0001.msd", false}, {"????.MSG", "0001.MSG", true},
      {"????.MSG", "001.MSG", false}, {"NAME.*", "name", true},    {"NAME.*", "NAME.TXT", true},
      {"NAME.*", "NAMES.TXT", false}, {"A*B", "AxxB", true},       {"A*B", "AxxBx", false},
      {"*SWK", "00000001.SWK", true}, {"", "", true},              {"", "x", false},
      {"\x81*", "\x81x", true},       {"\x9A*", "\x81x", false},  // only A-Z fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

// The tests use names relative to the working directory, which is root_ when a test starts.
// Results that come back absolute are compared with root_ in front.
class FsTest : public ScratchDirectory {
 protected:
  FsTest() : ScratchDirectory("sortwerk-fs-") {}
  void SetUp() override {
    ScratchDirectory::SetUp();
    // The layer answers with resolved paths; the temporary directory may lie
    // behind a link.
    root_ = std::filesystem::canonical(Root()).string();
  }
  // Goes straight to the host and not through the layer under test, so the name on disk has
  // exactly the spelling given.
  void Write(const std::string& path, const std::string& content) {
    std::ofstream(root_ + "/" + path, std::ios::binary) << content;
  }
  // Creates one level only, so a parent has to be made before its child. A failed assertion here
  // leaves just this helper; the test itself goes on.
  void Dir(const std::string& path) { ASSERT_EQ(mkdir((root_ + "/" + path).c_str(), 0777), 0); }
  // Asks the host, which gives the drive tests a check that does not depend on CurrentDirectory().
  std::string Cwd() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
  }

  std::string root_;
};

TEST_F(FsTest, ExistingComponentsAreFoundWithoutRegardToCase) {
  Dir("Qp");
  Dir("Qp/AutoExec");
  Write("Qp/AutoExec/Job.MSG", "x");
  // The result carries the spelling found on disk and "/" as separator, whatever the caller wrote.
  EXPECT_EQ(ResolvePath("QP\\AUTOEXEC\\JOB.MSG"), "Qp/AutoExec/Job.MSG");
  EXPECT_EQ(ResolvePath("qp/autoexec/job.msg"), "Qp/AutoExec/Job.MSG");
  // A trailing separator survives the resolution, here as "/".
  EXPECT_EQ(ResolvePath(root_ + "\\qp\\AUTOEXEC\\"), root_ + "/Qp/AutoExec/");
  // A new name is kept as the program formed it, below the resolved
  // directory; nothing below a missing name is looked up.
  EXPECT_EQ(ResolvePath("QP\\AUTOEXEC\\NEU.MSG"), "Qp/AutoExec/NEU.MSG");
  EXPECT_EQ(ResolvePath("QP\\MISSING\\AUTOEXEC"), "Qp/MISSING/AUTOEXEC");
  // The umlauts fold as the program's own case conversion folds them: it
  // upper-cases file names (SENDEN) as DOS did.
  Write("\x81" "ber", "x");
  // In code page 437 \x9A is the capital of \x81, so the existing file is found. The next name has
  // no counterpart on disk and comes back unchanged.
  EXPECT_EQ(ResolvePath("\x9A" "BER"), "\x81" "ber");
  EXPECT_EQ(ResolvePath("\x9A" "BEL"), "\x9A" "BEL");
}

// Linux users name files in UTF-8; the names the program has are code page
// 437 (converted from a UTF-8 pattern file, or upper-cased by it).
TEST_F(FsTest, ComponentsAlsoMatchTheirUtf8Form) {
  Dir("M\xC3\xA4rkte");
  Write("M\xC3\xA4rkte/gr\xC3\xBC\xC3\x9F" "e.txt", "x");
  EXPECT_EQ(ResolvePath("M\x84rkte/gr\x81\xE1" "e.txt"), "M\xC3\xA4rkte/gr\xC3\xBC\xC3\x9F" "e.txt");
  // \x8E and \x9A are the capitals of \x84 and \x81, so this lookup has to fold the case and
  // convert to UTF-8 in the same comparison. \xE1 is the same in both spellings.
  EXPECT_EQ(ResolvePath("M\x8ERKTE\\GR\x9A\xE1" "E.TXT"), "M\xC3\xA4rkte/gr\xC3\xBC\xC3\x9F" "e.txt");
  EXPECT_TRUE(FileExists("m\x84rkte/GR\x9A\xE1" "E.txt"));
  // A new file keeps the code page 437 bytes; a name that is not the UTF-8
  // of the component (here: the code page 437 bytes read as Latin-1) does
  // not match.
  EXPECT_EQ(ResolvePath("M\x84rkte/neu\x81.txt"), "M\xC3\xA4rkte/neu\x81.txt");
  // The UTF-8 form of code page 437's \x81 is C3 BC, not C2 81, so this file must not be taken for
  // it.
  Write("\xC2\x81" "x", "x");
  EXPECT_EQ(ResolvePath("\x81" "x"), "\x81" "x");
}

TEST_F(FsTest, ExactNameWinsThenTheFirstInByteOrder) {
  Write("data.txt", "lower");
  Write("DATA.TXT", "upper");
  Write("Data.txt", "mixed");
  // Three names differ only in case, so this test needs a host file system that tells them apart.
  // The exact spelling is taken although "DATA.TXT" sorts before it.
  EXPECT_EQ(ResolvePath("Data.txt"), "Data.txt");
  EXPECT_EQ(ResolvePath("dAtA.TxT"), "DATA.TXT");  // 'D' < 'd'
}

TEST_F(FsTest, FileOpensThroughTheResolution) {
  Dir("Sub");
  Write("Sub/Data.TXT", "content");
  File in;
  ASSERT_TRUE(in.Open("SUB\\DATA.TXT", File::Mode::kRead));
  char buffer[16] = {};
  // Sixteen bytes are asked for and seven come back. The zeroed buffer supplies the end of the
  // string for the comparison below.
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 7u);
  EXPECT_STREQ(buffer, "content");
  File out;
  // The directory is found in its own case, while the new file keeps the spelling given here.
  ASSERT_TRUE(out.Open("sub\\NEW.TXT", File::Mode::kWrite));
  ASSERT_TRUE(out.Write("neu"));
  // Closing comes before the check because written bytes may still be in the buffer.
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(ReadWholeFile(root_ + "/Sub/NEW.TXT"), "neu");
}

TEST_F(FsTest, TemporaryFileIsNeverOpenedThroughALink) {
  Write("target", "precious");
  ASSERT_EQ(symlink((root_ + "/target").c_str(), (root_ + "/SWKOUT.TMP").c_str()), 0);
  File temporary;
  // The last argument asks for a temporary file. The name is already taken by a link, so opening
  // must fail; following the link would empty the target.
  EXPECT_FALSE(temporary.Open("SWKOUT.TMP", File::Mode::kWrite, true));
  EXPECT_EQ(ReadWholeFile(root_ + "/target"), "precious");
  File fresh;
  ASSERT_TRUE(fresh.Open("SWKTMP.TMP", File::Mode::kReadWrite, true));
  struct stat info;
  ASSERT_EQ(stat((root_ + "/SWKTMP.TMP").c_str(), &info), 0);
  // Only the owner may read and write a temporary file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FsTest, DriveLettersMapThroughTheEnvironment) {
  Dir("c");
  Dir("c/Qp");
  Write("c/Qp/QPMAIN.CFG", "x");
  // SWKDRIVE_ plus the letter names the host directory that serves as the root of that drive.
  SetVariable("SWKDRIVE_C", root_ + "/c");
  EXPECT_EQ(ResolvePath("C:\\QP\\qpmain.cfg"), root_ + "/c/Qp/QPMAIN.CFG");
  EXPECT_EQ(ResolvePath("c:/qp/"), root_ + "/c/Qp/");
  EXPECT_EQ(ResolvePath("D:\\X"), std::nullopt);  // not mapped: invalid drive
  EXPECT_TRUE(DriveValid(3));
  EXPECT_FALSE(DriveValid(4));
  EXPECT_TRUE(FileExists("C:\\QP\\QPMAIN.CFG"));
  File file;
  // Opening reports the unmapped drive as a failure, even for a file that would be newly created.
  EXPECT_FALSE(file.Open("D:\\X", File::Mode::kWrite));
}

// The steps build on each other: each expectation depends on the drive and directory changes made
// before it, so their order matters.
TEST_F(FsTest, CurrentDriveAndDirectoryPerDrive) {
  Dir("c");
  Dir("c/sub");
  Dir("d");
  Dir("d/Work");
  SetVariable("SWKDRIVE_C", root_ + "/c");
  SetVariable("SWKDRIVE_D", root_ + "/d");
  EXPECT_EQ(CurrentDrive(), 0);  // outside every mapped drive
  EXPECT_EQ(CurrentDirectory(), root_);

  ASSERT_TRUE(ChangeDirectory("C:\\SUB"));  // the drive is not current: only remembered
  EXPECT_EQ(Cwd(), root_);
  EXPECT_EQ(CurrentDirectoryOf(3), "C:/sub");
  // Only now does the working directory move, and it goes to the directory remembered for C, not
  // to C's root.
  ASSERT_TRUE(ChangeDrive(3));
  EXPECT_EQ(Cwd(), root_ + "/c/sub");
  EXPECT_EQ(CurrentDrive(), 3);
  EXPECT_EQ(CurrentDirectory(), "C:/sub");
  EXPECT_EQ(CurrentDirectoryOf(4), "D:/");

  ASSERT_TRUE(ChangeDrive(4));  // D's root at first
  EXPECT_EQ(Cwd(), root_ + "/d");
  ASSERT_TRUE(ChangeDirectory("work"));
  EXPECT_EQ(CurrentDirectory(), "D:/Work");
  ASSERT_TRUE(ChangeDrive(3));  // C keeps its directory
  EXPECT_EQ(Cwd(), root_ + "/c/sub");
  EXPECT_EQ(CurrentDirectoryOf(4), "D:/Work");
  // C is current here, and no separator follows the colon, so the name starts from D's remembered
  // directory and not from D's root.
  EXPECT_EQ(ResolvePath("D:FILE"), root_ + "/d/Work/FILE");  // relative to D's directory

  EXPECT_FALSE(ChangeDrive(5));
  EXPECT_FALSE(ChangeDirectory("C:\\MISSING"));
  EXPECT_FALSE(ChangeDirectory("MISSING"));
  // None of the three refused changes may have moved the working directory.
  EXPECT_EQ(Cwd(), root_ + "/c/sub");
}

TEST_F(FsTest, FullPathFoldsDotsAndMakesNamesAbsolute) {
  Dir("a");
  Dir("a/B");
  // "..", once reached, removes "b" and "." removes nothing, which leaves a/x.txt.
  EXPECT_EQ(FullPath("a\\b\\..\\.\\x.txt"), root_ + "/a/x.txt");
  // Unlike ResolvePath, FullPath drops the trailing separator.
  EXPECT_EQ(FullPath("A/b/"), root_ + "/a/B");
  EXPECT_EQ(FullPath("/x/../y"), "/y");
  EXPECT_EQ(FullPath("Z:\\x"), std::nullopt);
}

TEST_F(FsTest, AttributesAndExistence) {
  Dir("dir");
  Write("file", "12345");
  Write("locked", "x");
  chmod((root_ + "/locked").c_str(), 0444);
  EXPECT_TRUE(FileExists("FILE"));
  EXPECT_FALSE(FileExists("dir"));
  EXPECT_TRUE(DirectoryExists("DIR"));
  EXPECT_FALSE(DirectoryExists("file"));
  // -1 has every attribute bit set, so a caller must rule it out before testing single bits.
  EXPECT_EQ(GetFileAttributes("missing"), -1);
  EXPECT_NE(GetFileAttributes("dir") & kAttrDirectory, 0);
  EXPECT_EQ(GetFileAttributes("file") & (kAttrDirectory | kAttrReadOnly), 0);
  EXPECT_NE(GetFileAttributes("locked") & kAttrReadOnly, 0);
  auto info = GetFileInfo("file");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->size, 5);
  EXPECT_GT(info->time, 0);
}

TEST_F(FsTest, FindFirstAndNextInByteOrder) {
  Dir("Auto");
  Write("Auto/00000002.MSG", "");
  Write("Auto/00000001.msg", "");
  Write("Auto/readme", "");
  Write("Auto/x.MSD", "");
  Dir("Auto/sub.msg");
  // First() already stands on a match, so the name is taken before Next() is called; a loop that
  // began with Next() would lose the first one.
  auto names = [](const char* pattern, bool directories) {
    std::vector<std::string> found;
    FileSearch search;
    if (search.First(pattern, directories)) {
      do found.push_back(search.Current().name);
      while (search.Next());
    }
    return found;
  };
  using Names = std::vector<std::string>;
  // The directory sub.msg fits the pattern too, but is listed only when directories are asked for,
  // as in the next line.
  EXPECT_EQ(names("AUTO\\*.MSG", false), (Names{"00000001.msg", "00000002.MSG"}));
  EXPECT_EQ(names("auto/*.msg", true), (Names{"00000001.msg", "00000002.MSG", "sub.msg"}));
  EXPECT_EQ(names("Auto/*.*", false), (Names{"00000001.msg", "00000002.MSG", "readme", "x.MSD"}));
  // The single "?" before the dot leaves only the name with a one-letter base.
  EXPECT_EQ(names("Auto/?.MS?", false), (Names{"x.MSD"}));
  EXPECT_EQ(names("Auto/*.ZER", false), Names{});
  // A missing directory looks the same as one without matches: First() fails.
  EXPECT_EQ(names("Missing/*.*", false), Names{});
}

TEST_F(FsTest, RenameRemoveAndDirectoryExists) {
  Write("Old.TXT", "x");
  Write("Target.TXT", "old");
  // The target is resolved as well, so the file keeps its name Target.TXT and no second one called
  // TARGET.TXT appears.
  EXPECT_TRUE(RenameFile("old.txt", "TARGET.TXT"));  // replaces the existing file
  EXPECT_EQ(ReadWholeFile(root_ + "/Target.TXT"), "x");
  EXPECT_FALSE(FileExists("Old.TXT"));
  EXPECT_TRUE(RemoveFile("target.txt"));
  // The second removal fails because the file is already gone.
  EXPECT_FALSE(RemoveFile("target.txt"));
  Dir("NewDir");
  EXPECT_TRUE(DirectoryExists("newdir"));  // found in another case
  Write("Plain.TXT", "x");
  EXPECT_FALSE(DirectoryExists("plain.txt"));
}

TEST_F(FsTest, SpaceSameFileSystemPermissions) {
  Write("a", "x");
  Write("b", "y");
  chmod((root_ + "/a").c_str(), 0640);
  EXPECT_GT(FreeSpace("a"), 0);
  EXPECT_GT(FreeSpace("missing/dir/file"), 0);  // asks the nearest existing directory
  EXPECT_TRUE(SameFileSystem("a", "."));
  // On Linux /proc is a file system of its own, so it differs from wherever the scratch directory
  // lies.
  EXPECT_FALSE(SameFileSystem(".", "/proc"));
  EXPECT_TRUE(CopyPermissions("a", "b"));
  struct stat info;
  ASSERT_EQ(stat((root_ + "/b").c_str(), &info), 0);
  // The mode goes from the first file to the second: "b" ends with the 0640 set on "a".
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_TRUE(SyncDirectory("."));
}

TEST(ProgramPath, IsTheRunningExecutable) {
  std::string path = ProgramPath();
  // This ties the test to the name of its executable; building it under another name makes it
  // fail.
  EXPECT_EQ(FileNamePart(path), "test_platform");
  EXPECT_EQ(path[0], '/');
}

}  // namespace
