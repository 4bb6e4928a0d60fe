// The message table, the report layout and the stop path.
#include "run/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run/filter_context.h"
#include "util/cp437.h"

namespace {

// Checks the message lookup and formatting by comparing strings, then checks the printed reports,
// progress line, stops and waits by capturing real output. Output goes to a file that replaces
// descriptor 1 or 2 and is read back afterwards. Stops end the process, so they run in death-test
// children whose exit status and standard error are matched. The report tests share the fixture's
// context and its 1000-byte input buffer, while the wait tests build contexts of their own and
// type keys through a pipe on standard input.
TEST(MessageTable, TextsAreCodePage437) {
  EXPECT_STREQ(MessageText(2), "Zu wenig Speicher");
  // "ö" of "geöffnet" is 0x94 in code page 437.
  EXPECT_EQ(std::string(MessageText(3)), "Datei '%s' kann nicht ge\x94" "ffnet werden");
  // 0x81 and 0x9A are "ü" and "Ü" in code page 437. Unlike the text above, the literal needs no
  // split, because "i" is not a hexadecimal digit and cannot extend the escape.
  EXPECT_EQ(std::string(MessageText(96)), "aA\x81\x9AiInNeE");
  EXPECT_STREQ(MessageText(76), "");
  EXPECT_STREQ(MessageText(99), "");
  EXPECT_STREQ(MessageText(109), "Bei EINMAL=~ fehlt der Dateiname");
  // The count itself and a negative number give an empty text, not a null pointer, so callers may
  // build a string from the result unchecked.
  EXPECT_STREQ(MessageText(kMessageCount), "");
  EXPECT_STREQ(MessageText(-1), "");
}

TEST(MessageTable, BannerNamesProgramAndVersion) {
  std::string banner = MessageText(0);
  EXPECT_NE(banner.find("Sortwerk 1.41"), std::string::npos) << banner;
}

TEST(MessageTable, HiddenTextsAreStoredShiftedByOne) {
  // A stored "B" is shown as "A". Comparing as unsigned char keeps bytes above 0x7F positive, and
  // the sizes are asserted first so that the loop indexes both strings within bounds.
  for (int index : {15, 74, 103}) {
    std::string stored = MessageText(index);
    std::string shown = HiddenText(index);
    ASSERT_FALSE(shown.empty()) << index;
    ASSERT_EQ(stored.size(), shown.size()) << index;
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(static_cast<unsigned char>(stored[i]), static_cast<unsigned char>(shown[i]) + 1)
          << "message " << index << " position " << i;
    }
  }
}

TEST(FormatMessage, PlaceholdersTakeArgumentsInOrder) {
  // Each %s takes the next argument, and %.1s takes only its first character, so "C:\TMP" gives
  // "C". %% gives one percent sign and %d is left as it stands. Surplus arguments are dropped, and
  // a fourth %s inserts nothing, which turns "1", "2", "3" into "123".
  struct Case {
    const char* text;
    const char* a1;
    const char* a2;
    const char* a3;
    const char* expected;
  } cases[] = {
      {"Datei '%s' fehlt", "A.TXT", "", "", "Datei 'A.TXT' fehlt"},
      {"'%s' [%s]", "x", "y", "z", "'x' [y]"},
      {"%s (0x%s) %s", "a", "b", "c", "a (0xb) c"},
      {"Laufwerk %.1s\n", "C:\\TMP", "", "", "Laufwerk C\n"},
      {"Laufwerk %.1s", "", "", "", "Laufwerk "},
      {"100%% und %d", "", "", "", "100% und %d"},
      // An argument is inserted as it stands, never read as a format.
      {"<%s>", "%s%n%x", "no", "", "<%s%n%x>"},
      {"%s%s%s%s", "1", "2", "3", "123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatMessage(c.text, c.a1, c.a2, c.a3), c.expected) << c.text;
  }
  // A null argument is inserted as an empty text.
  EXPECT_EQ(FormatMessage("<%s>", nullptr), "<>");
}

}  // namespace

