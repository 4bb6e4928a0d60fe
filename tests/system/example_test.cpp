// The whole system as a user meets it: the bundled example (examples/run.sh
// with its buffer, patterns, vacation text and batch script, the QP
// stand-in and the built program) run end to end with a fixed clock, and
// then a second time in the same QP directory. Every file the runs leave in
// the QP directory is compared with tests/system/expected/runN/.
//
// The clock is fixed with libfaketime (LD_PRELOAD), so the report dates,
// the generated message IDs (and the random numbers in them, seeded from
// the clock) and the macro values of the vacation reply are the same on
// every run. Two things still vary and are normalised before comparing,
// each to a text of the same length so that the LEN: of the reports stays
// right: the run directory, and the file time of the buffer that run.sh
// copies in (shown in the reports' "Puffer:" line).
//
// SORTWERK_UPDATE_EXPECTED=1 writes the expected files from the runs
// instead of comparing (review the diff before committing it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/fixed_clock.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFakeTime = "2026-12-21 10:00:00";
constexpr const char* kTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";
// The run directory as the expected files show it; as long as the real
// one, which mkdtemp makes from "/tmp/swk-system-XXXXXX".
constexpr const char* kRunDirShown = "/tmp/swk-system-RUNDIR";

std::string ReadFile(const fs::path& path) { return ReadWholeFile(path); }

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Every regular file below `root`, by its relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).generic_string()] = ReadFile(entry.path());
    }
  }
  return files;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Normalise(std::string text, const std::string& run_dir) {
  text = ReplaceAll(text, run_dir, kRunDirShown);
  static const std::regex kBufferTime(R"((Puffer: [^\r\n]* \()\d\d\.\d\d\.\d{4}, \d\d:\d\d(, \d+ Bytes\)))");
  return std::regex_replace(text, kBufferTime, "$1TT.MM.JJJJ, hh:mm$2");
}

// Shows where two texts part, with control characters escaped.
std::string Difference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  auto show = [at](const std::string& text) {
    std::string out;
    size_t from = at > 60 ? at - 60 : 0;
    for (size_t i = from; i < text.size() && i < at + 60; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\r') out += "\\r";
      else if (c == '\n') out += "\\n";
      else if (c < 32 || c >= 127) out += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) +
                                           std::string(1, "0123456789ABCDEF"[c & 15]);
      else out += static_cast<char>(c);
    }
    return out;
  };
  return "first difference at byte " + std::to_string(at) + "\n  expected: ..." + show(expected) +
         "\n  actual:   ..." + show(actual);
}

class ExampleRunTest : public testing::Test {
 protected:
  void SetUp() override {
    library_ = FakeTimeLibrary();
    if (library_.empty()) GTEST_SKIP() << "libfaketime is not installed (.ci/run installs it)";
    char pattern[] = "/tmp/swk-system-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    run_dir_ = pattern;
    ASSERT_EQ(run_dir_.size(), std::string(kRunDirShown).size());
  }

  // The run directory lies in /tmp whatever TMPDIR says (its length is
  // part of the expected reports), so it goes also after a failure unless
  // SORTWERK_E2E_KEEP asks to keep it.
  void TearDown() override {
    if (run_dir_.empty()) return;
    if (std::getenv("SORTWERK_E2E_KEEP") != nullptr) {
      std::cerr << "run directory kept: " << run_dir_ << "\n";
    } else {
      std::error_code ignored;
      fs::remove_all(run_dir_, ignored);
    }
  }

