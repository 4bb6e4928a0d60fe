// The multi-literal scanner against a naive search: every occurrence of
// every literal, overlapping ones included, in the order of their end, for
// few and many literals (the rare-byte, the start-pair and the window
// skips, and the vector filter on longer texts) and with a fold table.
#include "match/literal_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "util/cp437.h"

namespace {

using Occurrence = std::tuple<size_t, int>;  // end, literal

std::vector<Occurrence> Naive(const std::vector<std::string>& literals, const std::string& text,
                              const unsigned char* fold) {
  std::string folded = text;
  if (fold != nullptr) {
    for (char& c : folded) c = static_cast<char>(fold[static_cast<unsigned char>(c)]);
  }
  std::vector<Occurrence> found;
  for (size_t id = 0; id < literals.size(); ++id) {
    for (size_t at = folded.find(literals[id]); at != std::string::npos; at = folded.find(literals[id], at + 1)) {
      found.emplace_back(at + literals[id].size(), static_cast<int>(id));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<Occurrence> Scanned(const std::vector<std::string>& literals, const std::string& text,
                                const unsigned char* fold, bool vector_filter) {
  LiteralScanner scanner;
  for (const std::string& literal : literals) scanner.Add(literal);
  scanner.Build(fold, vector_filter);
  std::vector<Occurrence> found;
  size_t last_end = 0;
  scanner.Scan(text, [&](int id, size_t end) {
    EXPECT_GE(end, last_end) << "occurrences out of order";
    last_end = end;
    found.emplace_back(end, id);
    return true;
  });
  std::sort(found.begin(), found.end());
  return found;
}

// One kind of random case: literals of min_length plus up to spread - 1
// bytes; `few` seeds take 1 to 3 literals (the rare-byte skip or a
// single-literal window); some texts get occurrences planted, at the ends
// too.
struct ScanCase {
  const char* what;
  unsigned seeds;
  size_t min_length;
  size_t spread;
  size_t max_count;
  bool plant;
};

TEST(LiteralScanner, FindsWhatANaiveSearchFinds) {
  unsigned char fold[256];
  for (int b = 0; b < 256; ++b) fold[b] = static_cast<unsigned char>(Cp437ToLower(static_cast<char>(b)));
  const std::string alphabet = "abcdAB\x8E\x84\r\n x";
  const ScanCase cases[] = {
      {"short literals: rare bytes and start pairs", 300, 1, 5, 40, false},
      {"literals of 4 bytes and more: the window skip", 400, 4, 18, 60, true},
  };
  for (const ScanCase& kind : cases) {
    for (unsigned seed = 1; seed <= kind.seeds; ++seed) {
      std::mt19937 rng(seed);
      const bool folding = seed % 2 == 0;
      // A narrow alphabet makes literals share their bytes and pairs.
      const size_t letters = seed % 3 == 1 ? 3 : alphabet.size();
      const size_t count = seed % 4 == 0 ? 1 + rng() % 3 : 1 + rng() % kind.max_count;
      const size_t shortest = kind.min_length + rng() % (seed % 5 == 0 ? 2 : kind.spread - 1);
      std::vector<std::string> literals;
      for (size_t i = 0; i < count; ++i) {
        std::string literal;
        const size_t length = shortest + rng() % 3;
        for (size_t k = 0; k < length; ++k) {
          char c = alphabet[rng() % letters];
          if (folding) c = static_cast<char>(fold[static_cast<unsigned char>(c)]);
          literal += c;
        }
        literals.push_back(literal);
      }
      std::string text;
      // Long texts too, so that the vector filter sees whole 32-byte steps.
      const size_t size = rng() % (seed % 3 == 0 ? 1500 : 400);
      for (size_t k = 0; k < size; ++k) text += alphabet[rng() % letters];
      for (int planted = kind.plant ? static_cast<int>(rng() % 4) : 0; planted > 0; --planted) {
        const std::string& literal = literals[rng() % literals.size()];
        const size_t at = rng() % 3 == 0 ? (rng() % 2 ? 0 : text.size()) : rng() % (text.size() + 1);
        text.insert(at, literal);
      }
      const unsigned char* table = folding ? fold : nullptr;
      const std::vector<Occurrence> expected = Naive(literals, text, table);
      for (bool vector_filter : {true, false}) {
        ASSERT_EQ(Scanned(literals, text, table, vector_filter), expected)
            << kind.what << ", seed " << seed << (vector_filter ? ", vector filter" : ", byte-wise");
      }
    }
  }
}

TEST(LiteralScanner, StopsWhenTheCallerSaysSo) {
  LiteralScanner scanner;
  scanner.Add("ab");
  scanner.Build(nullptr);
  int calls = 0;
  EXPECT_FALSE(scanner.Scan("abab", [&](int, size_t) { return ++calls < 1; }));
  EXPECT_EQ(calls, 1);
  LiteralScanner empty;
  empty.Build(nullptr);
  EXPECT_TRUE(empty.Scan("abc", [](int, size_t) { return false; }));
}

}  // namespace