// ---------------------------------------------------------------------------
// The report layout, the progress line, the stop path and the error wait.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>

#include <gmock/gmock.h>

#include "platform/console.h"
#include "support/console_text.h"
#include "support/keyboard_pipe.h"
#include "support/scratch_directory.h"

namespace {

// Collects what is written to a descriptor (1 or 2) while it lives.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    // Text still buffered from before the capture must reach the old target, or it would turn up
    // in the captured output.
    std::fflush(nullptr);
    std::string name = (std::filesystem::temp_directory_path() / "sortwerk-capture-XXXXXX").string();
    file_ = mkstemp(name.data());
    // The file stays usable through its descriptor after its name is gone, so nothing is left on
    // disk even when the process ends early.
    unlink(name.c_str());
    saved_ = dup(fd_);
    dup2(file_, fd_);
  }
  // Waits until the captured text holds `text` (written by another thread).
  void WaitFor(const std::string& text) const {
    // There is no time limit: if the text never comes, this loops for good.
    for (;;) {
      std::string so_far;
      char buffer[4096];
      ssize_t n;
      // pread leaves the file offset alone. The offset is shared with the redirected descriptor,
      // so a seek and read here would move the place where the other thread writes next.
      for (off_t at = 0; (n = pread(file_, buffer, sizeof buffer, at)) > 0; at += n) {
        so_far.append(buffer, static_cast<size_t>(n));
      }
      if (so_far.find(text) != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The redirection ends here and not with the object, so each capture needs exactly one call; a
  // second would work on closed descriptors.
  std::string Finish() {
    // This must come before the descriptor is restored, or text still in the stdio buffers would
    // go to the original target.
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    std::string out;
    // Writing through the duplicate left the shared offset at the end of the text.
    lseek(file_, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(file_, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(file_);
    return out;
  }

 private:
  int fd_;
  int file_;
  int saved_;
};

class ReportTest : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    // With a settled wait of 0, a stop ends at once instead of waiting for a key.
    context_.settings.error_wait = 0;
    context_.error_wait_settled = true;
  }

  // A buffer of 1000 bytes opened as the input, read up to `position`.
  void OpenBuffer(int64_t position) {
    // With 1000 bytes, a tenth of the position is the percentage shown: 340 gives 34%.
    std::string path = Path("buffer.zer");
    std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
    ASSERT_TRUE(context_.input.Open(path, File::Mode::kRead));
    ASSERT_TRUE(context_.input.Seek(position));
    context_.buffer_size = 1000;
  }

  FilterContext context_;
};

TEST_F(ReportTest, WarningContinuesTheProgressLine) {
  OpenBuffer(340);
  context_.messages_read = 12;
  context_.current_message_id = "1234@point.example";
  Capture out(1);
  // The warning first completes the progress line with the message ID and a line break, so its own
  // text starts on a fresh line.
  ReportWarning(context_, 62, "regeln.mus");
  EXPECT_EQ(out.Finish(),
            "Nr.:    12 ( 34%) - ID <1234@point.example>\n"
            "Warnung: [62] In der Datei 'regeln.mus' sind keine Muster vorhanden\n");
}

TEST_F(ReportTest, WarningOutsideTheMessageLoopHasNoProgressText) {
  Capture out(1);
  // No pattern file is being read, so the location flag adds no location line, and it does not
  // appear in the shown number either.
  ReportWarning(context_, 34 | kPatternLocation);
  EXPECT_EQ(out.Finish(), "Warnung: [34] Die Option -i ist nur zusammen mit -c erlaubt\n");
}

TEST_F(ReportTest, PatternLocationNamesFileAndLine) {
  context_.reading_pattern_file = true;
  context_.pattern_file_name = "regeln.mus";
  context_.pattern_line = 17;
  Capture out(1);
  ReportWarning(context_, 59 | kPatternLocation);
  EXPECT_EQ(out.Finish(), Shown("Warnung: Fehler in der Datei 'regeln.mus' im Muster vor der Zeile 17\n"
                                "   [59] In Variablendefinitionen hat das '~' keine Steuerzeichenwirkung\n"));
}

// By number alone, the flag decides: a warning returns, anything else stops.
TEST_F(ReportTest, ReportMessageWarnsOrStopsByTheNumber) {
  Capture out(1);
  ReportMessage(context_, 62 | kWarning, "a.mus");
  EXPECT_EQ(out.Finish(), "Warnung: [62] In der Datei 'a.mus' sind keine Muster vorhanden\n");
  // A death test matches only the child's standard error, so the child first points standard
  // output there. The same step recurs in the other stop tests that check the message text.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReportMessage(context_, 8);
      },
      testing::ExitedWithCode(1), testing::Eq("[8] Interner Fehler\n"));
}

