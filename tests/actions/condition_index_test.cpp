// The condition index against the plain evaluation: random pattern files of
// body and header conditions (body, body-i, "~", z and h prefixes,
// variables, SUCHEN, quote statistics, PERSOENLICH, DOPPELT, STOP; and
// files of conditions with literals only) over random and real messages
// must give the same output buffer and the same report whether the message
// loop goes through the index or hands every value and line to every
// pattern - also with the smallest read buffer, where bodies outgrow it and
// lines cross its edge. Small fixtures hold the ends of the runs of body
// lines passed over to the places where they matter: lines of more than
// one piece, lines the search may give up on, and literal hits next to a
// line end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "actions/process.h"
#include "run/current_message.h"
#include "run/filter_context.h"
#include "run/key_table.h"
#include "match/regexpr/regexpr_internal.h"
#include "match/search_text.h"
#include "pattern/pattern_file.h"
#include "platform/file.h"
#include "support/load_patterns.h"
#include "support/matcher_switches.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sets the buffer size of the files opened while it lives.
class BufferSize {
 public:
  explicit BufferSize(size_t size) { File::SetBufferSize(size); }
  ~BufferSize() { File::SetBufferSize(File::kDefaultBufferSize); }
};

struct Outcome {
  std::string output;
  std::string report;
};

class ConditionIndexComparison : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    for (;;) {
      root_ = std::filesystem::temp_directory_path() / ("swk-conditionindex-" + std::to_string(seed()));
      if (std::filesystem::create_directory(root_)) break;
    }
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  std::string DuplicateFile() const { return Path("seen.mid"); }

  // One run over `buffer` with the patterns, as the message loop runs it,
  // the detailed report going to the screen.
  Outcome Run(const std::string& patterns, const std::string& buffer, bool use_index, bool savemem,
              bool ignoresig) {
    WriteAll(Path("TEST.MUS"), patterns);
    WriteAll(Path("input.zer"), buffer);
    // Each run starts with an empty duplicate cache.
    std::filesystem::remove(DuplicateFile());
    auto context = std::make_unique<FilterContext>();
    context->settings.error_wait = 0;
    context->settings.verbose = true;
    context->settings.ignoresig = ignoresig;
    context->report_stream = nullptr;
    context->key_table.AddBuiltinKeys();
    context->key_table.BuildIndex();
    context->pending_values.Resize(context->key_table.Count());
    SetQuoteExpression(*context, std::nullopt);
    SetSearchMemoryMode(*context, savemem);
    RegisterPatternKeywordTable(context->key_table);
    StrArray files;
    files.Add(Path("TEST.MUS"));
    context->pattern_files = &files;
    context->condition_index_used = use_index;
    testing::internal::CaptureStdout();
    LoadContextPatterns(*context);
    EXPECT_TRUE(context->input.Open(Path("input.zer"), File::Mode::kRead));
    EXPECT_TRUE(context->output.Open(Path("output.zer"), File::Mode::kReadWrite, true));
    context->host.swkout_path = Path("output.zer");
    ProcessMessages(*context);
    Outcome outcome;
    outcome.report = testing::internal::GetCapturedStdout();
    context->output.Close();
    context->input.Close();
    outcome.output = ReadAll(Path("output.zer"));
    context->patterns.list.reset();
    context->pattern_files = nullptr;
    return outcome;
  }

  // The plain evaluation's outcome, which the index must have given too.
  Outcome Compare(const std::string& patterns, const std::string& buffer, bool savemem, bool ignoresig,
                  const std::string& what) {
    Outcome plain = Run(patterns, buffer, false, savemem, ignoresig);
    Outcome indexed = Run(patterns, buffer, true, savemem, ignoresig);
    EXPECT_TRUE(plain.output == indexed.output)
        << what << ": output differs (" << plain.output.size() << " vs " << indexed.output.size()
        << " bytes)\npatterns:\n" << patterns;
    EXPECT_TRUE(plain.report == indexed.report)
        << what << ": reports differ from\n" << FromFirstDifference(plain.report, indexed.report)
        << "\npatterns:\n" << patterns;
    return plain;
  }

  // Where two texts part, with some text of each from there.
  static std::string FromFirstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const size_t from = at > 200 ? at - 200 : 0;
    return "plain:   " + a.substr(from, 400) + "\nindexed: " + b.substr(from, 400);
  }

  std::filesystem::path root_;
};

