// The keyboard without a terminal, console conversion and the clock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "support/keyboard_pipe.h"

namespace {

// Standard input from a file (or /dev/null) while the object lives.
class StandardInput {
 public:
  explicit StandardInput(const std::string& content) {
    EnsureStandardHandles();
    saved_ = dup(0);
    std::string name = (std::filesystem::temp_directory_path() / "sortwerk-stdin-XXXXXX").string();
    int fd = mkstemp(name.data());
    unlink(name.c_str());
    if (write(fd, content.data(), content.size()) < 0) std::abort();
    lseek(fd, 0, SEEK_SET);
    dup2(fd, 0);
    close(fd);
  }
  ~StandardInput() {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(Keyboard, EndOfInputIsAKeyAlwaysWaiting) {
  StandardInput input("");
  EXPECT_TRUE(KeyWaiting());
  // A wait without end returns: the end of input is seen as a key (had it
  // not been, the test would hang until its time-out).
  EXPECT_TRUE(WaitForKey(-1));
  EXPECT_EQ(ReadKey(), -1);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(WaitForKey(-1));
}

TEST(Keyboard, KeysAreReadOneAtATime) {
  StandardInput input("ab");
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_EQ(ReadKey(), -1);
}

TEST(Keyboard, NoKeyMeansTheWaitTimesOut) {
  KeyboardPipe keys("");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_FALSE(WaitForKey(200));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  keys.Type("x");
  EXPECT_TRUE(WaitForKey(1000));
  EXPECT_EQ(ReadKey(), 'x');
}

TEST(Keyboard, Utf8KeyIsDecodedUnderAUtf8Locale) {
  // The locale is looked at once per process, on first use.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C.UTF-8", 1);
  if (!ConsoleUsesUtf8()) GTEST_SKIP() << "the console was set up before, or C.UTF-8 is missing";
  StandardInput input("\xC3\xBC" "a\xC3");  // ü, a, a lead byte cut off by the end
  EXPECT_EQ(ReadKey(), 0x81);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), '?');
  EXPECT_EQ(ReadKey(), -1);
}

TEST(Clock, LocalTimeFollowsTz) {
  setenv("TZ", "UTC", 1);
  tzset();
  LocalTime t = ToLocalTime(859298700);  // 1997-03-25 14:05:00 UTC
  EXPECT_EQ(t.year, 1997);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 25);
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.weekday, 2);  // Tuesday
  EXPECT_EQ(FromLocalTime(t), 859298700);
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(ToLocalTime(859298700).hour, 15);
  unsetenv("TZ");
  tzset();
}

TEST(Clock, WaitEndsAtTheNextSecond) {
  KeyboardPipe keys("");
  for (int i = 0; i < 2; ++i) {
    int64_t before = CurrentTime();
    EXPECT_FALSE(WaitForSecondChangeOrKey());
    EXPECT_GT(CurrentTime(), before);
  }
}

}  // namespace
