// Shared fixture of the report tests: a context with a buffer, an output
// file and patterns built in place, and readers for what the reports wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "run/filter_context.h"
#include "pattern/pattern_file.h"
#include "util/cp437.h"

namespace report_test {

// Runs a test under a fixed local zone and restores the previous one.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// The moment of a local wall-clock time under the current zone.
inline int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&fields));
}

inline std::string ReadAll(const std::string& path) {
  File file;
  std::string text;
  if (!file.Open(path, File::Mode::kRead)) return text;
  char piece[4096];
  size_t got;
  while ((got = file.Read(piece, sizeof piece)) > 0) text.append(piece, got);
  return text;
}

// A UTF-8 literal of the expected output in code page 437.
inline std::string C(std::string_view utf8) { return Utf8ToCp437(utf8); }

class ReportFixture : public ::testing::Test {
 protected:
  ReportFixture() : zone_("UTC0") {
    dir_ = std::filesystem::temp_directory_path() /
           ("swk_report_" + std::to_string(::getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    context.host.time_zone = "S+2";
    context.host.swktmpii_path = Path("SWKTMPII.TMP");
    context.host.swktmp_path = Path("SWKTMP.TMP");
    context.settings.domain = "point.example";
    context.buffer_path = "C:\\QP\\PUFFER";
    context.buffer_time = LocalSeconds(1997, 3, 25, 14, 5);
    // A seed whose first draws never produce the hidden text.
    context.random_generator.seed(12345);
    context.key_table.AddBuiltinKeys();
    context.key_table.BuildIndex();
  }
  ~ReportFixture() override {
    context.output.Close();
    context.report_work.Close();
    (void)context.patterns.list.release();  // the fixture owns the records
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Opens the output file holding `size` bytes, as the rewritten buffer
  // would after the last message.
  void OpenOutput(int64_t size) {
    ASSERT_TRUE(context.output.Open(Path("SWKOUT.TMP"), File::Mode::kWrite));
    context.output.Write(std::string(static_cast<size_t>(size), 'x'));
  }

  // Closes the output and returns what followed the first `skip` bytes.
  std::string OutputAfter(int64_t skip) {
    context.output.Close();
    return ReadAll(Path("SWKOUT.TMP")).substr(static_cast<size_t>(skip));
  }

  // Appends a pattern to the context's list.
  PatternRecord& AddPattern(const char* name = nullptr) {
    patterns_.push_back(std::make_unique<PatternRecord>(static_cast<int16_t>(patterns_.size() + 1)));
    PatternRecord& p = *patterns_.back();
    if (name != nullptr) p.name = name;
    if (patterns_.size() > 1) patterns_[patterns_.size() - 2]->next = &p;
    (void)context.patterns.list.release();
    context.patterns.list.reset(patterns_.front().get());
    return p;
  }

  void ClearPatterns() {
    (void)context.patterns.list.release();
    patterns_.clear();
  }

  FilterContext context;
  std::filesystem::path dir_;

 private:
  ScopedZone zone_;
  std::vector<std::unique_ptr<PatternRecord>> patterns_;
};

// A generated message split into its parts.
struct Message {
  std::string header;  // the five generated lines
  std::string emp, bet, len;
  std::string body;
  std::string rest;  // what follows the message
};

// Splits text at the first generated message; fails the test when the
// frame is malformed.
inline Message SplitMessage(const std::string& text) {
  Message m;
  std::smatch match;
  std::regex frame(
      "(ABS: Sortwerk@point\\.example\r\nROT: \r\nEDA: ([0-9]{14})S\\+2\r\nMID: \\2[0-9]{1,5}@swk\\.point\\.example\r\n"
      "MAILER: Sortwerk V1\\.41\r\n)EMP: ([^\r]*)\r\nBET: ([^\r]*)\r\nLEN: ([0-9]+)\r\n\r\n");
  if (!std::regex_search(text, match, frame, std::regex_constants::match_continuous)) {
    ADD_FAILURE() << "no generated message at the start of:\n" << text;
    return m;
  }
  m.header = match[1];
  m.emp = match[3];
  m.bet = match[4];
  m.len = match[5];
  std::string after = match.suffix();
  size_t length = std::stoul(m.len);
  EXPECT_LE(length, after.size()) << "LEN beyond the end";
  m.body = after.substr(0, length);
  m.rest = after.substr(std::min(length, after.size()));
  return m;
}

}  // namespace report_test