const std::vector<std::string> kWords = {
    "kette",   "Kette", "platte",  "fehler", "wort",   "\x8E" "rger", "\x84" "rger", "linux",
    "patch",   "the",   "mail",    "http",   "list",   "und",         "der",         "xyzzy",
    "Subject", "From",  "version", "kernel", "please", ">",           "abc"};

std::string Pick(std::mt19937& rng, const std::vector<std::string>& from) {
  return from[rng() % from.size()];
}

// A search text: plain words, alternations, anchored and looping
// expressions, character classes, with z and h prefixes and "~". With
// literals_only, only texts whose every match needs a literal, and no "~".
std::string SearchTextFor(std::mt19937& rng, bool literals_only) {
  std::string word = Pick(rng, kWords);
  std::string text;
  static const unsigned kWithLiterals[] = {0, 2, 3, 6, 8};
  switch (literals_only ? kWithLiterals[rng() % 5] : rng() % 9) {
    case 0: case 1: text = word; break;
    case 2: text = word + "|" + Pick(rng, kWords); break;
    case 3: text = "^> .*" + word; break;
    case 4: text = "(ab|cd)+" + word; break;
    case 5: text = word.substr(0, 2) + "[a-z]+e"; break;
    case 6: text = "\\<" + word + "\\>"; break;
    case 7: text = "^$"; break;
    default: text = word + ".*" + Pick(rng, kWords); break;
  }
  switch (rng() % (literals_only ? 6 : 8)) {
    case 0: text = "z" + std::to_string(1 + rng() % 3) + "-" + std::to_string(3 + rng() % 30) + ":" + text; break;
    case 1: text = "h" + std::to_string(rng() % 3) + "-" + std::to_string(2 + rng() % 3) + ":" + text; break;
    case 2: text = "~" + text; break;
    default: break;
  }
  return text;
}

// Patterns whose verdict a message that reaches none of their conditions
// can still change come in too: "h0" prefixes (they hold at rest),
// PERSOENLICH and DOPPELT (they look at every message), and STOP. With
// literals_only, no condition and no variable takes every body line and no
// quote statistics are wanted: the lines between literals and long lines
// are then passed over in runs.
std::string PatternFile(std::mt19937& rng, int count, const std::string& duplicate_file,
                        bool literals_only = false) {
  auto SearchTextFor = [&](std::mt19937& random) { return ::SearchTextFor(random, literals_only); };
  std::string file;
  for (int p = 1; p <= count; ++p) {
    const int conditions = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < conditions; ++c) {
      unsigned kind = rng() % 6;
      if (literals_only && kind == 4) kind = 1;
      switch (kind) {
        case 0: file += "BODY=" + SearchTextFor(rng) + "\r\n"; break;
        case 1: case 2: file += "BODY-I=" + SearchTextFor(rng) + "\r\n"; break;
        case 3:
          file += "SUCHEN=body-i = \"" + SearchTextFor(rng) + "\" | body = \"" + SearchTextFor(rng) + "\"\r\n";
          break;
        case 4: file += "SUCHEN=body-i = \"" + SearchTextFor(rng) + "\" & quote-zeilen > 1\r\n"; break;
        default: {
          const std::vector<std::string> keys = {"BET", "ABS", "EMP", "MID", "LEN=>"};
          const std::string key = Pick(rng, keys);
          if (key == "LEN=>") {
            file += "LEN=>" + std::to_string(rng() % 3000) + "\r\n";
          } else {
            file += key + "=" + SearchTextFor(rng) + "\r\n";
          }
          break;
        }
      }
    }
    if (rng() % 3 == 0) file += "ODER=j\r\n";
    if (rng() % 4 == 0 && !literals_only) {
      file += "VAR1=body-i:0:" + Pick(rng, kWords).substr(0, 3) + "[a-z]*\r\nTEXT=v1 $1\r\n";
    }
    if (rng() % 5 == 0) file += "VAR2=" + std::string(rng() % 2 ? "emp" : "bet") + "\r\nTEXT=v2 $2\r\n";
    if (rng() % 2 == 0) file += "GRUND=j\r\n";
    if (rng() % 7 == 0) file += "PERSOENLICH=j\r\n";
    if (rng() % 9 == 0) file += "DOPPELT=" + duplicate_file + "\r\n";
    if (rng() % 11 == 0) file += "STOP=j\r\n";
    file += "BRETT=/X/P" + std::to_string(p) + "\r\nend\r\n";
  }
  return file;
}