TEST_F(ReportTest, UnusedHighBitsStayInTheShownNumber) {
  Capture out(1);
  // The low bits choose text 62, but the unknown bit stays in the number: 1024 + 62 = 1086.
  ReportWarning(context_, 0x400 | 62, "a");
  EXPECT_EQ(out.Finish(), "Warnung: [1086] In der Datei 'a' sind keine Muster vorhanden\n");
}

TEST_F(ReportTest, StoppingErrorWithPatternLocation) {
  context_.reading_pattern_file = true;
  context_.pattern_file_name = "x.mus";
  context_.pattern_line = 3;
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReportStop(context_, 12 | kPatternLocation);
      },
      testing::ExitedWithCode(1),
      testing::Eq("Fehler in der Datei 'x.mus' im Muster vor der Zeile 3\n   [12] Suchbedingungen fehlen\n"));
}

TEST_F(ReportTest, QuietStopShowsTheSuppressedProgressText) {
  OpenBuffer(340);
  // Quiet mode holds the progress line back while running; the stop prints it after all, so the
  // user sees where the run ended. No message ID is set, so none is shown.
  context_.settings.quiet = true;
  context_.messages_read = 7;
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReportStop(context_, 8);
      },
      testing::ExitedWithCode(1), testing::Eq("Nr.:     7 ( 34%)\n[8] Interner Fehler\n"));
}

TEST_F(ReportTest, NumberZeroStopsSilently) {
  // Only the text is dropped; the exit status is still 1.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReportStop(context_, 0);
      },
      testing::ExitedWithCode(1), testing::Eq(""));
}

TEST_F(ReportTest, UsageHasNoNumber) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReportStop(context_, 1);
      },
      testing::ExitedWithCode(1), testing::StartsWith("Aufruf: Sortwerk [Optionen]"));
}

// A stop removes the work files the run made, and only those: a file of
// the same name it never made (another run's) stays.
TEST_F(ReportTest, StopDeletesItsOwnWorkFilesOnly) {
  OpenBuffer(0);
  auto make = [&](const std::string& name) {
    std::string path = Path(name);
    std::ofstream(path) << "temporary";
    return path;
  };
  context_.host.swkout_path = Path("SWKOUT.TMP");
  context_.host.swktmp_path = Path("SWKTMP.TMP");
  // This file is made without OpenWorkFile. Its path in the context alone must not get it deleted.
  context_.host.swktmpii_path = make("SWKTMPII.TMP");
  ASSERT_TRUE(OpenWorkFile(context_, context_.output, context_.host.swkout_path, File::Mode::kWrite));
  ASSERT_TRUE(OpenWorkFile(context_, context_.report_work, context_.host.swktmp_path,
                           File::Mode::kReadWrite));
  // This path is not stored in the context's host paths, so its removal has to come from
  // OpenWorkFile having recorded it.
  File move;
  ASSERT_TRUE(OpenWorkFile(context_, move, Path("SWKMOVE.TMP"), File::Mode::kWrite));
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReportStop(context_, 5, "SWKOUT.TMP");
      },
      testing::ExitedWithCode(1), testing::HasSubstr("[5] Schreibfehler bei Datei 'SWKOUT.TMP'\n"));
  // The child removed the files, but the file system is shared, so the parent can check the
  // result.
  for (const char* name : {"SWKOUT.TMP", "SWKTMP.TMP", "SWKMOVE.TMP"}) {
    struct stat info;
    EXPECT_NE(stat(Path(name).c_str(), &info), 0) << name << " was left behind";
  }
  struct stat info;
  EXPECT_EQ(stat(Path("SWKTMPII.TMP").c_str(), &info), 0) << "a file the run never made was removed";
  EXPECT_EQ(stat(Path("buffer.zer").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 1000);
}

