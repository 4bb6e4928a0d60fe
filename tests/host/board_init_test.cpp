// CreateBoard's comparison with QP's board list and what it writes where.
#include "host/board_init.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run/filter_context.h"

namespace {

// Gives each test its own temporary directory and a context whose output file and autoexec
// directory lie inside it, so that a test can call CreateBoard and then read back the bytes it
// wrote.
class BoardInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps runs at the same time out of each other's files.
    directory_ = std::filesystem::temp_directory_path() /
                 ("swk_board_init_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(directory_ / "AUTOEXEC");
    context_ = std::make_unique<FilterContext>();
    context_->host.autoexec_directory = (directory_ / "AUTOEXEC").string() + "/";
    context_->origin_system = "host";
    ASSERT_TRUE(context_->output.Open((directory_ / "SWKOUT.TMP").string(), File::Mode::kWrite));
  }
  void TearDown() override {
    // The context holds SWKOUT.TMP open, so it goes before the directory around that file.
    context_.reset();
    std::filesystem::remove_all(directory_);
  }

  // Flushes first because SWKOUT.TMP is still open for writing. A file that cannot be opened also
  // reads as an empty string.
  std::string Read(const std::string& name) {
    context_->output.Flush();
    std::ifstream in(directory_ / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // The EMP values of the init mails in `text`.
  static std::vector<std::string> Boards(const std::string& text) {
    std::vector<std::string> boards;
    // Skips the five characters of "EMP: " and stops before the CR, so "EMP: /Neu\r\n" yields
    // "/Neu". The whole text is searched, bodies included.
    for (size_t p = text.find("EMP: "); p != std::string::npos; p = text.find("EMP: ", p + 1)) {
      boards.push_back(text.substr(p + 5, text.find('\r', p) - p - 5));
    }
    return boards;
  }

  std::filesystem::path directory_;
  std::unique_ptr<FilterContext> context_;
};

TEST_F(BoardInitTest, KnownBoardsIgnoreCaseAndOneLeadingSlash) {
  struct Row {
    std::string listed;
    std::string asked;
    bool created;
  };
  // Only one slash is dropped: "//A" becomes "/A", which differs from "A". "/A/B" shows that a
  // listed parent does not count as a match.
  const std::vector<Row> rows = {
      {"/ALT/X", "alt/x", false},  {"alt/x", "/ALT/X", false}, {"/Alt/X", "/alt/x", false},
      {"//A", "/A", true},         {"/A", "//A", true},        {"/A", "/A/B", true},
      {"/\x8E", "/\x84", true},  // Ä and ä are different here: only A-Z fold
  };
  for (const Row& row : rows) {
    // Starts each row with an empty board list and output; otherwise boards of earlier rows would
    // count too.
    TearDown();
    SetUp();
    context_->board_list.Add(row.listed);
    CreateBoard(row.asked, *context_);
    EXPECT_EQ(Boards(Read("SWKOUT.TMP")).size(), row.created ? 1u : 0u) << row.listed << " / " << row.asked;
  }
}

TEST_F(BoardInitTest, InitMailHasItsLayoutAndIsWrittenOnce) {
  CreateBoard("/Neu", *context_);
  CreateBoard("neu", *context_);
  CreateBoard("/NEU", *context_);
  std::string out = Read("SWKOUT.TMP");
  EXPECT_EQ(Boards(out), std::vector<std::string>{"/Neu"});
  // Searching backwards from position 0 can match only at the very start, so this pins the order
  // of the first headers and leaves later ones open.
  ASSERT_EQ(out.rfind("EMP: /Neu\r\nBET: Initmail\r\nLEN: 35\r\nX-QP_F: 2\r\nABS: Sortwerk@host\r\nROT: \r\n", 0), 0u);
  size_t body = out.find("\r\n\r\n") + 4;
  EXPECT_EQ(out.substr(body), "Brett angelegt von Sortwerk V1.41\r\n");
  // 33 characters of text plus CR and LF make the 35 announced in LEN.
  EXPECT_EQ(out.size() - body, 35u);
  EXPECT_EQ(context_->board_list.Find("/Neu"), 0);
}

TEST_F(BoardInitTest, CheckModeAppendsToSwkinitAndAnnounces) {
  context_->settings.check = true;
  {
    // The inner block closes the stream, so "alt" is on disk before CreateBoard appends.
    std::ofstream old(directory_ / "AUTOEXEC/SWKINIT.ZER", std::ios::binary);
    old << "alt";
  }
  testing::internal::CaptureStdout();
  CreateBoard("/Eins", *context_);
  CreateBoard("/Zwei", *context_);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Brett </Eins> angelegt.\nBrett </Zwei> angelegt.\n");
  std::string init = Read("AUTOEXEC/SWKINIT.ZER");
  EXPECT_EQ(init.substr(0, 3), "alt");
  EXPECT_EQ(Boards(init), (std::vector<std::string>{"/Eins", "/Zwei"}));
  EXPECT_EQ(Read("SWKOUT.TMP"), "");
}

TEST_F(BoardInitTest, QuietCheckModeSaysNothing) {
  context_->settings.check = true;
  // Quiet drops only the announcement; the init mail is still written.
  context_->settings.quiet = true;
  testing::internal::CaptureStdout();
  CreateBoard("/Eins", *context_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Boards(Read("AUTOEXEC/SWKINIT.ZER")), std::vector<std::string>{"/Eins"});
}

}  // namespace
