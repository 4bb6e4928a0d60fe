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

#include "e2e/case_builders.h"
#include "e2e/harness.h"

namespace {

// 25 March 1997, 14:05:00 UTC, the run's frozen clock, and 12:00 that day,
// the buffer's time stamp.
constexpr int64_t kNow = 859298700;
constexpr int64_t kBufferTime = 859291200;

std::vector<std::pair<std::string, std::string>> FixedClock(const std::string& when = "1997-03-25 14:05:00") {
  std::vector<std::pair<std::string, std::string>> env = {{"QPDIR", "{dir}/qp"}};
  for (const auto& variable : FrozenClock(when)) env.push_back(variable);
  return env;
}

// The n-th number (from 1) of the run's generator, seeded from the frozen
// clock.
int Draw(int n, int64_t seed = kNow) {
  return NthDraw(seed, n);
}

// A message of exactly `size` bytes (the body is filled up).
std::string MessageOfSize(size_t size, const std::string& subject, const std::string& mid) {
  std::string frame = Message({"/A"}, subject, mid, "");
  // LEN grows by the digits of the body length.
  for (size_t body = size > frame.size() ? size - frame.size() : 0; body > 0; --body) {
    std::string m = Message({"/A"}, subject, mid, std::string(body, 'x'));
    if (m.size() == size) return m;
  }
  ADD_FAILURE() << "no message of " << size << " bytes";
  return frame;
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



// One entry of the detailed report (UTF-8, as the console shows it).
std::string EntryText(const std::string& pattern, int number, const std::vector<std::string>& actions,
                  const std::vector<std::string>& recipients, const std::string& subject,
                  const std::string& mid, const std::vector<std::string>& triggers,
                  const std::string& sender = "hans@host (Hans)") {
  std::string text = "> Muster " + pattern + " paßt auf Nachricht Nr. " + std::to_string(number) + "\r\n o Aktionen\r\n";
  for (const std::string& a : actions) text += "     " + a + "\r\n";
  text += " o Headerauszug\r\n";
  for (const std::string& r : recipients) text += "     EMP: " + r + "\r\n";
  text += "     BET: " + subject + "\r\n     ABS: " + sender + "\r\n     MID: " + mid + "\r\n o Auslöser:\r\n";
  for (const std::string& t : triggers) text += "     " + t + "\r\n";
  return text + "\r\n";
}

// The same entry as a file holds it, in code page 437.
std::string Entry(const std::string& pattern, int number, const std::vector<std::string>& actions,
                  const std::vector<std::string>& recipients, const std::string& subject,
                  const std::string& mid, const std::vector<std::string>& triggers) {
  return Cp437(EntryText(pattern, number, actions, recipients, subject, mid, triggers));
}

// The first line of the collected detailed report.
std::string PufferLine(size_t size) {
  return "Puffer: {dir}/buf.zer (25.03.1997, 12:00, " + std::to_string(size) + " Bytes)\r\n\r\n";
}

// The body of the message at index `n` (from 0) of a buffer.
std::string BodyOf(const std::string& buffer, int n) {
  size_t at = 0;
  for (int i = 0;; ++i) {
    size_t end = buffer.find("\r\n\r\n", at);
    if (end == std::string::npos) return "";
    size_t len_at = buffer.rfind("LEN: ", end);
    size_t len = std::stoul(buffer.substr(len_at + 5));
    if (i == n) return buffer.substr(end + 4, len);
    at = end + 4 + len;
  }
}

struct Run {
  std::string name;
  std::string buffer;
  std::vector<std::string> pattern_files = {};
  std::vector<std::string> options = {};
  // The report messages expected at the end of the buffer, from the first
  // "ABS: Sortwerk@" on; "{dir}" stands for the run directory. Empty: the
  // buffer gets no generated message. reports_for: the same, made from the
  // position where the reports begin (the size of the filtered buffer) and
  // the run directory.
  std::string reports = "";
  std::function<std::string(int64_t, const std::string&)> reports_for = nullptr;
  // Standard output; the run ends with a line end.
  std::optional<std::string> out = "\n";
  std::string when = "1997-03-25 14:05:00";
  std::string qpmain = "";
  std::vector<E2eFile> other_files = {};
  std::function<void(const E2eResult&)> check = nullptr;
  std::optional<std::string> stdin_text = std::nullopt;
};

E2eCase Case(const Run& r) {
  E2eCase c;
  c.name = r.name;
  c.args = QuietBufferRun(r.options);
  c.env = FixedClock(r.when);
  c.files = {{"qp/QPMAIN.CFG", r.qpmain}, {"buf.zer", r.buffer, kBufferTime}};
  for (const E2eFile& f : r.other_files) c.files.push_back(f);
  for (size_t i = 0; i < r.pattern_files.size(); ++i) {
    std::string name = "m" + std::to_string(i + 1) + ".mus";
    c.files.push_back({name, r.pattern_files[i]});
    c.args.push_back("{dir}/" + name);
  }
  c.stdin_text = r.stdin_text;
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
      std::string want = expected_for ? expected_for(static_cast<int64_t>(at), result.dir) : expected;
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
    // 2048 bytes, of which a message of 400 bytes is deleted.
    std::string keep = MessageOfSize(1648, "bleibt", "1@host");
    std::string gone = MessageOfSize(400, "weg damit", "2@host");
    std::string body = SummaryHead(2048, 1648) +
                       Rows({"    2 Nachr. im Puffer", "    1 Nachr. insgesamt bearbeitet",
                             "    1 Nachr. gelöscht (0 KB)", "", "---", "",
                             "    1 Nachr. gelöscht   von Muster *Weg* (0 KB)"});
    cases.push_back(Case({
        .name = "SummaryOfABufferThatShrank",
        .buffer = keep + gone,
        .pattern_files = {Pattern({"NAME=Weg", "BET=weg", "LOESCHEN="})},
        .options = {"-l"},
        .reports = Frame("/»Netzanruf", "14:05 - Sortwerk - Bericht", body, 2),
        .check =
            [](const E2eResult& result) {
              EXPECT_NE(result.ReadFile("buf.zer")->find(Cp437("Größenänderung des Puffer: ca. 0 KB (-19%)\r\n")),
                        std::string::npos);
            },
    }));
  }

  {
    // 2048 bytes that grow by 600: a TEXT line of 596 characters, its CR LF
    // and the empty line after it.
    std::string buffer = MessageOfSize(2048, "wachsen", "1@host");
    std::string body = SummaryHead(2048, 2648) +
                       Rows({"    1 Nachr. im Puffer", "    1 Nachr. insgesamt bearbeitet", "", "---", "",
                             "    1 Nachr. bearbeitet von Muster 1"});
    cases.push_back(Case({
        .name = "SummaryOfABufferThatGrew",
        .buffer = buffer,
        .pattern_files = {Pattern({"BET=wachsen", "TEXT=" + std::string(596, 't')})},
        .options = {"-l"},
        .reports = Frame("/»Netzanruf", "14:05 - Sortwerk - Bericht", body, 2),
        .check =
            [](const E2eResult& result) {
              EXPECT_NE(result.ReadFile("buf.zer")->find(Cp437("Größenänderung des Puffer: ca. +1 KB (+29%)\r\n")),
                        std::string::npos);
            },
    }));
  }

  {
    // Deleted: 1000 + 2000 + 100 bytes give 3 KB; the buffer shrinks by as
    // much.
    std::string a = MessageOfSize(1000, "weg 1", "1@host");
    std::string b = MessageOfSize(2000, "weg 2", "2@host");
    std::string c = MessageOfSize(100, "w3", "3@host");
    std::string stays = MessageOfSize(300, "bleibt", "4@host");
    std::string body = SummaryHead(3400, 300) +
                       Rows({"    4 Nachr. im Puffer", "    3 Nachr. insgesamt bearbeitet",
                             "    3 Nachr. gelöscht (3 KB)", "", "---", "",
                             "    3 Nachr. gelöscht   von Muster *Weg* (3 KB)"});
    cases.push_back(Case({
        .name = "DeletedKilobytes",
        .buffer = a + b + c + stays,
        .pattern_files = {Pattern({"NAME=Weg", "BET=w", "LOESCHEN="})},
        .options = {"-l"},
        .reports = Frame("/»Netzanruf", "14:05 - Sortwerk - Bericht", body, 2),
    }));
  }

  {
    // Three messages moved by one pattern, two of them also copied by an
    // unnamed one; the boards in order of first use.
    std::string buffer = kKauf1 + kKauf2 + kKauf3;
    std::vector<std::string> rows = {"    3 Nachr. im Puffer",
                                     "    3 Nachr. insgesamt bearbeitet",
                                     "    2 Nachr. kopiert",
                                     "    3 Nachr. verschoben",
                                     "",
                                     "---",
                                     "",
                                     "    3 Nachr. in Brett /Werbung",
                                     "    2 Nachr. in Brett /Archiv",
                                     "",
                                     "---",
                                     "",
                                     "    3 Nachr. verschoben von Muster *Werbung*",
                                     "    2 Nachr. kopiert    von Muster 2"};
    cases.push_back(Case({
        .name = "MovedAndCopiedCounts",
        .buffer = buffer,
        .pattern_files = {Pattern({"NAME=Werbung", "BET=kauf", "VERSCHIEBEN=j", "BRETT=/Werbung"}),
                          Pattern({"BET=kaufen", "BRETT=/Archiv"})},
        .options = {"-l/Berichte"},
        .reports_for =
            [rows, buffer](int64_t new_size, const std::string&) {
              std::string body = SummaryHead(static_cast<int64_t>(buffer.size()), new_size) + Rows(rows);
              return Frame("/Berichte", "14:05 - Sortwerk - Bericht", body, 2);
            },
    }));
  }

  {
    // One board named in two cases is one board, under the first form.
    std::string buffer = kKauf1 + kKauf3;
    cases.push_back(Case({
        .name = "OneBoardUnderTwoCases",
        .buffer = buffer,
        .pattern_files = {Pattern({"NAME=Eins", "BET=jetzt", "BRETT=/Test"}),
                          Pattern({"NAME=Zwei", "BET=nur", "BRETT=/TEST"})},
        .options = {"-l"},
        .reports_for =
            [buffer](int64_t new_size, const std::string&) {
              std::string body = SummaryHead(static_cast<int64_t>(buffer.size()), new_size) +
                                 Rows({"    2 Nachr. im Puffer", "    2 Nachr. insgesamt bearbeitet",
                                       "    2 Nachr. kopiert", "", "---", "", "    2 Nachr. in Brett /Test", "",
                                       "---", "", "    1 Nachr. kopiert    von Muster *Eins*",
                                       "    1 Nachr. kopiert    von Muster *Zwei*"});
              return Frame("/»Netzanruf", "14:05 - Sortwerk - Bericht", body, 2);
            },
    }));
  }

  {
    std::string buffer = kKauf1;
    cases.push_back(Case({
        .name = "UnnamedPatternWithoutBoardAction",
        .buffer = buffer,
        .pattern_files = {Pattern({"BET=kauf", "ATTRIBUT=gelesen"})},
        .options = {"-l"},
        .reports_for =
            [buffer](int64_t new_size, const std::string&) {
              std::string body = SummaryHead(static_cast<int64_t>(buffer.size()), new_size) +
                                 Rows({"    1 Nachr. im Puffer", "    1 Nachr. insgesamt bearbeitet",
                                       "    1 Nachr. mit ATTRIBUT versehen", "", "---", "",
                                       "    1 Nachr. bearbeitet von Muster 1"});
              return Frame("/»Netzanruf", "14:05 - Sortwerk - Bericht", body, 2);
            },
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

  // The detailed report on the screen: a move into two boards lines the
  // second board up under the first.
  cases.push_back(Case({
      .name = "VerboseOnStandardOutput",
      .buffer = kKauf1,
      .pattern_files = {Pattern({"NAME=Werbung", "BET=kauf", "VERSCHIEBEN=j", "BRETT=/Werbung", "BRETT=/Spam"})},
      .options = {"-o"},
      .out = EntryText("*Werbung*", 1, {"Verschoben nach /Werbung", std::string(16, ' ') + "/Spam"}, {"/A"},
                       "Jetzt kaufen", "1@host", {"BET: kauf"}) +
             "\n",
  }));

  // verbosescreen: before each entry the screen is cleared (only on a
  // terminal) and the banner is shown again on standard error.
  cases.push_back(Case({
      .name = "VerboseScreenShowsTheBannerPerEntry",
      .buffer = kKauf1 + kKauf3,
      .pattern_files = {Pattern({"NAME=K", "BET=kauf", "BRETT=/K"})},
      .options = {"-p"},
      .out = std::nullopt,
      .check =
          [](const E2eResult& result) {
            std::string banner = "\n\nSortwerk 1.41 - Filter für ZConnect-Puffer von QP\n"
                                 "Ohne Gewähr; Weitergabe und Benutzung frei.\n\n";
            EXPECT_EQ(result.err, BannerErr() + banner + banner);
            EXPECT_NE(result.out.find("> Muster *K* paßt auf Nachricht Nr. 2\r\n"), std::string::npos) << result.out;
          },
  }));

  // The debug prompt previews the entry from the pattern's own lists, with
  // its variables expanded, before anything has been done.
  cases.push_back(Case({
      .name = "DebugPromptPreviewsTheEntry",
      .buffer = kKauf1,
      .pattern_files = {Pattern({"NAME=Dbg", "BET=kauf", "DEBUG=j", "VAR1=bet:kauf[a-z]*", "BRETT=/Ablage/$1",
                                 "N-HEADER=STICHWORT: $1"})},
      .out = std::nullopt,
      .check =
          [](const E2eResult& result) {
            std::string preview = EntryText("*Dbg*", 1, {"Kopiert nach /Ablage/kaufen", "Neuer Header STICHWORT: kaufen"},
                                            {"/A"}, "Jetzt kaufen", "1@host", {"BET: kauf"});
            EXPECT_NE(result.out.find("aussehen: \n\n" + preview + "(A)usführen"), std::string::npos) << result.out;
          },
      .stdin_text = "a",
  }));

  {
    // The same entries collected into a report message.
    std::string buffer = kKauf1 + kKauf3;
    std::string collected =
        PufferLine(buffer.size()) +
        Entry("*Werbung*", 1, {"Verschoben nach /Werbung", std::string(16, ' ') + "/Spam"}, {"/A"}, "Jetzt kaufen",
              "1@host", {"BET: kauf"}) +
        Entry("*Werbung*", 2, {"Verschoben nach /Werbung", std::string(16, ' ') + "/Spam"}, {"/A"}, "Nur kauf",
              "3@host", {"BET: kauf"});
    cases.push_back(Case({
        .name = "VerbosemailAsAMessage",
        .buffer = buffer,
        .pattern_files = {Pattern({"NAME=Werbung", "BET=kauf", "VERSCHIEBEN=j", "BRETT=/Werbung", "BRETT=/Spam"})},
        .options = {"-v"},
        .reports = Frame("/»Netzanruf", "14:05 - Sortwerk - Ausführl. Bericht", collected, 1),
    }));
  }

  {
    // Both reports: the summary counts the collected detailed report in the
    // new size and comes first; the detailed report draws the next number.
    std::string buffer = kKauf1;
    std::string collected = PufferLine(buffer.size()) +
                            Entry("*Kopie*", 1, {"Kopiert nach /Kopie"}, {"/A"}, "Jetzt kaufen", "1@host", {"BET: kauf"});
    cases.push_back(Case({
        .name = "SummaryAndDetailedReport",
        .buffer = buffer,
        .pattern_files = {Pattern({"NAME=Kopie", "BET=kauf", "BRETT=/Kopie"})},
        .options = {"-l", "-V/Lang"},
        .reports_for =
            [buffer, collected](int64_t new_size, const std::string& dir) {
              std::string work = Resolve(collected, dir);
              std::string summary = SummaryHead(static_cast<int64_t>(buffer.size()),
                                                new_size + static_cast<int64_t>(work.size())) +
                                    Rows({"    1 Nachr. im Puffer", "    1 Nachr. insgesamt bearbeitet",
                                          "    1 Nachr. kopiert", "", "---", "", "    1 Nachr. in Brett /Kopie", "",
                                          "---", "", "    1 Nachr. kopiert    von Muster *Kopie*"});
              return Frame("/»Netzanruf", "14:05 - Sortwerk - Bericht", summary, 2) +
                     Frame("/Lang", "14:05 - Sortwerk - Ausführl. Bericht", collected, 3);
            },
    }));
    cases.push_back(Case({
        .name = "VerbosemailxWithoutHitsWritesNoMessage",
        .buffer = buffer,
        .pattern_files = {Pattern({"NAME=Kopie", "BET=passt nie", "BRETT=/Kopie"})},
        .options = {"-V"},
    }));
  }

  {
    // The detailed report into a directory of its own.
    std::string buffer = kKauf1;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(Draw(1) % 255));
    std::string file = std::string("spool/") + hex + "e7lr4c.zer";
    std::string report = Frame("/Lang", "14:05 - Sortwerk - Ausführl. Bericht",
                               PufferLine(buffer.size()) + Entry("*Kopie*", 1, {"Kopiert nach /Kopie"}, {"/A"},
                                                                 "Jetzt kaufen", "1@host", {"BET: kauf"}),
                               2);
    cases.push_back(Case({
        .name = "VerbosemailIntoADirectory",
        .buffer = buffer,
        .pattern_files = {Pattern({"NAME=Kopie", "BET=kauf", "BRETT=/Kopie"})},
        .options = {"-v/Lang:{dir}/spool"},
        .other_files = {{"spool/ALT.ZER", "alt"}},
        .check =
            [file, report](const E2eResult& result) {
              EXPECT_EQ(result.ReadFile("buf.zer")->find("ABS: Sortwerk@"), std::string::npos);
              std::optional<std::string> got = result.ReadFile(file);
              ASSERT_TRUE(got.has_value()) << file << " missing";
              EXPECT_EQ(*got, Resolve(report, result.dir));
            },
    }));
  }

  // Both reports to one numbered file name: each takes the next free
  // number, the summary first, as they are written one after the other.
  cases.push_back(Case({
      .name = "BothReportsToANumberedFileName",
      .buffer = kKauf1,
      .pattern_files = {Pattern({"NAME=Kopie", "BET=kauf", "BRETT=/Kopie"})},
      .options = {"-l/Kurz:{dir}/spool/R$$.ZER", "-v/Lang:{dir}/spool/R$$.ZER"},
      .other_files = {{"spool/ALT.ZER", "alt"}},
      .check =
          [](const E2eResult& result) {
            std::optional<std::string> first = result.ReadFile("spool/R00.ZER");
            std::optional<std::string> second = result.ReadFile("spool/R01.ZER");
            ASSERT_TRUE(first && second) << "R00.ZER or R01.ZER missing";
            EXPECT_NE(first->find("EMP: /Kurz\r\nBET: 14:05 - Sortwerk - Bericht\r\n"), std::string::npos);
            EXPECT_EQ(first->find("EMP: /Lang"), std::string::npos);
            EXPECT_NE(second->find("EMP: /Lang\r\nBET: 14:05 - Sortwerk - " + Cp437("Ausführl. Bericht\r\n")),
                      std::string::npos);
            EXPECT_EQ(second->find("EMP: /Kurz"), std::string::npos);
          },
  }));

  {
    // -w: only the pattern marked AUSGABE is reported.
    std::string buffer = kKauf1;
    std::string collected = PufferLine(buffer.size()) +
                            Entry("*Laut*", 1, {"Kopiert nach /Laut"}, {"/A"}, "Jetzt kaufen", "1@host", {"BET: Jetzt"});
    cases.push_back(Case({
        .name = "SelectOutputWithAusgabe",
        .buffer = buffer,
        .pattern_files = {Pattern({"NAME=Still", "BET=kauf", "BRETT=/Still"}),
                          Pattern({"NAME=Laut", "BET=jetzt", "BRETT=/Laut", "AUSGABE=j"})},
        .options = {"-w", "-v/Berichte"},
        .reports = Frame("/Berichte", "14:05 - Sortwerk - Ausführl. Bericht", collected, 1),
    }));
  }

  {
    // An export whose file cannot be made is marked in the entry.
    std::string buffer = kKauf1;
    cases.push_back(Case({
        .name = "ExportMarkedAsFailed",
        .buffer = buffer,
        .pattern_files = {Pattern({"NAME=Ex", "BET=kauf", "EXPORT={dir}/fehlt/x.txt"})},
        .options = {"-v"},
        .reports_for =
            [buffer](int64_t, const std::string&) {
              std::string collected =
                  PufferLine(buffer.size()) + Entry("*Ex*", 1, {"Exportiert nach {DIR}/FEHLT/X.TXT *Fehler*"}, {"/A"},
                                                    "Jetzt kaufen", "1@host", {"BET: kauf"});
              return Frame("/»Netzanruf", "14:05 - Sortwerk - Ausführl. Bericht", collected, 1);
            },
        .out = std::nullopt,
        .check =
            [](const E2eResult& result) {
              // The report names the path in upper case, as the pattern
              // stores it.
              std::string out = *result.ReadFile("buf.zer");
              EXPECT_NE(out.find("Exportiert nach " + Upper(result.dir) + "/FEHLT/X.TXT *Fehler*\r\n"),
                        std::string::npos)
                  << out;
              EXPECT_NE(result.out.find("[3]"), std::string::npos) << result.out;
            },
    }));
  }

  // Two exported files deleted again after the pattern, and a batch that
  // could not start: its error on the next line, under the command.
  cases.push_back(Case({
      .name = "ExportsDeletedAgainAndAFailedBatch",
      .buffer = kKauf1,
      .pattern_files = {Pattern({"NAME=Del", "BET=kauf", "EXPORT={dir}/out/a.txt", "EXPORT={dir}/out/b$$.txt",
                                 "DEL=j", "BATCH={dir}/fehlt/prog.exe"})},
      .options = {"-o"},
      .out = std::nullopt,
      .other_files = {{"out/ALT", ""}},
      .check =
          [](const E2eResult& result) {
            // The export targets as the pattern stores them, upper-cased;
            // the deleted files as they were made.
            std::string entry = EntryText("*Del*", 1,
                       {"Exportiert nach {DIR}/OUT/A.TXT", std::string(16, ' ') + "{DIR}/OUT/B00.TXT",
                        "Exportdateien wieder gelöscht {dir}/out/A.TXT", std::string(30, ' ') + "{dir}/out/B00.TXT",
                        "Batch gestartet: {dir}/fehlt/prog.exe {dir}/out/A.TXT",
                        std::string(17, ' ') + "=> *Fehler*: Ungültiger Pfad [202]"},
                       {"/A"}, "Jetzt kaufen", "1@host", {"BET: kauf"}) +
             "\n";
            EXPECT_EQ(result.out, Resolve(entry, result.dir));
            EXPECT_FALSE(result.Exists("out/A.TXT"));
            EXPECT_FALSE(result.Exists("out/B00.TXT"));
          },
  }));

  {
    // GRUND: the reason block in front of the body, with the default
    // prefix, with a short one and with one cut to ten characters.
    struct Prefix {
      const char* name;
      std::vector<std::string> options;
      std::string block;
    } prefixes[] = {
        {"GrundWithDefaultPrefix", {}, "Hinweis\r\n\r\n## Muster *Werbung* :\r\n##  BET: kauf\r\n\r\n"},
        {"GrundWithShortPrefix", {"-h%%"}, "Hinweis\r\n\r\n%% Muster *Werbung* :\r\n%%  BET: kauf\r\n\r\n"},
        {"GrundWithLongPrefix",
         {"-hSortwerk-Hinweis:"},
         "Hinweis\r\n\r\nSortwerk-Hinweis: Muster *Werbung* :\r\nSortwerk-H  BET: kauf\r\n\r\n"},
    };
    for (const Prefix& p : prefixes) {
      std::string block = p.block;
      cases.push_back(Case({
          .name = p.name,
          .buffer = kKauf1,
          .pattern_files = {Pattern({"NAME=Werbung", "BET=kauf", "BRETT=/Werbung", "TEXT=Hinweis", "GRUND=j"})},
          .options = p.options,
          .check =
              [block](const E2eResult& result) {
                EXPECT_EQ(BodyOf(*result.ReadFile("buf.zer"), 0), block + "Text 1\r\n");
              },
      }));
    }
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

  {
    // One message acted on by two patterns that between them use most kinds
    // of action: every action line of the entries and every count row of
    // the summary come out of a real run, in their fixed order.
    std::string buffer = kKauf1;
    std::vector<std::string> first = {"NAME=Alle", "BET=kauf", "VERSCHIEBEN=j", "BRETT=/B", "BRETT=/Zwei",
                                      "ATTRIBUT=h+g+f", "ARCHIV=j", "MARKIEREN=rot", "N-HEADER=Org: Firma",
                                      "N-HEADER=~Stichwort", "N-ANTWORT-AN=x@y", "N-DISKUSSION-IN=/D"};
    std::vector<std::string> second = {"BET=kauf", "LOESCHEN=/A", "REIMPORT={dir}/neu.txt"};
    std::string collected =
        PufferLine(buffer.size()) +
        Entry("*Alle*", 1,
              {"Verschoben nach /B", std::string(16, ' ') + "/Zwei", "Auf 'halten' 'gelesen' 'farbig' gesetzt",
               "Archiviert", "Markiert mit \"rot\"", "Diskussion-In gesetzt auf /D", "Antwort-An gesetzt auf x@y",
               "Neuer Header ORG: Firma", "Header STICHWORT gelöscht"},
              {"/A"}, "Jetzt kaufen", "1@host", {"BET: kauf"}) +
        Entry("2", 1, {"Reimportiert", "EMP gelöscht: /A"}, {"/A"}, "Jetzt kaufen", "1@host", {"BET: kauf"});
    cases.push_back(Case({
        .name = "EveryKindOfActionInOneRun",
        .buffer = buffer,
        .pattern_files = {Pattern(first) + Pattern(second)},
        .options = {"-l", "-v"},
        .reports_for =
            [buffer, collected](int64_t new_size, const std::string& dir) {
              std::string work = Resolve(collected, dir);
              std::string summary =
                  SummaryHead(static_cast<int64_t>(buffer.size()), new_size + static_cast<int64_t>(work.size())) +
                  Rows({"    1 Nachr. im Puffer", "    1 Nachr. insgesamt bearbeitet", "    1 Nachr. verschoben",
                        "    1 Nachr. reimportiert", "    1 Nachr. archiviert", "    1 Nachr. markiert",
                        "    1 Nachr. bearbeitet mit N-DISKUSSION-IN", "    1 Nachr. bearbeitet mit N-HEADER",
                        "    1 Nachr. bearbeitet mit N-ANTWORT-AN", "    1 Nachr. ggf. bearbeitet mit LOESCHEN=...",
                        "    1 Nachr. mit ATTRIBUT versehen", "", "---", "", "    1 Nachr. in Brett /B",
                        "    1 Nachr. in Brett /Zwei", "", "---", "", "    1 Nachr. verschoben von Muster *Alle*",
                        "    1 Nachr. bearbeitet von Muster 2"});
              return Frame("/»Netzanruf", "14:05 - Sortwerk - Bericht", summary, 2) +
                     Frame("/»Netzanruf", "14:05 - Sortwerk - Ausführl. Bericht", collected, 3);
            },
        .other_files = {{"neu.txt", "Neuer Text\r\n"}},
    }));
  }

  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(Reports, kCases);
