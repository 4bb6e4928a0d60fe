// TextFile: how the first pass decides the encoding (and when it is
// remembered), the conversion to code page 437 as the file is read, the
// line rule and the byte offsets.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("swk-text-" + std::to_string(std::random_device()()))).string();
  }
  void TearDown() override { std::remove(path_.c_str()); }

  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }

  // Every line of the file, read with ReadLine.
  std::vector<std::string> Lines(TextFile& file) {
    std::vector<std::string> lines;
    for (std::string line; file.ReadLine(line);) lines.push_back(line);
    return lines;
  }

  std::string path_;
};

struct EncodingCase {
  const char* what;
  std::string bytes;
  bool utf8;
  std::string text;  // as read
  int64_t replaced_line;
};

TEST_F(TextFileTest, FirstPassDecidesTheEncoding) {
  const std::vector<EncodingCase> cases = {
      {"ASCII only", "abc\n", false, "abc\n", 0},
      {"two-byte UTF-8", "K\xC3\xB6ln\n", true, "K\x94ln\n", 0},
      {"three-byte character outside the code page", "a\n\xE2\x82\xAC\n", true, "a\n?\n", 2},
      {"four-byte character", "\xF0\x9F\x98\x80", true, "?", 1},
      {"byte-order mark alone makes UTF-8", "\xEF\xBB\xBF" "abc", true, "abc", 0},
      {"marked file with a broken sequence", "\xEF\xBB\xBF" "a\n\n\x94x", true, "a\n\n?x", 3},
      {"a lone code page 437 umlaut", "\x94l \xC3\xB6", false, "\x94l \xC3\xB6", 0},
      {"overlong form", "\xC0\x80 \xC3\xB6", false, "\xC0\x80 \xC3\xB6", 0},
      {"surrogate", "\xED\xA0\x80 \xC3\xB6", false, "\xED\xA0\x80 \xC3\xB6", 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, "\xF4\x90\x80\x80", 0},
      {"cut at the end", "\xC3\xB6\xC3", false, "\xC3\xB6\xC3", 0},
  };
  for (const EncodingCase& row : cases) {
    Write(row.bytes);
    TextFile file;
    ASSERT_TRUE(file.Open(path_)) << row.what;
    EXPECT_EQ(file.IsUtf8(), row.utf8) << row.what;
    EXPECT_EQ(file.ReplacedLine(), row.replaced_line) << row.what;
    std::string text;
    for (int c = file.GetChar(); c >= 0; c = file.GetChar()) text += static_cast<char>(c);
    EXPECT_EQ(text, row.text) << row.what;
  }
}

// Within a ScanMemo a file opened again keeps its encoding and its
// replaced line; one that has changed in size is scanned anew.
TEST_F(TextFileTest, ScanMemoTakesTheFirstPassOfAnUnchangedFile) {
  TextFile::ScanMemo memo;
  Write("a\n\xE2\x82\xAC\n");
  for (int round = 0; round < 2; ++round) {
    TextFile file;
    ASSERT_TRUE(file.Open(path_)) << round;
    EXPECT_TRUE(file.IsUtf8()) << round;
    EXPECT_EQ(file.ReplacedLine(), 2) << round;
    EXPECT_EQ(Lines(file), (std::vector<std::string>{"a", "?"})) << round;
  }
  Write("\x94l \xC3\xB6 now code page 437");
  TextFile file;
  ASSERT_TRUE(file.Open(path_));
  EXPECT_FALSE(file.IsUtf8());
  EXPECT_EQ(file.ReplacedLine(), 0);
}

// The first pass reads in pieces: a sequence cut by a piece boundary is
// still one character, and the line of a replacement counts every line.
TEST_F(TextFileTest, SequencesAcrossReadPiecesAndFarLines) {
  for (size_t fill : {65535u, 65534u, 65533u, 131071u}) {
    std::string bytes(fill, 'a');
    bytes += "\xE2\x82\xAC\n";
    for (int i = 0; i < 1000; ++i) bytes += "\xC3\xA4\n";
    bytes += "\xF0\x9F\x98\x80\n";
    Write(bytes);
    TextFile file;
    ASSERT_TRUE(file.Open(path_));
    EXPECT_TRUE(file.IsUtf8()) << fill;
    EXPECT_EQ(file.ReplacedLine(), 1) << fill;
    std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), 1002u) << fill;
    EXPECT_EQ(lines[0], std::string(fill, 'a') + "?");
    EXPECT_EQ(lines[500], "\x84");
    EXPECT_EQ(lines[1001], "?");
  }
}

TEST_F(TextFileTest, LinesEndAtLfAndDropTheCrBeforeIt) {
  Write("\xEF\xBB\xBF" "eins\r\nzwei\ndrei\r\r\n\nvier\rf\xC3\xBCnf");
  TextFile file;
  ASSERT_TRUE(file.Open(path_));
  EXPECT_EQ(Lines(file), (std::vector<std::string>{"eins", "zwei", "drei\r", "", "vier\rf\x81nf"}));

  // Pieces of at most `limit` characters; a Ctrl-Z ends the file when asked.
  Write("abcdef\nxy\x1Az\n");
  ASSERT_TRUE(file.Open(path_));
  std::string line;
  std::vector<std::string> pieces;
  while (file.ReadLine(line, 4, true)) pieces.push_back(line);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "ef", "xy"}));
}

// Offsets are the file's own bytes, so a reader can come back to a place;
// a seek into the byte-order mark lands behind it.
TEST_F(TextFileTest, OffsetsCountTheFilesBytes) {
  Write("\xEF\xBB\xBF\xC3\xA4" "b\n\xC3\xB6");
  TextFile file;
  ASSERT_TRUE(file.Open(path_));
  EXPECT_EQ(file.Tell(), 3);
  EXPECT_EQ(file.GetChar(), 0x84);
  EXPECT_EQ(file.Tell(), 5);
  EXPECT_EQ(file.PeekChar(), 'b');
  EXPECT_EQ(file.Tell(), 5);
  std::string line;
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "b");
  EXPECT_EQ(file.Tell(), 7);
  EXPECT_EQ(file.PeekChar(), 0x94);
  EXPECT_EQ(file.Tell(), 7);
  ASSERT_TRUE(file.Seek(0));
  EXPECT_EQ(file.GetChar(), 0x84);
  ASSERT_TRUE(file.Seek(7));
  EXPECT_EQ(file.ReadSpan(10, '\n', true), "\x94");
}

// The program's own files keep their bytes, even when they look like UTF-8.
TEST_F(TextFileTest, CodePage437ByRequest) {
  Write("\xEF\xBB\xBF" "K\xC3\xB6ln\n");
  TextFile file;
  ASSERT_TRUE(file.Open(path_, false));
  EXPECT_FALSE(file.IsUtf8());
  EXPECT_EQ(file.ReadSpan(100, '\n', true), "\xEF\xBB\xBF" "K\xC3\xB6ln\n");
}

}  // namespace
