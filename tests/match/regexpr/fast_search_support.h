// Helpers of the tests that hold the search's shortcuts to the plain
// search: compiling with or without a fast map, and comparing one search.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "match/regexpr/regexpr.h"

// Compiles `expression` in the program's syntax; with a fast map, the
// search may take its shortcuts.
inline void CompileInto(const std::string& expression, PatternBuffer& buffer, bool with_fastmap) {
  RegexSetSyntax(kRegexProgramSyntax);
  if (with_fastmap) buffer.fastmap = std::make_unique<uint8_t[]>(256);
  ASSERT_EQ(RegexCompile(expression, buffer), nullptr) << expression;
  RegexCompileFastmap(buffer);
}

// The same search over both buffers must give the same result and, on a
// match, the same registers. A mismatch names the expression, the text and
// both results.
inline void ExpectSameSearch(PatternBuffer& fast, PatternBuffer& plain, const std::string& expression,
                             const std::string& text, int start, int range) {
  MatchRegisters fast_registers{};
  MatchRegisters plain_registers{};
  const int a = RegexSearch(fast, text, start, range, &fast_registers);
  const int b = RegexSearch(plain, text, start, range, &plain_registers);
  ASSERT_EQ(a, b) << expression << " in '" << text << "' from " << start << " range " << range;
  if (a < 0) return;
  for (int g = 0; g < kRegexRegisterCount; ++g) {
    ASSERT_EQ(fast_registers.start[g], plain_registers.start[g]) << expression << " in '" << text << "' group " << g;
    ASSERT_EQ(fast_registers.end[g], plain_registers.end[g]) << expression << " in '" << text << "' group " << g;
  }
}