std::string BodyLine(std::mt19937& rng) {
  std::string line;
  switch (rng() % 10) {
    case 0: line = "> "; break;
    case 1: line = ": "; break;
    default: break;
  }
  const size_t words = rng() % 12 == 0 ? 400 + rng() % 1500 : rng() % 12;
  for (size_t w = 0; w < words; ++w) {
    if (w) line += rng() % 20 == 0 ? "\t" : " ";
    line += Pick(rng, kWords);
    if (rng() % 15 == 0) line += "abcdab";
  }
  return line;
}

std::string Body(std::mt19937& rng) {
  std::string body;
  const size_t lines = rng() % 6 == 0 ? 200 + rng() % 1200 : rng() % 30;
  for (size_t i = 0; i < lines; ++i) {
    body += BodyLine(rng);
    if (rng() % 25 == 0) body += "\r\n-- ";
    if (rng() % 40 == 0) body += std::string(9000, 'k') + "ette";  // longer than a piece
    body += rng() % 30 == 0 ? "\n" : "\r\n";
  }
  if (rng() % 4 == 0) body += BodyLine(rng);  // no final line end
  return body;
}

std::string Buffer(std::mt19937& rng, int messages) {
  std::string buffer;
  for (int i = 0; i < messages; ++i) {
    std::string body = Body(rng);
    std::string recipients = "EMP: /TEST/BRETT\r\n";
    for (unsigned extra = rng() % 4; extra > 0; --extra) recipients += "EMP: " + Pick(rng, kWords) + "@example.org\r\n";
    buffer += recipients + "ABS: " + Pick(rng, kWords) + "@example.org (A User)\r\nBET: " + Pick(rng, kWords) +
              "\r\nEDA: 20261220120000W+0\r\nROT: sys1!sys2\r\nMID: " + std::to_string(i % 17) +
              "@test\r\nLEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  return buffer;
}

TEST_F(ConditionIndexComparison, GeneratedBodiesGiveThePlainResult) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    const std::string patterns = PatternFile(rng, 4 + static_cast<int>(rng() % 20), DuplicateFile());
    const std::string buffer = Buffer(rng, 25);
    const bool savemem = seed % 4 == 0;
    const bool ignoresig = seed % 3 == 0;
    Compare(patterns, buffer, savemem, ignoresig, "seed " + std::to_string(seed));
  }
}

TEST_F(ConditionIndexComparison, SmallestReadBufferGivesThePlainResult) {
  BufferSize smallest(File::kMinBufferSize);
  for (unsigned seed = 100; seed <= 110; ++seed) {
    std::mt19937 rng(seed);
    const std::string patterns = PatternFile(rng, 4 + static_cast<int>(rng() % 20), DuplicateFile());
    const std::string buffer = Buffer(rng, 25);
    Compare(patterns, buffer, seed % 4 == 0, seed % 3 == 0, "seed " + std::to_string(seed));
  }
}

TEST_F(ConditionIndexComparison, LiteralsOnlyGiveThePlainResult) {
  for (unsigned seed = 300; seed <= 359; ++seed) {
    std::mt19937 rng(seed);
    BufferSize size(seed % 4 == 0 ? File::kMinBufferSize : File::kDefaultBufferSize);
    const std::string patterns = PatternFile(rng, 2 + static_cast<int>(rng() % 12), DuplicateFile(), true);
    const std::string buffer = Buffer(rng, 25);
    Compare(patterns, buffer, false, seed % 5 == 0, "seed " + std::to_string(seed));
  }
  const std::string real = ReadAll(SORTWERK_CORPUS);
  for (unsigned seed = 320; seed <= 322; ++seed) {
    std::mt19937 rng(seed);
    Compare(PatternFile(rng, 10, DuplicateFile(), true), real, false, false, "real mail, seed " + std::to_string(seed));
  }
}

