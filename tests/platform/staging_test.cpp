// Staging: a file is staged only where it could be written in place, so a
// place that cannot take it is refused when the run asks for it (a warning
// the run goes on after), never at the commit, after the buffer has been
// replaced. What is staged is in place after the commit.
#include "platform/staging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dry_run.h"
#include "platform/file.h"
#include "support/scratch_directory.h"

namespace {

struct Target {
  const char* what;
  std::string path;
  Staging::Kind kind;
  bool staged;
};

class StagingTest : public ScratchDirectory {
 protected:
  StagingTest() : ScratchDirectory("sortwerk-staging-") {}

  // The places a run may ask for, made in the scratch directory, and
  // whether each can take the file.
  std::vector<Target> Targets() {
    WriteFile("alt.lst", "alt\r\n");
    MakeDirectory("ordner");
    return {
        {"a new file", "neu.lst", Staging::Kind::kReplace, true},
        {"a file that is there", "alt.lst", Staging::Kind::kReplace, true},
        {"a numbered name", "00000001.MSG", Staging::Kind::kNumbered, true},
        {"a file in a directory that is not there", "fehlt/neu.lst", Staging::Kind::kReplace, false},
        {"a numbered name in a directory that is not there", "fehlt/00000002.MSG", Staging::Kind::kNumbered,
         false},
        {"a directory", "ordner", Staging::Kind::kAppend, false},
    };
  }
};

TEST_F(StagingTest, RefusesAPlaceThatCannotTakeTheFileAndCommitsTheRest) {
  const std::vector<Target> targets = Targets();
  Staging staging;
  staging.SetDirectory(Path("stage") + "/");
  for (const Target& target : targets) {
    File file;
    ASSERT_EQ(staging.Open(file, Path(target.path), target.kind), target.staged) << target.what;
    if (!target.staged) continue;
    ASSERT_TRUE(file.Write(std::string("neu ") + target.what)) << target.what;
    ASSERT_TRUE(file.Close()) << target.what;
  }

  for (const Target& target : targets) {
    EXPECT_EQ(staging.Holds(Path(target.path)), target.staged) << target.what;
  }
  EXPECT_EQ(staging.Commit(""), std::nullopt);
  for (const Target& target : targets) {
    if (target.staged) {
      EXPECT_EQ(ReadFile(target.path), std::string("neu ") + target.what) << target.what;
    }
  }
  EXPECT_FALSE(Exists("fehlt"));
  staging.Discard();
}

// A Probelauf refuses the same places as the real run: what it shows is
// what the run would do.
TEST_F(StagingTest, ADryRunRefusesTheSamePlaces) {
  const std::vector<Target> targets = Targets();
  ASSERT_TRUE(StartDryRun());
  Staging staging;
  for (const Target& target : targets) {
    File file;
    EXPECT_EQ(staging.Open(file, Path(target.path), target.kind), target.staged) << target.what;
  }
  EndDryRun();
  EXPECT_EQ(ReadFile("alt.lst"), "alt\r\n");
  EXPECT_FALSE(Exists("neu.lst"));
}

// A file staged a second time in one run: written anew it starts again,
// appended to it goes on, as the direct writes would.
TEST_F(StagingTest, ASecondWriteOfAStagedFile) {
  WriteFile("bericht.zer", "alt\r\n");
  Staging staging;
  staging.SetDirectory(Path("stage") + "/");
  for (const char* text : {"erste Liste\r\n", "zweite Liste\r\n"}) {
    File list;
    ASSERT_TRUE(staging.Open(list, Path("einmal.lst"), Staging::Kind::kReplace));
    ASSERT_TRUE(list.Write(text));
    ASSERT_TRUE(list.Close());
    File report;
    ASSERT_TRUE(staging.Open(report, Path("bericht.zer"), Staging::Kind::kAppend));
    ASSERT_TRUE(report.Write(text));
    ASSERT_TRUE(report.Close());
  }
  EXPECT_EQ(staging.Commit(""), std::nullopt);
  EXPECT_EQ(ReadFile("einmal.lst"), "zweite Liste\r\n");
  EXPECT_EQ(ReadFile("bericht.zer"), "alt\r\nerste Liste\r\nzweite Liste\r\n");
  staging.Discard();
}

}  // namespace
