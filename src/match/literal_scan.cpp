// Many literals found in one pass: the Aho-Corasick automaton as a dense
// table over byte classes.
#include "match/literal_scan.h"

#include <algorithm>
#include <deque>
#include <map>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "util/char_class.h"

namespace {

// Shortest literals for which the window skip is used.
constexpr uint32_t kMinWindow = 4;

#if defined(__x86_64__)
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The filter over 32 positions at a time, as long as the three bytes of
// the last one lie inside the text. Returns the first candidate and sets
// found, or the position where the scalar rest must go on.
__attribute__((target("avx2"))) size_t VectorCandidate(const uint8_t (*low)[16], const uint8_t (*high)[16],
                                                       const unsigned char* bytes, size_t size, size_t p,
                                                       bool& found) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i zero = _mm256_setzero_si256();
  __m256i low_table[3];
  __m256i high_table[3];
  for (int j = 0; j < 3; ++j) {
    low_table[j] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low[j])));
    high_table[j] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high[j])));
  }
  for (; p + 32 + 2 <= size; p += 32) {
    __m256i groups = _mm256_set1_epi8(-1);
    for (int j = 0; j < 3; ++j) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + p + j));
      const __m256i lo = _mm256_and_si256(x, nibble);
      const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
      groups = _mm256_and_si256(groups, _mm256_and_si256(_mm256_shuffle_epi8(low_table[j], lo),
                                                         _mm256_shuffle_epi8(high_table[j], hi)));
    }
    const uint32_t empty = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, zero)));
    if (empty != 0xffffffffu) {
      found = true;
      return p + static_cast<size_t>(__builtin_ctz(~empty));
    }
  }
  found = false;
  return p;
}
#endif

}  // namespace

size_t LiteralScanner::NextCandidate(const unsigned char* bytes, size_t size, size_t from) const {
  const size_t width = filter_width_;
  if (size < width) return size;
  size_t p = from;
#if defined(__x86_64__)
  bool found = false;
  p = VectorCandidate(filter_low_, filter_high_, bytes, size, p, found);
  if (found) return p;
#endif
  for (; p + width <= size; ++p) {
    uint8_t groups = 0xff;
    for (size_t j = 0; j < width; ++j) {
      const unsigned char x = bytes[p + j];
      groups &= static_cast<uint8_t>(filter_low_[j][x & 15] & filter_high_[j][x >> 4]);
    }
    if (groups != 0) return p;
  }
  return size;
}

int LiteralScanner::Add(std::string_view literal) {
  literals_.emplace_back(literal);
  return static_cast<int>(literals_.size() - 1);
}

