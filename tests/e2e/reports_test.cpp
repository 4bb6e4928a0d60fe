// Runs whose reports are compared whole: the summary report and the
// detailed report as messages in the buffer or in a report file, the
// detailed report on the screen, and the reason block in a changed
// message. The clock is fixed (libfaketime), so dates, times, message IDs
// and report file names are known in advance.
#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// 25 March 1997, 14:05:00 UTC, the run's frozen clock, and 12:00 that day,
// the buffer's time stamp.
constexpr int64_t kNow = 859298700;
constexpr int64_t kBufferTime = 859291200;
const std::string kLibFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::vector<std::pair<std::string, std::string>> FixedClock(const std::string& when = "1997-03-25 14:05:00") {
  return {{"QPDIR", "{dir}/qp"},
          {"LD_PRELOAD", kLibFaketime},
          {"FAKETIME", when},
          // File times stay real: the buffer's time stamp is set by the case.
          {"NO_FAKE_STAT", "1"},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          // The sanitizer runtime would refuse a library loaded before it.
          {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1"}};
}

// The n-th number (from 1) of the run's generator, seeded from the frozen
// clock.
int Draw(int n, int64_t seed = kNow) {
  std::minstd_rand generator(static_cast<unsigned>(seed));
  unsigned value = 0;
  for (int i = 0; i < n; ++i) value = generator() % 32768u;
  return static_cast<int>(value);
}

const std::string kDate = "19970325140500W+1";

std::string Message(const std::vector<std::string>& recipients, const std::string& subject,
                    const std::string& mid, const std::string& body,
                    const std::string& sender = "hans@host (Hans)") {
  std::string text;
  for (const std::string& r : recipients) text += "EMP: " + r + "\r\n";
  text += "ABS: " + sender + "\r\nBET: " + subject + "\r\nEDA: " + kDate + "\r\nROT: host\r\nMID: " + mid + "\r\n";
  text += "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}


std::string Pattern(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "end\r\n";
}

// The generated header block of the report drawn as number `draw`, with
// EMP, BET and LEN.
std::string Frame(const std::string& board, const std::string& subject, const std::string& body, int draw,
                  const std::string& stamp = "19970325120500", const std::string& zone = "S+2") {
  return "ABS: Sortwerk@host\r\nROT: \r\nEDA: " + stamp + zone + "\r\nMID: " + stamp + std::to_string(Draw(draw)) +
         "@swk.host\r\nMAILER: Sortwerk V1.41\r\nEMP: " + Cp437(board) + "\r\nBET: " + Cp437(subject) +
         "\r\nLEN: {len}\r\n\r\n" + body;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Fills in an expected text: {dir} and {DIR} (the run directory, as given
// and upper-cased), then every {len} with the length of the body behind it
// (up to the next generated message).
std::string Resolve(std::string want, const std::string& dir) {
  auto replace = [&want](const std::string& from, const std::string& to) {
    for (size_t p = want.find(from); p != std::string::npos; p = want.find(from, p + to.size())) {
      want.replace(p, from.size(), to);
    }
  };
  replace("{dir}", dir);
  replace("{DIR}", Upper(dir));
  for (size_t p = want.find("{len}"); p != std::string::npos; p = want.find("{len}")) {
    size_t body = p + 5 + 4;
    size_t next = want.find("ABS: Sortwerk@", body);
    size_t end = next == std::string::npos ? want.size() : next;
    want.replace(p, 5, std::to_string(end - body));
  }
  return want;
}

std::string SignedText(int64_t v) { return (v > 0 ? "+" : "") + std::to_string(v); }

// The summary body up to the count rows, for a buffer of old_size bytes
// that became new_size bytes.
std::string SummaryHead(int64_t old_size, int64_t new_size) {
  int64_t change = new_size - old_size;
  std::string size = "Größenänderung des Puffer: ca. " + SignedText((change + 512) / 1024) + " KB";
  if (old_size != 0) size += " (" + SignedText(change * 100 / old_size) + "%)";
  return Cp437("\r\nSortwerk 1.41 - Bericht vom 25.03.1997, 14:05\r\n" + std::string(45, '-') +
               "\r\n\r\nPuffer: {dir}/buf.zer (25.03.1997, 12:00, " + std::to_string(old_size) + " Bytes)\r\n\r\n" +
               size + "\r\n\r\n");
}

std::string Rows(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& r : rows) text += Cp437(r) + "\r\n";
  return text;
}







struct Run {
  std::string name;
  std::string buffer;
  std::vector<std::string> pattern_files;
  std::vector<std::string> options;
  // The report messages expected at the end of the buffer, from the first
  // "ABS: Sortwerk@" on; "{dir}" stands for the run directory. Empty: the
  // buffer gets no generated message. reports_for: the same, made from the
  // position where the reports begin (the size of the filtered buffer).
  std::string reports = "";
  std::function<std::string(int64_t)> reports_for = nullptr;
  // Standard output; the run ends with a line end.
  std::optional<std::string> out = "\n";
  std::string when = "1997-03-25 14:05:00";
  std::string qpmain = "";
  std::vector<E2eFile> other_files = {};
  std::function<void(const E2eResult&)> check = nullptr;
};

E2eCase Case(const Run& r) {
  E2eCase c;
  c.name = r.name;
  c.args = {"-q"};
  c.args.insert(c.args.end(), r.options.begin(), r.options.end());
  c.args.push_back("-u{dir}/buf.zer");
  c.env = FixedClock(r.when);
  c.files = {{"qp/QPMAIN.CFG", r.qpmain}, {"buf.zer", r.buffer, kBufferTime}};
  for (const E2eFile& f : r.other_files) c.files.push_back(f);
  for (size_t i = 0; i < r.pattern_files.size(); ++i) {
    std::string name = "m" + std::to_string(i + 1) + ".mus";
    c.files.push_back({name, r.pattern_files[i]});
    c.args.push_back("{dir}/" + name);
  }
  c.exit_status = 0;
  c.out = r.out;
  auto expected = r.reports;
  auto expected_for = r.reports_for;
  auto extra = r.check;
  c.check = [expected, expected_for, extra](const E2eResult& result) {
    std::optional<std::string> buffer = result.ReadFile("buf.zer");
    ASSERT_TRUE(buffer.has_value()) << "buf.zer is missing";
    size_t at = buffer->find("ABS: Sortwerk@");
    if (expected.empty() && !expected_for) {
      EXPECT_EQ(at, std::string::npos) << "unexpected generated message:\n" << *buffer;
    } else {
      ASSERT_NE(at, std::string::npos) << "no report in:\n" << *buffer;
      std::string want = expected_for ? expected_for(static_cast<int64_t>(at)) : expected;
      EXPECT_EQ(buffer->substr(at), Resolve(want, result.dir));
    }
    if (extra) extra(result);
  };
  return c;
}

const std::string kKauf1 = Message({"/A"}, "Jetzt kaufen", "1@host", "Text 1\r\n");
const std::string kKauf2 = Message({"/A"}, "Jetzt kaufen", "2@host", "Text 2\r\n");
const std::string kKauf3 = Message({"/A"}, "Nur kauf", "3@host", "Text 3\r\n");

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;

  {
    std::string buffer = kKauf1;
    int64_t size = static_cast<int64_t>(buffer.size());
    std::string body = SummaryHead(size, size) + Rows({"    1 Nachr. im Puffer", "", "Keine Nachrichten bearbeitet."});
    cases.push_back(Case({
        .name = "SummaryWithoutHits",
        .buffer = buffer,
        .pattern_files = {Pattern({"BET=passt nie", "BRETT=/X"})},
        .options = {"-l"},
        .reports = Frame("/»Netzanruf", "14:05 - Sortwerk - Bericht", body, 2),
    }));
    cases.push_back(Case({
        .name = "LogxWithoutHitsWritesNoReport",
        .buffer = buffer,
        .pattern_files = {Pattern({"BET=passt nie", "BRETT=/X"})},
        .options = {"-L"},
    }));
  }

  {
    // The summary goes into a new report file in the directory; the
    // buffer is not extended.
    std::string buffer = kKauf1;
    int64_t size = static_cast<int64_t>(buffer.size());
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(Draw(1) % 255));
    std::string file = std::string("spool/") + hex + "e7lr4c.zer";
    std::string body = SummaryHead(size, size) + Rows({"    1 Nachr. im Puffer", "", "Keine Nachrichten bearbeitet."});
    std::string report = Frame("/Berichte", "14:05 - Sortwerk - Bericht", body, 3);
    cases.push_back(Case({
        .name = "LogDirectoryGetsAReportFile",
        .buffer = buffer,
        .pattern_files = {Pattern({"BET=passt nie", "BRETT=/X"})},
        .options = {"-l/Berichte:{dir}/spool"},
        .other_files = {{"spool/ALT.ZER", "alt"}},
        .check =
            [file, report, buffer](const E2eResult& result) {
              EXPECT_EQ(result.ReadFile("buf.zer"), buffer);
              std::optional<std::string> got = result.ReadFile(file);
              ASSERT_TRUE(got.has_value()) << file << " missing";
              EXPECT_EQ(*got, Resolve(report, result.dir));
            },
    }));
  }

  {
    // The stamp of EDA and MID is the local time minus the zone hours of
    // QP's timezone, across the day's start.
    std::string buffer = kKauf1;
    int64_t size = static_cast<int64_t>(buffer.size());
    std::string body = Cp437(std::string("\r\nSortwerk 1.41 - Bericht vom 25.03.1997, 01:30\r\n") + std::string(45, '-') +
                             "\r\n\r\nPuffer: {dir}/buf.zer (25.03.1997, 12:00, " + std::to_string(size) +
                             " Bytes)\r\n\r\nGrößenänderung des Puffer: ca. 0 KB (0%)\r\n\r\n    1 Nachr. im Puffer\r\n\r\n"
                             "Keine Nachrichten bearbeitet.\r\n");
    int64_t seed = kNow - (12 * 3600 + 35 * 60);  // 01:30 that day
    auto frame = [body, seed](const std::string& stamp, const std::string& zone) {
      std::minstd_rand generator(static_cast<unsigned>(seed));
      generator();
      int r = static_cast<int>(generator() % 32768u);
      return "ABS: Sortwerk@host\r\nROT: \r\nEDA: " + stamp + zone + "\r\nMID: " + stamp + std::to_string(r) +
             "@swk.host\r\nMAILER: Sortwerk V1.41\r\nEMP: " + Cp437("/»Netzanruf") + "\r\nBET: 01:30 - Sortwerk - Bericht\r\nLEN: " +
             "{len}\r\n\r\n" + body;
    };
    cases.push_back(Case({
        .name = "StampRollsBackOverMidnight",
        .buffer = buffer,
        .pattern_files = {Pattern({"BET=passt nie", "BRETT=/X"})},
        .options = {"-l"},
        .reports = frame("19970324233000", "S+2"),
        .when = "1997-03-25 01:30:00",
        .qpmain = "timezone=S+2\r\n",
    }));
    cases.push_back(Case({
        .name = "StampOfANegativeZone",
        .buffer = buffer,
        .pattern_files = {Pattern({"BET=passt nie", "BRETT=/X"})},
        .options = {"-l"},
        .reports = frame("19970325023000", "W-1"),
        .when = "1997-03-25 01:30:00",
        .qpmain = "timezone=W-1\r\n",
    }));
  }
  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(Reports, kCases);