TEST_F(ReportTest, StopWaitsAsSettled) {
  context_.settings.error_wait = -1;
  // Standard output is not redirected here, so only the prompt of the wait is matched and not the
  // message. The key already in the pipe ends the wait.
  EXPECT_EXIT(
      {
        KeyboardPipe keys("k");
        ReportStop(context_, 9);
      },
      testing::ExitedWithCode(1), testing::Eq("\nTaste...\n"));
}

TEST_F(ReportTest, StopBeforeSettlingDoesNotWait) {
  // Unset, -e alone, -e0 and -e5 as stored before the options are settled.
  for (int32_t stored : {-2, 0, 5}) {
    context_.error_wait_settled = false;
    context_.settings.error_wait = stored;
    // The pipe is empty but stays open, so a wait for a key would hang here instead of passing
    // unnoticed.
    EXPECT_EXIT(
        {
          KeyboardPipe keys("");
          ReportStop(context_, 36 | kPatternLocation, "e");
        },
        testing::ExitedWithCode(1), testing::Eq(""))
        << "stored wait " << stored;
  }
}

TEST_F(ReportTest, ProgressLineIsDueAtOneAndEveryTenth) {
  OpenBuffer(500);
  struct Case {
    uint32_t number;
    bool shown;
  } cases[] = {{0, true}, {1, true}, {2, false}, {9, false}, {10, true}, {11, false}, {120, true}};
  for (const auto& c : cases) {
    context_.messages_read = c.number;
    Capture out(1);
    ShowProgress(context_, false, false);
    // The number is padded on the left to five places: 120 gets two blanks.
    std::string expected = c.shown ? "Nr.: " + std::string(5 - std::to_string(c.number).size(), ' ') +
                                         std::to_string(c.number) + " ( 50%)\r"
                                   : "";
    EXPECT_EQ(out.Finish(), expected) << c.number;
  }
  context_.messages_read = 3;
  Capture forced(1);
  // With both flags set, number 3 is shown although it is not due, and the carriage return is left
  // out so that text can follow on the line.
  ShowProgress(context_, true, true);
  EXPECT_EQ(forced.Finish(), "Nr.:     3 ( 50%)");
}

TEST_F(ReportTest, ProgressNeedsABufferAndNoQuiet) {
  context_.messages_read = 10;
  Capture none(1);
  ShowProgress(context_, false, true);  // no buffer open
  EXPECT_EQ(none.Finish(), "");
  // Number and buffer would now allow the line, so the empty output can only come from quiet mode.
  OpenBuffer(1000);
  context_.settings.quiet = true;
  Capture quiet(1);
  ShowProgress(context_, false, true);
  EXPECT_EQ(quiet.Finish(), "");
  context_.settings.quiet = false;
  Capture full(1);
  ShowProgress(context_, false, true);
  EXPECT_EQ(full.Finish(), "Nr.:    10 (100%)\r");
}