  // Runs examples/run.sh once in the run directory; returns its exit
  // status and keeps its output.
  int RunExample(int number) {
    const std::string asan = PreloadAsanOptions();
    std::string ubsan = "print_stacktrace=1";
    if (const char* own = std::getenv("UBSAN_OPTIONS")) ubsan = own;
    std::string out = run_dir_ + "/run" + std::to_string(number) + ".out";
    std::string command = "cd '" + run_dir_ + "' && env -i PATH=/usr/bin:/bin HOME='" + run_dir_ +
                          "' LANG=C.UTF-8 TZ='" + kTimeZone + "' ASAN_OPTIONS='" + asan + "' UBSAN_OPTIONS='" + ubsan +
                          "' LD_PRELOAD='" + library_ + "' FAKETIME='" + kFakeTime + "' sh '" +
                          SORTWERK_SOURCE_DIR "/examples/run.sh' '" +
                          fs::path(SORTWERK_BINARY).parent_path().string() + "' '" + run_dir_ +
                          "' >'" + out + "' 2>&1";
    int status = std::system(command.c_str());
    output_ = ReadFile(out);
    fs::remove(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Compares the QP directory with tests/system/expected/runN/qp.
  void CompareWithExpected(int number) {
    fs::path expected_root =
        fs::path(SORTWERK_SOURCE_DIR) / "tests/system/expected" / ("run" + std::to_string(number));
    std::map<std::string, std::string> actual;
    for (const auto& [path, content] : Tree(run_dir_ + "/qp")) {
      actual["qp/" + path] = Normalise(content, run_dir_);
    }
    if (std::getenv("SORTWERK_UPDATE_EXPECTED") != nullptr) {
      fs::remove_all(expected_root);
      for (const auto& [path, content] : actual) WriteFile(expected_root / path, content);
      return;
    }
    std::map<std::string, std::string> expected = Tree(expected_root);
    ASSERT_FALSE(expected.empty()) << "no expected files in " << expected_root;
    for (const auto& [path, content] : expected) {
      auto it = actual.find(path);
      if (it == actual.end()) {
        ADD_FAILURE() << "run " << number << ": " << path << " is missing";
      } else if (it->second != content) {
        ADD_FAILURE() << "run " << number << ": " << path << " differs, "
                      << Difference(content, it->second);
      }
    }
    for (const auto& [path, content] : actual) {
      EXPECT_TRUE(expected.count(path)) << "run " << number << ": unexpected file " << path;
    }
    if (testing::Test::HasFailure()) {
      std::cerr << "If the program's output changed on purpose, rewrite the expected files with\n"
                   "  SORTWERK_UPDATE_EXPECTED=1 " << "build/tests/test_system\n"
                   "and review their diff before committing it.\n";
    }
  }

  std::string Buffer() const { return ReadFile(run_dir_ + "/qp/PUFFER.ZER"); }

  std::string library_;
  std::string run_dir_;
  std::string output_;
};

TEST_F(ExampleRunTest, TwoRunsInARowCarryTheOnceListAndTheNumbersOver) {
  ASSERT_EQ(RunExample(1), 0) << output_;
  EXPECT_EQ(output_.find("Warnung"), std::string::npos) << output_;
  EXPECT_NE(output_.find("Nr.:    38 (100%)"), std::string::npos) << output_;
  // The summary report names the run at the fixed clock and counts all
  // thirty-eight messages.
  std::string buffer = Buffer();
  EXPECT_NE(buffer.find("BET: 10:00 - Sortwerk - Bericht\r\n"), std::string::npos);
  EXPECT_NE(buffer.find("Sortwerk 1.41 - Bericht vom 21.12.2026, 10:00\r\n"), std::string::npos);
  EXPECT_NE(buffer.find("   38 Nachr. im Puffer\r\n"), std::string::npos);
  EXPECT_NE(buffer.find("    5 Nachr. bearbeitet von Muster *Urlaub*\r\n"), std::string::npos);
  CompareWithExpected(1);

  // The second run filters a fresh copy of the same buffer in the same QP
  // directory: the once-list holds every sender, so nobody gets a second
  // vacation reply, and the exports and the send jobs go on with the next
  // free numbers.
  EXPECT_TRUE(fs::exists(run_dir_ + "/qp/KETTE004.TXT"));
  EXPECT_FALSE(fs::exists(run_dir_ + "/qp/KETTE005.TXT"));
  // Five vacation replies and the end-of-run note.
  EXPECT_TRUE(fs::exists(run_dir_ + "/qp/AUTOEXEC/00000005.MSG"));
  EXPECT_FALSE(fs::exists(run_dir_ + "/qp/AUTOEXEC/00000006.MSG"));
  std::string once_list = ReadFile(run_dir_ + "/qp/urlaub.lst");
  EXPECT_NE(once_list.find("petra@box.example.de"), std::string::npos) << once_list;
  ASSERT_EQ(RunExample(2), 0) << output_;
  EXPECT_TRUE(fs::exists(run_dir_ + "/qp/KETTE009.TXT"));
  // No vacation reply; the end-of-run note takes the next job number.
  EXPECT_TRUE(fs::exists(run_dir_ + "/qp/AUTOEXEC/00000006.MSG"));
  EXPECT_FALSE(fs::exists(run_dir_ + "/qp/AUTOEXEC/00000007.MSG"));
  EXPECT_EQ(ReadFile(run_dir_ + "/qp/urlaub.lst"), once_list);
  EXPECT_EQ(Buffer().find("von Muster *Urlaub*"), std::string::npos)
      << "the vacation reply acted again in the second run";
  CompareWithExpected(2);
}

}  // namespace
