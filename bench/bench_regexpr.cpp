// Speed of the regular-expression engine on mail body lines, beside the C
// library's regexec and std::regex on the same lines.
//
// The lines are generated (fixed seed): prose, quoted lines, signatures,
// addresses and times, lower-cased as the program searches them. Each
// search text is run over every line as the program runs it (compiled once,
// fast map on, one search per line); the three matchers must count the same
// matching lines. Each time is the best of five runs, so that other work on
// the machine disturbs the comparison less.
//
// Usage: bench_regexpr [megabytes [search text name]]   (default 4)
// With a name, only that search text and only the engine run (for counting
// the engine's instructions with perf stat on a busy machine).
#include <regex.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "match/regexpr/regexpr.h"

namespace {

std::vector<std::string> MakeLines(size_t bytes) {
  static const char* const kWords[] = {
      "hallo", "und", "der", "die", "das", "ist", "nicht", "mit", "ich", "du", "wir", "eine",
      "nachricht", "brett", "programm", "diskette", "modem", "gruss", "danke", "frage",
      "antwort", "morgen", "heute", "version", "fehler", "datei", "verzeichnis", "computer",
      "netz", "punkt", "server", "mailbox", "zeit", "woche", "werbung", "angebot", "preis",
      "schnell", "gut", "sehr", "auch", "noch", "schon", "immer", "wieder", "oder", "aber",
      "\x81" "ber", "sch\x94n", "gr\x81\xe1" "e", "m\x94glich", "f\x81r"};
  constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
  std::mt19937 random(4711);
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::string> lines;
  size_t total = 0;
  while (total < bytes) {
    std::string line;
    switch (below(12)) {
      case 0:
        line = "> ";
        break;
      case 1:
        line = "mm> ";
        break;
      case 2:
        line = "-- ";
        break;
      default:
        break;
    }
    if (line != "-- ") {
      const int words = 3 + below(12);
      for (int w = 0; w < words; ++w) {
        if (w > 0) line += ' ';
        switch (below(40)) {
          case 0:
            line += std::to_string(below(24)) + ":" + std::to_string(10 + below(50));
            break;
          case 1:
            line += "user" + std::to_string(below(100)) + "@box.zer";
            break;
          case 2:
            line += "the the";
            break;
          default:
            line += kWords[below(kWordCount)];
        }
      }
      if (below(5) == 0) line += below(2) ? "." : "?";
    }
    total += line.size() + 2;
    lines.push_back(line);
  }
  return lines;
}

struct Case {
  const char* name;
  const char* expression;   // the engine's and the C library's (extended) form
  const char* ecmascript;   // std::regex form
};

const Case kCases[] = {
    {"plain word", "werbung", "werbung"},
    {"two words", "sehr gut", "sehr gut"},
    {"alternation", "werbung|angebot|preis", "werbung|angebot|preis"},
    {"dot star", "angebot.*preis", "angebot.*preis"},
    {"set", "[0-9][0-9]:[0-9][0-9]", "[0-9][0-9]:[0-9][0-9]"},
    {"set plus", "user[0-9]+@", "user[0-9]+@"},
    {"quote (anchored)", "^ *.?.?.?[>|:]", "^ *.?.?.?[>|:]"},
    {"signature (anchored)", "^-- $", "^-- $"},
    {"word anchors", "\\<frage\\>", "\\bfrage\\b"},
    {"back-reference", "\\<([a-z]+) \\1\\>", "\\b([a-z]+) \\1\\b"},
    {"no match", "xyzzy", "xyzzy"},
};

using Clock = std::chrono::steady_clock;

// The best time of five runs of `run`, which returns the matching lines.
template <typename Run>
double BestSeconds(Run run, int& matches) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    matches = run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 4.0;
  const std::string only = argc > 2 ? argv[2] : "";
  const std::vector<std::string> lines = MakeLines(static_cast<size_t>(megabytes * 1024 * 1024));
  std::printf("%zu lines, %.1f MB\n\n", lines.size(), megabytes);
  std::printf("%-22s %9s %9s %9s %8s %8s %8s\n", "search text", "engine", "regexec", "std::regex",
              "matches", "rx/eng", "std/eng");
  bool all_agree = true;
  for (const Case& c : kCases) {
    if (!only.empty() && only != c.name) continue;
    RegexSetSyntax(kRegexProgramSyntax);
    PatternBuffer buffer;
    buffer.fastmap = std::make_unique<uint8_t[]>(256);
    if (const char* error = RegexCompile(c.expression, buffer)) {
      std::printf("%s: %s\n", c.name, error);
      return 1;
    }
    RegexCompileFastmap(buffer);
    MatchRegisters registers;
    int ours = 0;
    const double engine_time = BestSeconds(
        [&] {
          int count = 0;
          for (const std::string& line : lines) {
            if (RegexSearch(buffer, line, 0, static_cast<int>(line.size()), &registers) >= 0) ++count;
          }
          return count;
        },
        ours);
    if (!only.empty()) {
      std::printf("%-22s %9.3fms %8d\n", c.name, engine_time * 1000, ours);
      continue;
    }

    regex_t posix;
    if (regcomp(&posix, c.expression, REG_EXTENDED | REG_NEWLINE) != 0) return 1;
    regmatch_t match[1];
    int theirs = 0;
    const double regexec_time = BestSeconds(
        [&] {
          int count = 0;
          for (const std::string& line : lines) {
            if (regexec(&posix, line.c_str(), 1, match, 0) == 0) ++count;
          }
          return count;
        },
        theirs);
    regfree(&posix);

    const std::regex standard(c.ecmascript);
    std::smatch standard_match;
    int standards = 0;
    const double standard_time = BestSeconds(
        [&] {
          int count = 0;
          for (const std::string& line : lines) {
            if (std::regex_search(line, standard_match, standard)) ++count;
          }
          return count;
        },
        standards);

    const bool agree = ours == theirs && ours == standards;
    all_agree = all_agree && agree;
    std::printf("%-22s %8.1fms %8.1fms %8.1fms %8d %7.1fx %7.1fx%s\n", c.name,
                engine_time * 1000, regexec_time * 1000, standard_time * 1000, ours,
                regexec_time / engine_time, standard_time / engine_time,
                agree ? "" : "  (counts differ)");
  }
  return all_agree ? 0 : 1;
}