TEST_F(ReportTest, PentiumProgressForm) {
  OpenBuffer(340);
  context_.settings.pentium = true;
  context_.messages_read = 20;
  Capture out(1);
  ShowProgress(context_, false, true);
  std::string line = out.Finish();
  std::string tag = Shown(HiddenText(74));
  // Keeps the substr calls below within the line.
  ASSERT_GT(line.size(), 40u) << line;
  // The 34% appears as 33 followed by 9999 and five random digits.
  EXPECT_EQ(line.substr(0, 20), "Nr.:    20 ( 33.9999");
  // The 6 counts the four characters of "%) [" and the closing "]" and carriage return.
  EXPECT_EQ(line.substr(line.size() - tag.size() - 6), "%) [" + tag + "]\r") << line;
  int random = std::stoi(line.substr(20, 5));  // 60000 + 0..32767
  EXPECT_GE(random, 60000);
  EXPECT_LE(random, 92767);
  // At position 0 the whole part stays 0 and does not drop to -1.
  OpenBuffer(0);
  Capture start(1);
  ShowProgress(context_, true, true);
  EXPECT_EQ(start.Finish().substr(0, 20), "Nr.:    20 (  0.9999");
}

TEST_F(ReportTest, PendingBannerIsShownOnceOnStandardError) {
  context_.banner_pending = true;
  Capture err(2);
  // No buffer is open, so the banner is the only output; the first call clears the flag and the
  // second prints nothing.
  ShowProgress(context_, false, false);
  ShowProgress(context_, false, false);
  EXPECT_EQ(err.Finish(), "\n\n" + Shown(MessageText(0)) + "\n\n");
  EXPECT_FALSE(context_.banner_pending);
}

TEST(ErrorWait, NoWait) {
  FilterContext context;
  KeyboardPipe keys("k");
  Capture err(2);
  ErrorWait(0, context);
  EXPECT_EQ(err.Finish(), "");
  EXPECT_EQ(keys.Unread(), "k");
}

TEST(ErrorWait, WaitForAKeyConsumesOneKey) {
  FilterContext context;
  KeyboardPipe keys("ab");
  Capture err(2);
  // -1 is the plain wait for a key; other negative values, such as -3 below, count.
  ErrorWait(-1, context);
  EXPECT_EQ(err.Finish(), "\nTaste...\n");
  EXPECT_EQ(keys.Unread(), "b");
}

TEST(ErrorWait, KeyTypedLaterEndsTheWait) {
  FilterContext context;
  KeyboardPipe keys("");
  Capture err(2);
  // The key comes once the wait has begun; had the wait not waited for it,
  // it would be left unread.
  std::thread typist([&] {
    err.WaitFor("Taste...\n");
    keys.Type("q");
  });
  ErrorWait(-1, context);
  // Finish closes the file that WaitFor reads. The key that ends the wait is typed only after
  // WaitFor has returned, so the two do not overlap.
  std::string shown = err.Finish();
  typist.join();
  EXPECT_EQ(shown, "\nTaste...\n");
  EXPECT_EQ(keys.Unread(), "");
}

TEST(ErrorWait, CountdownRunsDownOnOneLine) {
  FilterContext context;
  KeyboardPipe keys("");
  auto start = std::chrono::steady_clock::now();
  Capture err(2);
  ErrorWait(2, context);
  std::string shown = err.Finish();
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Each step overwrites the one before through the carriage return, and 32 blanks erase the last.
  EXPECT_EQ(shown, "\n    2 Sekunden...\r    1 Sekunden...\r" + std::string(32, ' ') + "\r");
  // Two steps take at least one change of the second, however fast the
  // machine is.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
}

TEST(ErrorWait, KeyEndsTheCountdownAndIsConsumed) {
  FilterContext context;
  KeyboardPipe keys("xy");
  Capture err(2);
  ErrorWait(30, context);
  // The key was there before the start, so not even the first step is shown.
  EXPECT_EQ(err.Finish(), "\n" + std::string(32, ' ') + "\r");
  EXPECT_EQ(keys.Unread(), "y");
}

