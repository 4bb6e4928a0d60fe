// CopyFileBytes and its policies: how much is copied, where both files
// stand afterwards, what a short source, a dropped copy and a failed write
// do, and which file a stop names.
#include "run/byte_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "run/filter_context.h"
#include "run/messages.h"
#include "support/scratch_directory.h"
#include "support/stop_output.h"

namespace {

class ByteCopyTest : public ScratchDirectory {
 protected:
  ByteCopyTest() : ScratchDirectory("swk-bytecopy-") {}

  // The stop line of message `number` with its file name filled in.
  static std::string Message(unsigned number, const std::string& name) {
    std::string text = MessageText(static_cast<int>(number));
    text.replace(text.find("%s"), 2, name);
    return "[" + std::to_string(number) + "] " + text + "\n";
  }
};

struct CopyCase {
  const char* what;
  size_t source_size;
  size_t skipped;  // read before the copy
  int64_t count;
  bool drop;       // no destination
  int64_t copied;  // expected
};

TEST_F(ByteCopyTest, CopiesFromWhereTheSourceStands) {
  // Beyond 1 MB the kernel copies (copy_file_range); 3 MB pass a piece of
  // the file buffers many times.
  const std::vector<CopyCase> cases = {
      {"part of a small file", 1000, 10, 500, false, 500},
      {"to the end", 1000, 10, kCopyToEnd, false, 990},
      {"more than there is", 1000, 0, 5000, false, 1000},
      {"nothing", 1000, 0, 0, false, 0},
      {"a large file", 3 << 20, 7, kCopyToEnd, false, (3 << 20) - 7},
      {"dropped", 100000, 5, 60000, true, 60000},
  };
  for (const CopyCase& row : cases) {
    SCOPED_TRACE(row.what);
    std::string bytes(row.source_size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
    WriteFile("source", bytes);
    File source;
    File destination;
    ASSERT_TRUE(source.Open(Path("source"), File::Mode::kRead));
    ASSERT_TRUE(destination.Open(Path("destination"), File::Mode::kWrite));
    std::string head(row.skipped, '\0');
    ASSERT_EQ(source.Read(head.data(), head.size()), row.skipped);
    ASSERT_TRUE(destination.Write("<", 1));
    EXPECT_EQ(CopyFileBytes(TheContext(), source, row.drop ? nullptr : &destination, row.count), row.copied);
    EXPECT_EQ(source.Tell(), static_cast<int64_t>(row.skipped) + row.copied);
    ASSERT_TRUE(destination.Write(">", 1));
    ASSERT_TRUE(destination.Close());
    const std::string expected =
        "<" + (row.drop ? std::string() : bytes.substr(row.skipped, static_cast<size_t>(row.copied))) + ">";
    EXPECT_TRUE(ReadWholeFile(Path("destination")) == expected);
  }
}

TEST_F(ByteCopyTest, ShortSourceAndFailedWritesFollowThePolicy) {
  // Larger than a file buffer, so that writes reach the disk. Each copy
  // opens the source anew: a stopped copy runs in a child process, which
  // shares the descriptor's offset.
  const int64_t size = 600000;
  WriteFile("source", std::string(static_cast<size_t>(size), 'x'));
  auto copy = [&](File* destination, int64_t count, const CopyPolicy& policy) {
    File source;
    EXPECT_TRUE(source.Open(Path("source"), File::Mode::kRead));
    return CopyFileBytes(TheContext(), source, destination, count, policy);
  };

  // A source shorter than announced: the end of the copy, or a read error
  // under the name the caller gives.
  File kept;
  ASSERT_TRUE(kept.Open(Path("kept"), File::Mode::kWrite));
  EXPECT_EQ(copy(&kept, size + 1000, {}), size);
  CopyPolicy announced;
  announced.short_source_is_error = true;
  announced.source_name = "PUFFER.ZER";
  EXPECT_EQ(StopOutput([&] { copy(nullptr, size + 1000, announced); }), Message(kMsgReadError, "PUFFER.ZER"));
  EXPECT_EQ(copy(nullptr, size, announced), size);

  // A full disk: a stop naming the destination, or left to the caller.
  File full;
  ASSERT_TRUE(full.Open("/dev/full", File::Mode::kWrite));
  CopyPolicy named;
  named.destination_name = "SWKMOVE.TMP";
  EXPECT_EQ(StopOutput([&] { copy(&full, kCopyToEnd, named); }), Message(kMsgWriteError, "SWKMOVE.TMP"));
  CopyPolicy lenient;
  lenient.write_error_stops = false;
  EXPECT_LT(copy(&full, kCopyToEnd, lenient), size);
  EXPECT_TRUE(full.Error());
}

}  // namespace