void LiteralScanner::Build(const unsigned char* fold, bool vector_filter) {
  // Classes of the folded bytes that occur in a literal; a text byte takes
  // the class of what it folds to.
  unsigned char folded_class[256] = {};
  class_count_ = 1;
  for (const std::string& literal : literals_) {
    for (char c : literal) {
      unsigned char& cls = folded_class[static_cast<unsigned char>(c)];
      if (cls == 0) cls = static_cast<unsigned char>(class_count_++);
    }
  }
  for (int b = 0; b < 256; ++b) {
    const unsigned char f = fold != nullptr ? fold[b] : static_cast<unsigned char>(b);
    classes_[b] = folded_class[f];
  }
  shift_ = 0;
  while ((1u << shift_) < class_count_) ++shift_;
  const uint32_t width = 1u << shift_;

  // The trie, with 0 standing for "no edge yet" (the start state is never
  // the target of an edge).
  std::vector<std::vector<uint32_t>> ends(1);
  delta_.assign(width, 0);
  for (size_t id = 0; id < literals_.size(); ++id) {
    uint32_t state = 0;
    for (char c : literals_[id]) {
      const uint32_t cls = folded_class[static_cast<unsigned char>(c)];
      uint32_t& edge = delta_[(state << shift_) + cls];
      if (edge == 0) {
        edge = static_cast<uint32_t>(ends.size());
        ends.emplace_back();
        delta_.resize(delta_.size() + width, 0);
      }
      state = delta_[(state << shift_) + cls];
    }
    ends[state].push_back(static_cast<uint32_t>(id));
  }
  const uint32_t states = static_cast<uint32_t>(ends.size());
  depth_.assign(states, 0);

  // Breadth first: failure links, the missing edges taken from the failure
  // state, and the outputs of the failure state added to a state's own.
  std::vector<uint32_t> depth(states, 0);
  for (uint32_t state = 0; state < states; ++state) {
    for (uint32_t cls = 0; cls < width; ++cls) {
      const uint32_t child = delta_[(state << shift_) + cls];
      if (child != 0) {
        depth[child] = depth[state] + 1;
        depth_[child] = static_cast<uint8_t>(std::min<uint32_t>(depth[child], 255));
      }
    }
  }
  std::vector<uint32_t> failure(states, 0);
  std::deque<uint32_t> pending;
  for (uint32_t cls = 0; cls < width; ++cls) {
    if (delta_[cls] != 0) pending.push_back(delta_[cls]);
  }
  while (!pending.empty()) {
    const uint32_t state = pending.front();
    pending.pop_front();
    const std::vector<uint32_t>& inherited = ends[failure[state]];
    ends[state].insert(ends[state].end(), inherited.begin(), inherited.end());
    for (uint32_t cls = 0; cls < width; ++cls) {
      uint32_t& edge = delta_[(state << shift_) + cls];
      const uint32_t via_failure = delta_[(failure[state] << shift_) + cls];
      if (edge != 0) {
        failure[edge] = via_failure;
        pending.push_back(edge);
      } else {
        edge = via_failure;
      }
    }
  }
  for (uint32_t& edge : delta_) edge <<= shift_;

  output_begin_.assign(states + 1, 0);
  has_output_.assign(states, 0);
  output_ids_.clear();
  for (uint32_t state = 0; state < states; ++state) {
    output_begin_[state] = static_cast<uint32_t>(output_ids_.size());
    // Shorter literals end first within one position: report them in the
    // order of their numbers for a stable result.
    std::vector<uint32_t>& ids = ends[state];
    std::sort(ids.begin(), ids.end());
    output_ids_.insert(output_ids_.end(), ids.begin(), ids.end());
    has_output_[state] = ids.empty() ? 0 : 1;
  }
  output_begin_[states] = static_cast<uint32_t>(output_ids_.size());

  // The window: a pair that ends j bytes into the first `window` bytes of
  // a literal lets the window move on by no more than window - 1 - j.
  size_t shortest = literals_.empty() ? 0 : literals_[0].size();
  for (const std::string& literal : literals_) shortest = std::min(shortest, literal.size());
  const uint32_t window = static_cast<uint32_t>(std::min<size_t>(shortest, 255));
  window_ = 0;
  window_shift_.clear();

  // The rare bytes: each literal's least common byte (in every form that
  // folds to it), when all of them together are at most three.
  start_bytes_.clear();
  rare_first_ = rare_last_ = 0;
  bool few = !literals_.empty();
  for (size_t id = 0; id < literals_.size() && few; ++id) {
    const std::string& literal = literals_[id];
    const uint32_t rare = RarestIndex(literal);
    const unsigned char wanted = folded_class[static_cast<unsigned char>(literal[rare])];
    for (int b = 0; b < 256 && few; ++b) {
      if (classes_[b] != wanted || start_bytes_.find(static_cast<char>(b)) != std::string::npos) continue;
      start_bytes_.push_back(static_cast<char>(b));
      few = start_bytes_.size() <= 3;
    }
    rare_first_ = id == 0 ? rare : std::min(rare_first_, rare);
    rare_last_ = std::max(rare_last_, rare);
  }
  skip_start_ = few;

  // The vector filter: literals with the same first bytes share a group
  // (eight groups, taken in turn); every text byte that folds to a
  // literal's byte j admits its group at j.
  filter_width_ = 0;
  std::memset(filter_low_, 0, sizeof filter_low_);
  std::memset(filter_high_, 0, sizeof filter_high_);
#if defined(__x86_64__)
  if (vector_filter && !skip_start_ && !literals_.empty() && HasAvx2()) {
    filter_width_ = static_cast<uint32_t>(std::min<size_t>(shortest, kFilterMaxWidth));
    std::map<std::string, uint8_t> group_of;
    for (const std::string& literal : literals_) {
      const auto [at, added] = group_of.emplace(literal.substr(0, filter_width_), 0);
      if (added) at->second = static_cast<uint8_t>(1u << ((group_of.size() - 1) % 8));
      for (uint32_t j = 0; j < filter_width_; ++j) {
        const unsigned char wanted = folded_class[static_cast<unsigned char>(literal[j])];
        for (int b = 0; b < 256; ++b) {
          if (classes_[b] != wanted) continue;
          filter_low_[j][b & 15] |= at->second;
          filter_high_[j][b >> 4] |= at->second;
        }
      }
    }
    // Positions beyond the width admit every group.
    for (uint32_t j = filter_width_; j < kFilterMaxWidth; ++j) {
      std::memset(filter_low_[j], 0xff, 16);
      std::memset(filter_high_[j], 0xff, 16);
    }
  }
#else
  (void)vector_filter;
#endif

  // A memchr for a few rare bytes passes over text faster than any window.
  if (!skip_start_ && window >= kMinWindow) {
    window_ = window;
    window_shift_.assign(static_cast<size_t>(width) * width, static_cast<uint8_t>(window - 1));
    for (const std::string& literal : literals_) {
      for (uint32_t j = 1; j < window; ++j) {
        const uint32_t pair = (static_cast<uint32_t>(folded_class[static_cast<unsigned char>(literal[j - 1])]) << shift_) |
                              folded_class[static_cast<unsigned char>(literal[j])];
        window_shift_[pair] = std::min<uint8_t>(window_shift_[pair], static_cast<uint8_t>(window - 1 - j));
      }
    }
    skip_start_ = false;
    start_pairs_.clear();
    return;
  }

  // An occurrence begins at x y when x leads from the start state to a
  // literal's first byte and that byte is a whole literal or y goes on
  // along the literal.
  start_pairs_.clear();
  if (!skip_start_ && !literals_.empty()) {
    start_pairs_.assign(65536 / 64, 0);
    for (int x = 0; x < 256; ++x) {
      const uint32_t first = delta_[classes_[x]];
      if (first == 0) continue;
      const uint32_t first_state = first >> shift_;
      for (int y = 0; y < 256; ++y) {
        const uint32_t second = delta_[first + classes_[y]] >> shift_;
        if (has_output_[first_state] || depth[second] == 2) {
          const uint32_t pair = (static_cast<uint32_t>(x) << 8) | static_cast<uint32_t>(y);
          start_pairs_[pair >> 6] |= uint64_t{1} << (pair & 63);
        }
      }
    }
  }
}
