// File::ReadSpan: pieces taken straight from the read buffer, across refills.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

class ReadSpanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("swk-span-" + std::to_string(std::random_device()()))).string();
  }
  void TearDown() override { std::remove(path_.c_str()); }

  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }

  std::string path_;
};

// Lines of every length from empty to beyond the piece size, so that
// pieces end at every offset of the 256 KB read buffer.
TEST_F(ReadSpanTest, PiecesReassembleTheFileAcrossRefills) {
  std::mt19937 rng(7);
  std::string bytes;
  while (bytes.size() < 3 * 1024 * 1024) {
    size_t length = rng() % 3 == 0 ? rng() % 20000 : rng() % 80;
    for (size_t i = 0; i < length; ++i) bytes += static_cast<char>('a' + rng() % 26);
    bytes += '\n';
  }
  bytes += "no line feed at the end";
  Write(bytes);

  File file;
  ASSERT_TRUE(file.Open(path_, File::Mode::kRead));
  std::string joined;
  constexpr size_t kMax = 8191;
  for (;;) {
    std::string_view span = file.ReadSpan(kMax, '\n', true);
    if (span.empty()) break;
    ASSERT_LE(span.size(), kMax + 1);
    // Only the stop byte ends a piece early; a full piece may carry it.
    if (span.back() != '\n') {
      ASSERT_TRUE(span.size() == kMax || joined.size() + span.size() == bytes.size())
          << "short piece at " << joined.size();
    } else {
      ASSERT_EQ(span.find('\n'), span.size() - 1);
    }
    joined.append(span);
    ASSERT_EQ(file.Tell(), static_cast<int64_t>(joined.size()));
  }
  EXPECT_TRUE(joined == bytes);
  EXPECT_FALSE(file.Error());
}

TEST_F(ReadSpanTest, StopRightBehindAFullPieceIsTakenOnlyWhenAllowed) {
  Write("abc\ndef");
  File file;
  ASSERT_TRUE(file.Open(path_, File::Mode::kRead));
  EXPECT_EQ(file.ReadSpan(3, '\n', false), "abc");
  EXPECT_EQ(file.GetChar(), '\n');
  EXPECT_EQ(file.ReadSpan(2, '\n', true), "de");
  EXPECT_EQ(file.ReadSpan(2, '\n', true), "f");
  EXPECT_EQ(file.ReadSpan(2, '\n', true), "");
  ASSERT_TRUE(file.Seek(0));
  EXPECT_EQ(file.ReadSpan(3, '\n', true), "abc\n");
  EXPECT_EQ(file.PeekChar(), 'd');
}

}  // namespace
