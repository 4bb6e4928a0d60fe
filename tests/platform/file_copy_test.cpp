// File::CopyFrom and File::Peek against a model of the two files: random
// mixes of reads, peeks, spans, writes, seeks and copies (short ones through
// the buffers, long ones inside the kernel) keep both files' positions and
// contents where plain reads and writes would have put them, at the default
// and at the smallest buffer size, with and without writing behind.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string stem = (std::filesystem::temp_directory_path() /
                              ("swk-copy-" + std::to_string(std::random_device()()))).string();
    source_path_ = stem + ".in";
    target_path_ = stem + ".out";
  }
  void TearDown() override {
    File::SetBufferSize(File::kDefaultBufferSize);
    std::remove(source_path_.c_str());
    std::remove(target_path_.c_str());
  }

  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // One random run; returns nothing, asserts on the way. Odd seeds write
  // behind (the target's writeback starts while it is written, and again
  // after each seek back).
  void RandomRun(unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(3 * 1024 * 1024 + rng() % 100000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 7 == 0 ? '\n' : 'a' + rng() % 26);
    std::ofstream(source_path_, std::ios::binary) << bytes;

    File source;
    File target;
    ASSERT_TRUE(source.Open(source_path_, File::Mode::kRead));
    ASSERT_TRUE(target.Open(target_path_, File::Mode::kReadWrite, true));
    if (seed % 2 == 1) target.WriteBehind();
    std::string expected;  // the target as plain reads and writes leave it
    size_t read_at = 0;
    size_t write_at = 0;
    auto put = [&](std::string_view data) {
      if (expected.size() < write_at + data.size()) expected.resize(write_at + data.size());
      expected.replace(write_at, data.size(), data);
      write_at += data.size();
    };
    for (int step = 0; step < 200 && read_at < bytes.size(); ++step) {
      const size_t rest = bytes.size() - read_at;
      switch (rng() % 6) {
        case 0: {  // a copy, now and then a long one
          const int64_t want = rng() % 4 == 0 ? 1000000 + rng() % 1500000 : rng() % 20000;
          const int64_t got = target.CopyFrom(source, want);
          ASSERT_EQ(got, std::min<int64_t>(want, static_cast<int64_t>(rest))) << "step " << step;
          put(std::string_view(bytes).substr(read_at, static_cast<size_t>(got)));
          read_at += static_cast<size_t>(got);
          break;
        }
        case 1: {
          std::string piece(rng() % 5000, '\0');
          const size_t got = source.Read(piece.data(), piece.size());
          ASSERT_EQ(std::string_view(piece).substr(0, got), std::string_view(bytes).substr(read_at, got));
          read_at += got;
          break;
        }
        case 2: {
          const size_t size = rng() % source.PeekLimit();
          ASSERT_EQ(source.Peek(size), std::string_view(bytes).substr(read_at, size));
          break;
        }
        case 3: {
          const std::string_view span = source.ReadSpan(8191, '\n', true);
          ASSERT_EQ(span, std::string_view(bytes).substr(read_at, span.size()));
          read_at += span.size();
          break;
        }
        case 4: {
          const std::string text(rng() % 300, 'W');
          ASSERT_TRUE(target.Write(text));
          put(text);
          break;
        }
        default: {  // back into what was written, as a rewrite does
          write_at = expected.empty() ? 0 : rng() % expected.size();
          ASSERT_TRUE(target.Seek(static_cast<int64_t>(write_at)));
          break;
        }
      }
      ASSERT_EQ(source.Tell(), static_cast<int64_t>(read_at)) << "step " << step;
      ASSERT_EQ(target.Tell(), static_cast<int64_t>(write_at)) << "step " << step;
    }
    // Whatever is left, in one copy.
    ASSERT_EQ(target.CopyFrom(source, INT64_MAX / 2), static_cast<int64_t>(bytes.size() - read_at));
    put(std::string_view(bytes).substr(read_at));
    EXPECT_FALSE(source.Error());
    ASSERT_TRUE(target.Close());
    EXPECT_TRUE(Contents(target_path_) == expected) << "seed " << seed;
  }

  std::string source_path_;
  std::string target_path_;
};

TEST_F(FileCopyTest, CopiesKeepBothFilesWherePlainReadsAndWritesWould) {
  for (unsigned seed = 1; seed <= 6; ++seed) RandomRun(seed);
}

TEST_F(FileCopyTest, SmallestBufferKeepsBothFilesWherePlainReadsAndWritesWould) {
  File::SetBufferSize(File::kMinBufferSize);
  for (unsigned seed = 10; seed <= 15; ++seed) RandomRun(seed);
}

TEST_F(FileCopyTest, AppendingTargetAndFailedWrites) {
  const std::string bytes(2 * 1024 * 1024 + 77, 'x');
  std::ofstream(source_path_, std::ios::binary) << bytes;
  std::ofstream(target_path_, std::ios::binary) << "head";
  {
    File source;
    File target;
    ASSERT_TRUE(source.Open(source_path_, File::Mode::kRead));
    ASSERT_TRUE(target.Open(target_path_, File::Mode::kAppend));
    EXPECT_EQ(target.CopyFrom(source, static_cast<int64_t>(bytes.size()) + 5), static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(source.AtEnd());
    ASSERT_TRUE(target.Close());
    EXPECT_TRUE(Contents(target_path_) == "head" + bytes);
  }
  if (!std::filesystem::exists("/dev/full")) return;
  File source;
  File full;
  ASSERT_TRUE(source.Open(source_path_, File::Mode::kRead));
  ASSERT_TRUE(full.Open("/dev/full", File::Mode::kWrite));
  EXPECT_LT(full.CopyFrom(source, static_cast<int64_t>(bytes.size())), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(full.Error());
  EXPECT_FALSE(source.Error());
}

}  // namespace