TEST(ErrorWait, NegativeCountdownCountsOnUntilAKey) {
  FilterContext context;
  KeyboardPipe keys("");
  Capture err(2);
  // The key comes once three steps have been shown.
  std::thread typist([&] {
    err.WaitFor("   -5 Sekunden...\r");
    keys.Type("k");
  });
  ErrorWait(-3, context);
  std::string shown = err.Finish();
  typist.join();
  // Another step may appear before the key is noticed, so only the start and the end of the output
  // are fixed.
  EXPECT_THAT(shown, testing::StartsWith("\n   -3 Sekunden...\r   -4 Sekunden...\r   -5 Sekunden...\r"));
  EXPECT_THAT(shown, testing::EndsWith(std::string(32, ' ') + "\r"));
  EXPECT_EQ(keys.Unread(), "");
}

TEST(ErrorWait, CtrlCRunsTheCountdownDown) {
  FilterContext context;
  KeyboardPipe keys("");
  context.abort_requested = 1;
  auto start = std::chrono::steady_clock::now();
  Capture err(2);
  // The steps are all still printed, only without the pauses between them.
  ErrorWait(3, context);
  ErrorWait(-3, context);  // below zero it could never run down: it ends
  std::string shown = err.Finish();
  // The time is the point: waited out, the three steps would take over two
  // seconds; cut short they take a few milliseconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000))
      << "the countdown waited although Ctrl-C had been pressed";
  std::string blanks = std::string(32, ' ') + "\r";
  EXPECT_EQ(shown, "\n    3 Sekunden...\r    2 Sekunden...\r    1 Sekunden...\r" + blanks + "\n" + blanks);
}

TEST(ErrorWaitDeathTest, CtrlCWhileWaitingForAKeyReportsTheAbort) {
  // The abort stops the program through the program-wide context. Its wait is settled to 0 so that
  // this stop does not wait for a key in turn.
  EXPECT_EXIT(
      {
        FilterContext& context = TheContext();
        context.settings.error_wait = 0;
        context.error_wait_settled = true;
        KeyboardPipe keys("");
        dup2(2, 1);
        context.abort_requested = 1;
        ErrorWait(-1, context);
      },
      testing::ExitedWithCode(1),
      testing::Eq("\nTaste...\n[100] Abbruch durch User - Schade eigentlich...\n\n"));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That test is nested
// because a preprocessor without __has_feature could not parse it in the same condition.
#define SORTWERK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORTWERK_ASAN 1
#endif
#endif

#ifndef SORTWERK_ASAN
// The sanitizer's allocator refuses such a request itself, so these run
// only in plain builds.
size_t Huge() {
  // 2 to the power of 62 bytes is more than any allocator can supply. volatile hides the value
  // from the compiler, which could otherwise reject or optimize away the request.
  volatile size_t size = static_cast<size_t>(1) << 62;
  return size;
}

TEST(AllocationDeathTest, FailedAllocationReportsMessageTwo) {
  EXPECT_EXIT(
      {
        InstallAllocationFailureHandler();
        dup2(2, 1);
        char* block = new char[Huge()];
        block[0] = 1;
      },
      testing::ExitedWithCode(1), testing::Eq("[2] Zu wenig Speicher\n"));
}

TEST(AllocationDeathTest, ToleratedAllocationYieldsNull) {
  // std::nothrow alone would not do, since it still calls the installed handler, which ends the
  // program. Status 3 tells a return with null from the handler's exit with 1.
  EXPECT_EXIT(
      {
        InstallAllocationFailureHandler();
        char* block;
        {
          ToleratedAllocation tolerated;
          block = new (std::nothrow) char[Huge()];
        }
        std::fprintf(stderr, block == nullptr ? "null" : "block");
        std::exit(3);
      },
      testing::ExitedWithCode(3), testing::Eq("null"));
}
#endif

}  // namespace