TEST_F(ConditionIndexComparison, RealMailGivesThePlainResult) {
  ASSERT_TRUE(std::filesystem::exists(SORTWERK_CORPUS)) << "no real-mail corpus at " SORTWERK_CORPUS;
  const std::string buffer = ReadAll(SORTWERK_CORPUS);
  for (unsigned seed = 200; seed <= 203; ++seed) {
    std::mt19937 rng(seed);
    BufferSize size(seed % 2 == 0 ? File::kMinBufferSize : File::kDefaultBufferSize);
    Compare(PatternFile(rng, 12, DuplicateFile()), buffer, false, seed == 203, "seed " + std::to_string(seed));
  }
}

// One message to /TEST/BRETT. `padding` bytes of extra header lines put its
// body that much further on in the buffer.
std::string Message(const std::string& body, size_t padding = 0) {
  std::string header = "EMP: /TEST/BRETT\r\nABS: user@example.org (A User)\r\nBET: Test\r\n";
  constexpr size_t kPadLine = 9;  // "X-Pad: " and CR LF
  EXPECT_TRUE(padding == 0 || padding >= kPadLine);
  while (padding >= kPadLine) {
    const size_t line = padding - kPadLine >= 120 + kPadLine ? 120 : padding - kPadLine;
    header += "X-Pad: " + std::string(line, 'p') + "\r\n";
    padding -= line + kPadLine;
  }
  return header + "EDA: 20261220120000W+0\r\nROT: sys1!sys2\r\nMID: 1@test\r\nLEN: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The template with every "|" replaced by the line end and every "#" (a
// mark for the test) dropped.
std::string WithLineEnds(std::string_view lines, std::string_view line_end) {
  std::string text;
  for (char c : lines) {
    if (c == '|') {
      text += line_end;
    } else if (c != '#') {
      text += c;
    }
  }
  return text;
}

constexpr size_t kPiece = kLineBufferSize - 1;  // the longest body piece

// A line of more than one piece counts as one line per piece, so the lines
// behind it have other numbers: a run of passed lines must end before it.
// Behind a short line and one of `length` bytes with no literal, the
// patterns tell whether that line was one piece, two or three.
TEST_F(ConditionIndexComparison, RunsOfPassedLinesEndBeforeALineOfPieces) {
  const std::string patterns =
      "BODY=z3-3:kette\r\nBRETT=/X/P1\r\nend\r\n"
      "BODY-I=z5-5:platte\r\nBRETT=/X/P2\r\nend\r\n"
      "BODY=z6-6:platte\r\nBRETT=/X/P3\r\nend\r\n";
  for (size_t length : {kPiece - 3, kPiece - 2, kPiece - 1, kPiece, kPiece + 1, kPiece + 2, kPiece + 500,
                        kPiece + 2990, 2 * kPiece, 2 * kPiece + 1}) {
    for (const char* line_end : {"\n", "\r\n"}) {
      const std::string body = "vorab" + std::string(line_end) + std::string(length, 'q') + line_end +
                               WithLineEnds("kette|Platte|platte|", line_end);
      Compare(patterns, Message(body), false, false,
              "a line of " + std::to_string(length) + " bytes, line end " + (line_end[1] ? "CR LF" : "LF"));
    }
  }
}

// Beyond the line length that the literals decide for, the search may
// give up on a line without them, and that is reported: such a line must
// be handed over. Without the memo and with a small step budget, "b.*aab"
// is decided by its literal up to 9 bytes and gives up on 142 "b" and
// more; the literal of "kette" decides lines of any length.
TEST_F(ConditionIndexComparison, LinesTheSearchMayGiveUpOnAreHandedOver) {
  KeptMatcherSwitches restore;
  regexpr_internal::match_memo = false;
  regexpr_internal::match_step_budget = 20000;
  const std::string patterns =
      "BODY=b.*aab\r\nBRETT=/X/P1\r\nend\r\n"
      "BODY=kette\r\nBRETT=/X/P2\r\nend\r\n";
  for (size_t length : {9, 10, 141, 142, 1000, 3009, 3010, 5000}) {
    for (const char* line_end : {"\n", "\r\n"}) {
      const std::string body = WithLineEnds("eins|zwei|", line_end) + std::string(length, 'b') + line_end +
                               WithLineEnds("drei|b aab|", line_end);
      const Outcome plain = Compare(patterns, Message(body), false, false,
                                    "a line of " + std::to_string(length) + " b, line end " +
                                        (line_end[1] ? "CR LF" : "LF"));
      // The plain evaluation gives up on exactly the long lines: skipping
      // one would show.
      EXPECT_EQ(plain.report.find("Syntaxfehler") != std::string::npos, length >= 142) << length;
    }
  }
}

// The run of passed lines ends before the line that holds the last byte of
// the next literal hit: hits at the end of a line (right before a bare LF
// or before CR LF), filling a line, at the start of a line, as the body's
// last bytes, across a piece's end, at a piece's start and ending a piece
// (with the next hit a line on). Each body comes again with the last byte
// of the hit marked "#" at the smallest read buffer's edge and one byte
// before and after it.
TEST_F(ConditionIndexComparison, RunsOfPassedLinesEndBeforeTheNextHit) {
  const std::string patterns =
      "BODY=kette\r\nBRETT=/X/P1\r\nend\r\n"
      "BODY-I=h2-2:platte\r\nBRETT=/X/P2\r\nend\r\n"
      "BODY=^fehler\r\nBRETT=/X/P3\r\nend\r\n";
  const std::string long_line(kPiece - 3, 'q');
  const std::vector<std::string> templates = {
      "eins|zwei kette#|drei|",      "eins|zwei|kette#|",        "eins|zwei kette#",
      "eins zwei|kette# drei|",      "kette#|eins|",             "eins||kette#||",
      "eins|Platte|zwei|platte#|",   "eins|zwei platte|PLATTE#", "eins|fehler#|zwei|",
      long_line + "kette#|",         long_line + "qqqfehler#|eins|",
      std::string(kPiece - 6, 'q') + "platte#mehr|zwei platte|"};
  for (size_t row = 0; row < templates.size(); ++row) {
    const std::string& lines = templates[row];
    for (const char* line_end : {"\n", "\r\n"}) {
      const std::string body = WithLineEnds(lines, line_end);
      const std::string what = "body " + std::to_string(row) + ", line end " + (line_end[1] ? "CR LF" : "LF");
      Compare(patterns, Message(body), false, false, what);
      const size_t last = WithLineEnds(lines.substr(0, lines.find('#')), line_end).size() - 1;
      const size_t header = Message(body).size() - body.size();
      BufferSize smallest(File::kMinBufferSize);
      for (size_t at : {File::kMinBufferSize - 2, File::kMinBufferSize - 1, File::kMinBufferSize}) {
        if (header + 9 + last > at) continue;  // no room for a padding line
        Compare(patterns, Message(body, at - header - last), false, false,
                what + ", its last byte at " + std::to_string(at));
      }
    }
  }
}

// A run of passed lines adds its number of lines to the line count at once:
// runs of hundreds of short or empty lines (so that the LFs fall at every
// place of the blocks they are counted in, or fill them), then the line
// that only a condition on exactly its line number takes.
TEST_F(ConditionIndexComparison, LinesPassedInOneRunCountOneByOne) {
  for (size_t lines : {1u, 254u, 255u, 256u, 600u, 1500u}) {
    for (size_t longest : {0u, 3u}) {
      for (const char* line_end : {"\n", "\r\n"}) {
        std::string body;
        for (size_t i = 0; i < lines; ++i) body += std::string(i % (longest + 1), 'q') + line_end;
        body += std::string("kette") + line_end;
        const std::string number = std::to_string(lines + 1);
        const std::string patterns = "BODY=z" + number + "-" + number + ":kette\r\nBRETT=/X/P1\r\nend\r\n";
        const Outcome plain =
            Compare(patterns, Message(body), false, false,
                    std::to_string(lines) + " lines of up to " + std::to_string(longest) + " bytes, line end " +
                        (line_end[1] ? "CR LF" : "LF"));
        EXPECT_NE(plain.output.find("EMP: /X/P1"), std::string::npos) << lines;
      }
    }
  }
}

}  // namespace
