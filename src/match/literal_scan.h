// Many literals found in one pass over a text.
//
// A LiteralScanner is built once from a set of literals (an Aho-Corasick
// automaton over byte classes) and then reports every occurrence of every
// literal in a text, overlapping ones included, in the order of their end.
// An optional fold table maps each text byte before it is matched, so that
// one scanner serves texts whose lower-cased form is to be searched without
// lower-casing them first; the literals are then given folded already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class LiteralScanner {
 public:
  // Adds a literal (not empty) and returns its number, counted from 0.
  int Add(std::string_view literal);
  // Builds the automaton; fold (256 entries, may be null) maps text bytes.
  // vector_filter false keeps the byte-wise skips on every text (tests
  // compare both ways).
  // REQUIRES: called once, after the last Add.
  void Build(const unsigned char* fold, bool vector_filter = true);
  bool Empty() const { return literals_.empty(); }
  size_t Count() const { return literals_.size(); }
  size_t LiteralSize(int number) const { return literals_[static_cast<size_t>(number)].size(); }

  // Calls hit(number, end) for every occurrence, end being the offset just
  // behind it; the calls come in the order of end. hit returns false to
  // stop the scan early. Returns false when it was stopped.
  template <typename Hit>
  bool Scan(std::string_view text, Hit&& hit) const;

 private:
  std::vector<std::string> literals_;
  // Text byte -> class: the bytes that occur in no literal share class 0.
  unsigned char classes_[256] = {};
  uint32_t class_count_ = 1;
  uint32_t shift_ = 0;  // a state's row is state << shift_
  // Row-premultiplied transitions: next row = delta_[row + class].
  std::vector<uint32_t> delta_;
  // Per state: the literals ending there, as a range of output_ids_.
  std::vector<uint32_t> output_begin_;
  std::vector<uint32_t> output_ids_;
  std::vector<uint8_t> has_output_;
  // The rare bytes (at most three), when that few: every occurrence holds
  // one of them, rare_first_ to rare_last_ bytes from its start, and the
  // scan skips to them with memchr.
  std::string start_bytes_;
  bool skip_start_ = false;
  uint32_t rare_first_ = 0;
  uint32_t rare_last_ = 0;
  // Otherwise, the pairs of text bytes at which an occurrence can begin (a
  // bit per pair): the scan passes over the others from the start state.
  std::vector<uint64_t> start_pairs_;
  // When every literal is long, the scan looks from the start state only
  // at the last two bytes of a window as wide as the shortest literal: per
  // pair of byte classes, how far the window may move on before an
  // occurrence could begin in it (0: one may begin at its start). Most
  // text bytes are then never looked at.
  uint32_t window_ = 0;  // 0: not used
  std::vector<uint8_t> window_shift_;
  // On texts of kFilterMinText bytes and more, where the CPU has AVX2 and
  // the rare-byte skip does not apply: the first filter_width_ bytes of
  // every occurrence pass a filter that tests 32 positions at once. Per
  // byte j of an occurrence, the nibble tables give the groups of literals
  // (a bit each) that may have a byte with that low and high nibble there;
  // a position is a candidate when some group passes at every j. Between
  // candidates no occurrence begins, so the scan leaves the automaton
  // wherever the prefix it has matched is shorter than the filter.
  static constexpr size_t kFilterMinText = 64;
  static constexpr size_t kFilterMaxWidth = 3;
  uint32_t filter_width_ = 0;  // 0: not used
  uint8_t filter_low_[kFilterMaxWidth][16] = {};
  uint8_t filter_high_[kFilterMaxWidth][16] = {};
  // Per state: how many bytes of a literal it has matched (capped at 255).
  std::vector<uint8_t> depth_;
  // The first candidate at or after from; size when there is none.
  size_t NextCandidate(const unsigned char* bytes, size_t size, size_t from) const;
};

template <typename Hit>
bool LiteralScanner::Scan(std::string_view text, Hit&& hit) const {
  if (literals_.empty()) return true;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  const uint32_t* delta = delta_.data();
  const uint8_t* has_output = has_output_.data();
  // With few start bytes: where each occurs next, renewed only once the
  // scan has passed it.
  size_t next[3] = {0, 0, 0};
  bool known[3] = {false, false, false};
  const bool filter = filter_width_ != 0 && size >= kFilterMinText;
  size_t candidate = 0;
  bool candidate_known = false;
  uint32_t row = 0;
  for (size_t i = 0; i < size; ++i) {
    if (filter) {
      // Every occurrence not yet ended begins at from or later.
      const size_t depth = depth_[row >> shift_];
      if (depth < filter_width_) {
        const size_t from = i - depth;
        if (!candidate_known || candidate < from) {
          candidate = NextCandidate(bytes, size, from);
          candidate_known = true;
        }
        if (candidate >= size) return true;
        if (candidate > i) {
          i = candidate;
          row = 0;
        }
      }
    } else if (row == 0 && window_ != 0) {
      const uint8_t* shift = window_shift_.data();
      size_t last = i + window_ - 1;
      for (;;) {
        // No literal fits in what is left.
        if (last >= size) return true;
        const uint8_t step = shift[(static_cast<uint32_t>(classes_[bytes[last - 1]]) << shift_) | classes_[bytes[last]]];
        if (step == 0) break;
        last += step;
      }
      i = last - (window_ - 1);
    } else if (row == 0 && !start_pairs_.empty()) {
      const uint64_t* pairs = start_pairs_.data();
      while (i + 1 < size) {
        const uint32_t pair = (static_cast<uint32_t>(bytes[i]) << 8) | bytes[i + 1];
        if ((pairs[pair >> 6] >> (pair & 63)) & 1) break;
        ++i;
      }
    } else if (row == 0 && skip_start_) {
      // An occurrence from here on has its rare byte at from or later.
      const size_t from = i + rare_first_;
      size_t nearest = size;
      for (size_t k = 0; k < start_bytes_.size() && from < size; ++k) {
        if (!known[k] || next[k] < from) {
          const void* at = std::memchr(bytes + from, static_cast<unsigned char>(start_bytes_[k]), size - from);
          next[k] = at == nullptr ? size : static_cast<size_t>(static_cast<const unsigned char*>(at) - bytes);
          known[k] = true;
        }
        if (next[k] < nearest) nearest = next[k];
      }
      if (nearest >= size) break;
      if (nearest - i > rare_last_) i = nearest - rare_last_;
    }
    row = delta[row + classes_[bytes[i]]];
    const uint32_t state = row >> shift_;
    if (has_output[state]) {
      for (uint32_t k = output_begin_[state]; k < output_begin_[state + 1]; ++k) {
        if (!hit(static_cast<int>(output_ids_[k]), i + 1)) return false;
      }
    }
  }
  return true;
}
