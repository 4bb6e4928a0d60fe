// Worst cases of the backtracking matcher: expressions that take
// exponential time on a backtracking matcher without memo, each searched in
// 1,000-character lines crafted against it. A line is runs of the
// repeated character of a given length between separators, so that every
// start position explodes a little (the plain matcher's worst case: each
// start position stays just within its step budget) or, for length 1000,
// one run over the whole line.
//
// For every expression the line with the slowest search is reported, with
// its run length, the result, the matcher's steps and the time per step.
//
// Usage: bench_pathological
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "match/regexpr/regexpr.h"

namespace {

struct Case {
  const char* expression;
  char repeated;
  char separator;
};

const Case kCases[] = {
    {"(a|aa)*c", 'a', 'b'},         {"(a+)+c", 'a', 'b'},
    {"(.+)+x", 'a', '\n'},          {"((a|a)|(a|aa))*c", 'a', 'b'},
    {"(x+x+)+y", 'x', 'z'},         {"((a|ab)|(a|(aa|a)+))*c", 'a', 'b'},
    // With a back reference: no memo, the search's step budget.
    {"(a|aa)*\\1c", 'a', 'b'},
};

using Clock = std::chrono::steady_clock;

std::string Line(const Case& c, int run) {
  std::string line;
  while (line.size() < 1000) {
    line.append(static_cast<size_t>(run), c.repeated);
    line.push_back(c.separator);
  }
  line.resize(1000);
  return line;
}

}  // namespace

int main() {
  std::printf("%-26s %6s %8s %12s %12s %8s\n", "expression", "run", "result", "ms per line", "steps",
              "ns/step");
  for (const Case& c : kCases) {
    RegexSetSyntax(kRegexProgramSyntax);
    PatternBuffer buffer;
    buffer.fastmap = std::make_unique<uint8_t[]>(256);
    if (const char* error = RegexCompile(c.expression, buffer)) {
      std::printf("%s: %s\n", c.expression, error);
      return 1;
    }
    RegexCompileFastmap(buffer);
    double worst = -1;
    int worst_run = 0;
    int worst_result = 0;
    uint64_t worst_steps = 0;
    for (int run = 1; run <= 1000; run = run < 40 ? run + 1 : (run == 40 ? 1000 : run + 1)) {
      const std::string line = Line(c, run);
      // The best of three searches (a search of a second or more once is
      // enough), so that other work on the machine disturbs less.
      RegexWork work;
      int result = 0;
      double seconds = 1e9;
      for (int round = 0; round < 3 && seconds > 0 && (round == 0 || seconds < 1.0); ++round) {
        const auto start = Clock::now();
        result = RegexSearch(buffer, line, 0, static_cast<int>(line.size()), nullptr, &work);
        seconds = std::min(seconds, std::chrono::duration<double>(Clock::now() - start).count());
      }
      if (seconds > worst) {
        worst = seconds;
        worst_run = run;
        worst_result = result;
        worst_steps = work.steps;
      }
    }
    std::printf("%-26s %6d %8d %12.3f %12llu %8.1f\n", c.expression, worst_run, worst_result,
                worst * 1000, static_cast<unsigned long long>(worst_steps),
                worst_steps > 0 ? worst * 1e9 / static_cast<double>(worst_steps) : 0.0);
  }
  return 0;
}
