// The matcher of the regular-expression engine: the fast map, the search
// over start positions and the backtracking walk over the byte code.
//
// The walk is a single loop over the code with an explicit, bounded stack of
// backtrack points; nothing recurses. Group registers are kept on a trail:
// before a register changes, its old value is saved once per backtrack
// point, and returning to a point restores the registers as they were when
// it was pushed, so the registers always describe the path that matched.
//
// A search counts its steps. Once it has taken more steps than a walk
// without backtracking could (the text's length plus the program's), it
// switches on the memo: one bit per memo row (see the compiler) and text
// position, set when the state is tried; a state whose bit is set is not
// tried again. Ordinary searches never get that far and pay nothing for it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "match/regexpr/regexpr.h"
#include "match/regexpr/regexpr_internal.h"
#include "util/char_class.h"

namespace regexpr_internal {

uint32_t match_step_budget = kRegexSearchStepBudget;

bool match_memo = true;
bool match_memo_at_once = false;

namespace {

struct WordTable {
  bool word[256] = {};
  constexpr WordTable() {
    for (int c = 'A'; c <= 'Z'; ++c) word[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) word[c] = true;
    for (int c = '0'; c <= '9'; ++c) word[c] = true;
    // Ä Ö Ü ä ö ü ß in code page 437.
    for (int c : {142, 153, 154, 132, 148, 129, 225}) word[c] = true;
  }
};

constexpr WordTable kWordTable;

}  // namespace

bool IsWordChar(uint8_t c) { return kWordTable.word[c]; }

void CollectFirstChars(const uint8_t* code, int used, int start, FirstChars& result) {
  std::memset(result.map, 0, sizeof result.map);
  result.can_be_empty = 0;
  result.test_before_consuming = false;
  std::vector<uint8_t> visited(static_cast<size_t>(used), 0);
  // Every push comes from a distinct push_alt visited once, so the stack
  // never holds more entries than there are instructions.
  std::vector<int> pending;
  pending.push_back(start);
  auto add_all = [&result](bool with_line_feed) {
    for (int c = 0; c < 256; ++c) {
      if (with_line_feed || c != '\n') result.map[c] = 1;
    }
  };
  while (!pending.empty()) {
    int pc = pending.back();
    pending.pop_back();
    while (pc >= 0 && pc < used && !visited[pc]) {
      visited[pc] = 1;
      const uint8_t op = code[pc];
      bool path_done = true;
      switch (op) {
        case kOpEnd:
          result.can_be_empty = 1;
          break;
        case kOpLineEnd:
          result.map[10] = 1;  // LF
          if (result.can_be_empty == 0) result.can_be_empty = 2;
          result.test_before_consuming = true;
          break;
        case kOpSet:
          for (int c = 0; c < 256; ++c) {
            if (code[pc + 1 + (c >> 3)] & (1u << (c & 7))) result.map[c] = 1;
          }
          break;
        case kOpChar:
          result.map[code[pc + 1]] = 1;
          break;
        case kOpAny:
          add_all(false);
          break;
        case kOpGroupRef:
          add_all(true);
          result.can_be_empty = 1;
          break;
        case kOpLineStart:
        case kOpWordStart:
        case kOpWordEnd:
          result.test_before_consuming = true;
          pc += InstructionLength(op);
          path_done = false;
          break;
        case kOpGroupStart:
        case kOpGroupEnd:
          pc += InstructionLength(op);
          path_done = false;
          break;
        case kOpPushAlt:
          pending.push_back(JumpTarget(code, pc));
          pc += InstructionLength(op);
          path_done = false;
          break;
        case kOpJump:
        case kOpStarJump:
        case kOpUpdateAlt:
        case kOpPushDummy:
          pc = JumpTarget(code, pc);
          path_done = false;
          break;
        default:
          // Never compiled: assume it could start anything.
          add_all(true);
          result.can_be_empty = 1;
          result.test_before_consuming = true;
          break;
      }
      if (path_done) break;
    }
  }
}

}  // namespace regexpr_internal

namespace {

using regexpr_internal::CollectFirstChars;
using regexpr_internal::FirstChars;
using regexpr_internal::InstructionLength;
using regexpr_internal::IsJumpOpcode;
using regexpr_internal::IsWordChar;
using regexpr_internal::JumpTarget;

constexpr int kStackPoints = 1024;
constexpr int kHeapPoints = 4100;

// Registers on the trail: open start of group g at g, committed start at
// 8 + g, committed end at 16 + g.
constexpr int kRegisterSlots = 3 * kRegexRegisterCount;
constexpr int kOpenSlot = 0;
constexpr int kStartSlot = kRegexRegisterCount;
constexpr int kEndSlot = 2 * kRegexRegisterCount;
// Each backtrack point saves each slot at most once.
constexpr int kMaxTrail = kRegisterSlots * kHeapPoints;

struct BacktrackPoint {
  int32_t code;   // where to resume; kDummyPoint for a point that is skipped
  int32_t text;   // text position to resume at
  int32_t trail;  // trail height when pushed
  uint32_t id;    // identifies the point for the once-per-point trail rule
};
constexpr int32_t kDummyPoint = -1;

struct TrailEntry {
  int32_t slot;
  int32_t value;
  uint32_t stamp;
};

// A stack that lives in place up to kInline entries and then moves to one
// heap block that may grow up to kMax entries. Push fails when full or when
// the block cannot be had.
template <typename T, int kInline, int kMax, bool kGrowAtOnce>
class BoundedStack {
 public:
  BoundedStack() = default;
  BoundedStack(const BoundedStack&) = delete;
  BoundedStack& operator=(const BoundedStack&) = delete;

  bool Push(const T& value) {
    if (size_ == capacity_ && !Grow()) return false;
    data_[size_++] = value;
    return true;
  }
  int Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  T& Top() { return data_[size_ - 1]; }
  T Pop() { return data_[--size_]; }
  void Truncate(int size) { size_ = size; }

 private:
  bool Grow() {
    if (capacity_ >= kMax) return false;
    int capacity = kGrowAtOnce ? kMax : capacity_ * 2;
    if (capacity > kMax) capacity = kMax;
    std::unique_ptr<T[]> block(new (std::nothrow) T[capacity]);
    if (!block) return false;
    std::memcpy(block.get(), data_, sizeof(T) * static_cast<size_t>(size_));
    heap_ = std::move(block);
    data_ = heap_.get();
    capacity_ = capacity;
    return true;
  }

  T inline_[kInline];
  std::unique_ptr<T[]> heap_;
  T* data_ = inline_;
  int size_ = 0;
  int capacity_ = kInline;
};

// The memo's bits, kept for the thread and reused by every search that
// needs them; null when they cannot be had.
uint64_t* ClearedMemoBits(size_t words) {
  thread_local std::unique_ptr<uint64_t[]> block;
  thread_local size_t capacity = 0;
  if (words > capacity) {
    block.reset();
    capacity = 0;
    block.reset(new (std::nothrow) uint64_t[words]);
    if (!block) return nullptr;
    capacity = words;
  }
  std::memset(block.get(), 0, words * sizeof(uint64_t));
  return block.get();
}

// A loop runs three instructions per character and backs off with two
// more: a search that has taken more steps than that for each position
// (and the program once) is backtracking in earnest.
constexpr uint64_t kStepsBeforeMemo = 8;

// The state one search carries from start position to start position: its
// steps, the memo and the step at which the next decision is due.
struct SearchState {
  SearchState(const PatternBuffer& buffer, int size)
      : columns(static_cast<size_t>(size) + 1),
        limit(kStepsBeforeMemo * (static_cast<uint64_t>(size) + 1) + buffer.used) {
    if (regexpr_internal::match_memo_at_once) PassLimit(buffer, size);
  }

  // Called when the steps pass the limit: switches the memo on if the
  // program and the text allow it, else puts the search under its budget.
  // False when the budget is spent.
  bool PassLimit(const PatternBuffer& buffer, int size) {
    if (!budgeted && memo == nullptr && regexpr_internal::MemoFits(buffer, size)) {
      memo = ClearedMemoBits((buffer.memo_rows * columns + 63) / 64);
      if (memo != nullptr) {
        // The memo bounds the work from here on.
        limit = UINT64_MAX;
        return true;
      }
    }
    budgeted = true;
    const uint32_t budget = regexpr_internal::match_step_budget;
    limit = budget != 0 ? budget : UINT64_MAX;
    return steps <= limit;
  }

  void Report(RegexWork* work) const {
    if (work == nullptr) return;
    work->steps = steps;
    work->memo = memo != nullptr;
    work->budgeted = budgeted;
  }

  const size_t columns;
  uint64_t limit;
  uint64_t steps = 0;
  uint64_t* memo = nullptr;
  bool budgeted = false;
};

// Returned by the walk without the memo when the memo has been switched on:
// the start position is to be walked again with it (the walk depends on
// nothing else, so it gives the same answer).
constexpr int kWalkAgainWithMemo = -3;

// The backtracking walk from `position`. Without kMemo it counts its steps
// against the search's limit; with it, it also skips every state the
// search has tried before. Two instances, so that a search that never needs
// the memo pays nothing for it.
template <bool kMemo>
int MatchFrom(const PatternBuffer& buffer, const uint8_t* text, int size, int position,
              MatchRegisters* registers, SearchState& search) {
  const uint8_t* const code = buffer.code.data();
  const uint16_t* const memo_row = buffer.memo_row.data();
  const bool groups = buffer.uses_groups;

  BoundedStack<BacktrackPoint, kStackPoints, kHeapPoints, true> points;
  BoundedStack<TrailEntry, 256, kMaxTrail, false> trail;
  int32_t reg[kRegisterSlots];
  uint32_t stamp[kRegisterSlots];
  if (groups) {
    for (int i = 0; i < kRegisterSlots; ++i) {
      reg[i] = -1;
      stamp[i] = 0;
    }
  }
  uint32_t next_id = 1;

  // Saves a slot's old value once per backtrack point, then changes it.
  auto set_slot = [&](int slot, int32_t value) {
    if (!points.Empty()) {
      const uint32_t top = points.Top().id;
      if (stamp[slot] != top) {
        if (!trail.Push({slot, reg[slot], stamp[slot]})) return false;
        stamp[slot] = top;
      }
    }
    reg[slot] = value;
    return true;
  };

  // The counters live in locals while the walk runs and go back to the
  // search with every result.
  uint64_t steps = search.steps;
  uint64_t limit = search.limit;
  uint64_t* const memo = search.memo;
  const size_t columns = search.columns;
  auto done = [&search, &steps](int result) {
    search.steps = steps;
    return result;
  };

  int pc = 0;
  int tp = position;
  for (;;) {
    bool tried_before = false;
    if (kMemo && memo_row[pc] != 0) {
      const uint16_t row = memo_row[pc];
      const size_t bit = static_cast<size_t>((row & ~kRegexMemoLoopBody) - 1) * columns +
                         static_cast<size_t>(tp);
      uint64_t& word = memo[bit >> 6];
      const uint64_t mask = uint64_t{1} << (bit & 63);
      if (word & mask) {
        tried_before = true;
        // The loop's point would only have been moved and failed again.
        if ((row & kRegexMemoLoopBody) && !points.Empty()) points.Truncate(points.Size() - 1);
      } else {
        word |= mask;
      }
    }
    // Each case either continues with the next instruction or falls out of
    // the switch into the backtracking below.
    if (!tried_before) {
      switch (code[pc]) {
        case kOpEnd:
          if (registers != nullptr) {
            registers->start[0] = static_cast<int16_t>(position);
            registers->end[0] = static_cast<int16_t>(tp);
            for (int g = 1; g < kRegexRegisterCount; ++g) {
              const bool set = groups && reg[kStartSlot + g] >= 0 && reg[kEndSlot + g] >= 0;
              registers->start[g] = static_cast<int16_t>(set ? reg[kStartSlot + g] : -1);
              registers->end[g] = static_cast<int16_t>(set ? reg[kEndSlot + g] : -1);
            }
          }
          return done(tp - position);

        case kOpLineStart:
          if (tp == 0 || text[tp - 1] == '\n') {
            pc += InstructionLength(kOpLineStart);
            continue;
          }
          break;

        case kOpLineEnd:
          if (tp == size || text[tp] == '\n') {
            pc += InstructionLength(kOpLineEnd);
            continue;
          }
          break;

        case kOpSet:
          if (tp < size && (code[pc + 1 + (text[tp] >> 3)] & (1u << (text[tp] & 7)))) {
            ++tp;
            pc += InstructionLength(kOpSet);
            continue;
          }
          break;

        case kOpChar:
          if (tp < size && text[tp] == code[pc + 1]) {
            ++tp;
            pc += InstructionLength(kOpChar);
            continue;
          }
          break;

        case kOpAny:
          if (tp < size && text[tp] != '\n') {
            ++tp;
            pc += InstructionLength(kOpAny);
            continue;
          }
          break;

        case kOpGroupStart: {
          const int g = code[pc + 1];
          if (g >= 1 && g < kRegexRegisterCount && !set_slot(kOpenSlot + g, tp)) return done(-2);
          pc += InstructionLength(kOpGroupStart);
          continue;
        }

        case kOpGroupEnd: {
          const int g = code[pc + 1];
          if (g >= 1 && g < kRegexRegisterCount) {
            if (!set_slot(kStartSlot + g, reg[kOpenSlot + g]) || !set_slot(kEndSlot + g, tp)) {
              return done(-2);
            }
          }
          pc += InstructionLength(kOpGroupEnd);
          continue;
        }

        case kOpGroupRef: {
          const int g = code[pc + 1];
          if (g < 1 || g >= kRegexRegisterCount || !groups) break;
          const int from = reg[kStartSlot + g];
          const int to = reg[kEndSlot + g];
          if (from < 0 || to < from) break;
          const int length = to - from;
          // An empty group matches without a compare: text may be null then.
          if (length > size - tp ||
              (length > 0 && std::memcmp(text + from, text + tp, static_cast<size_t>(length)) != 0)) {
            break;
          }
          tp += length;
          pc += InstructionLength(kOpGroupRef);
          continue;
        }

        case kOpJump:
        case kOpStarJump:  // never left by the compiler; a plain loop
          pc = JumpTarget(code, pc);
          goto count_step;

        case kOpPushAlt:
          if (!points.Push({JumpTarget(code, pc), tp, trail.Size(), next_id++})) return done(-2);
          pc += InstructionLength(kOpPushAlt);
          continue;

        case kOpUpdateAlt:
          if (!points.Empty()) {
            BacktrackPoint& top = points.Top();
            top.text = tp;
            // The point now stands for the registers as they are. The
            // trail below stays: it holds the older values the points
            // further down return to.
            top.id = next_id++;
            top.trail = trail.Size();
          }
          pc = JumpTarget(code, pc);
          goto count_step;

        case kOpPushDummy:
          if (!points.Push({kDummyPoint, tp, trail.Size(), next_id++})) return done(-2);
          pc = JumpTarget(code, pc);
          goto count_step;

        case kOpWordStart:
          if (tp < size && IsWordChar(text[tp]) && (tp == 0 || !IsWordChar(text[tp - 1]))) {
            pc += InstructionLength(kOpWordStart);
            continue;
          }
          break;

        case kOpWordEnd:
          if (tp > 0 && IsWordChar(text[tp - 1]) && (tp == size || !IsWordChar(text[tp]))) {
            pc += InstructionLength(kOpWordEnd);
            continue;
          }
          break;

        default:
          break;  // reserved opcodes are never compiled
      }
    }

    // Failure: resume at the topmost real backtrack point.
    for (;;) {
      if (points.Empty()) return done(-1);
      const BacktrackPoint point = points.Pop();
      if (point.code == kDummyPoint) continue;
      while (trail.Size() > point.trail) {
        const TrailEntry entry = trail.Pop();
        reg[entry.slot] = entry.value;
        stamp[entry.slot] = entry.stamp;
      }
      pc = point.code;
      tp = point.text;
      break;
    }

    // Steps are counted where the walk jumps or backtracks: between two of
    // them it runs straight through the code, at most once over each
    // instruction.
  count_step:
    if (++steps > limit) [[unlikely]] {
      search.steps = steps;
      if (!search.PassLimit(buffer, size)) return -2;
      if (!kMemo && search.memo != nullptr) return kWalkAgainWithMemo;
      // Under the budget the limit has moved; go on counting against it.
      limit = search.limit;
    }
  }
}

int MatchAt(const PatternBuffer& buffer, const uint8_t* text, int size, int position,
            MatchRegisters* registers, SearchState& search) {
  if (search.memo == nullptr) {
    const int result = MatchFrom<false>(buffer, text, size, position, registers, search);
    if (result != kWalkAgainWithMemo) return result;
  }
  return MatchFrom<true>(buffer, text, size, position, registers, search);
}


// The first occurrence of `literal` at or after `from`, or -1: its least
// common character (at index `rare`) is found with memchr and the rest
// compared there.
int FindLiteral(const uint8_t* text, int size, int from, std::string_view literal, int rare) {
  const int length = static_cast<int>(literal.size());
  if (length == 0) return from <= size ? from : -1;
  const uint8_t key = static_cast<uint8_t>(literal[static_cast<size_t>(rare)]);
  int at = from + rare;
  const int end = size - (length - 1 - rare);  // one past the last place of the key
  while (at < end) {
    const void* hit = std::memchr(text + at, key, static_cast<size_t>(end - at));
    if (hit == nullptr) return -1;
    const int found = static_cast<int>(static_cast<const uint8_t*>(hit) - text);
    const int candidate = found - rare;
    if (std::memcmp(text + candidate, literal.data(), static_cast<size_t>(length)) == 0) return candidate;
    at = found + 1;
  }
  return -1;
}

// The places the matcher can go from pc; false for an instruction the
// analysis below does not know. A backtrack point's target counts as a
// place, since the match may continue there.
bool Successors(const uint8_t* code, int pc, int next[2], int& count) {
  count = 0;
  const uint8_t op = code[pc];
  switch (op) {
    case kOpEnd:
      return true;
    case kOpLineStart:
    case kOpLineEnd:
    case kOpAny:
    case kOpWordStart:
    case kOpWordEnd:
    case kOpSet:
    case kOpChar:
    case kOpGroupStart:
    case kOpGroupEnd:
    case kOpGroupRef:
      next[count++] = pc + InstructionLength(op);
      return true;
    case kOpJump:
    case kOpStarJump:
    case kOpPushDummy:
    case kOpUpdateAlt:  // the loop's exit is a place of its push_alt already
      next[count++] = JumpTarget(code, pc);
      return true;
    case kOpPushAlt:
      next[count++] = pc + InstructionLength(op);
      next[count++] = JumpTarget(code, pc);
      return true;
    default:
      return false;
  }
}

// The characters every path that executes the kOpChar at pc consumes right
// there, one after another: the run of literals from pc, across zero-width
// instructions and plain jumps.
std::string LiteralChain(const uint8_t* code, int used, int pc) {
  std::string chain;
  for (int steps = 0; pc >= 0 && pc < used && steps < used; ++steps) {
    const uint8_t op = code[pc];
    if (op == kOpChar) {
      chain.push_back(static_cast<char>(code[pc + 1]));
      pc += InstructionLength(op);
    } else if (op == kOpGroupStart || op == kOpGroupEnd || op == kOpLineStart || op == kOpLineEnd ||
               op == kOpWordStart || op == kOpWordEnd) {
      pc += InstructionLength(op);
    } else if (op == kOpJump) {
      pc = JumpTarget(code, pc);
    } else {
      break;
    }
  }
  return chain;
}

// True when no path from the start reaches kOpEnd without executing the
// instruction at `avoid`.
bool OnEveryPath(const uint8_t* code, int used, int avoid, std::vector<uint8_t>& seen) {
  std::fill(seen.begin(), seen.end(), 0);
  std::vector<int> pending{0};
  seen[0] = 1;
  while (!pending.empty()) {
    const int pc = pending.back();
    pending.pop_back();
    if (pc == avoid) continue;
    if (code[pc] == kOpEnd) return false;
    int next[2];
    int count = 0;
    Successors(code, pc, next, count);
    for (int i = 0; i < count; ++i) {
      if (next[i] >= 0 && next[i] < used && !seen[static_cast<size_t>(next[i])]) {
        seen[static_cast<size_t>(next[i])] = 1;
        pending.push_back(next[i]);
      }
    }
  }
  return true;
}

// Largest code the analysis looks at (it is quadratic in the code size).
constexpr int kMaxAnalysedCode = 2048;
constexpr size_t kMaxRequiredLiterals = 8;

bool SkippingIsSafe(const PatternBuffer& buffer, int size);

// Finds literals of which every match contains one, and the bounds of the
// matcher's work that make skipping a text without them safe. Only code
// whose paths form no cycle but one loop of single characters qualifies,
// and none with back references; anything else leaves the list empty.
void FindRequiredLiterals(PatternBuffer& buffer) {
  buffer.required_literals.clear();
  buffer.required_choices = 0;
  buffer.required_pushes = 0;
  buffer.required_loop = false;
  buffer.required_max_size = 0;
  buffer.required_keys.clear();
  const uint8_t* code = buffer.code.data();
  const int used = buffer.used;
  if (used > kMaxAnalysedCode) return;

  // The shape of the code: every instruction known, every jump forward
  // except the one that closes the loop (a jump back to its push_alt, or
  // an update_alt back to its body).
  int alternatives = 0;
  int dummies = 0;
  int loops = 0;
  for (int pc = 0; pc < used;) {
    const uint8_t op = code[pc];
    const int length = InstructionLength(op);
    if (length == 0 || pc + length > used || op == kOpGroupRef) return;
    if (op == kOpPushAlt) ++alternatives;
    if (op == kOpPushDummy) ++dummies;
    const bool closes_loop = op == kOpUpdateAlt || ((op == kOpJump || op == kOpStarJump) &&
                                                    JumpTarget(code, pc) <= pc);
    if (IsJumpOpcode(op) && !closes_loop && JumpTarget(code, pc) <= pc) return;
    if (closes_loop) {
      const int loop = op == kOpUpdateAlt ? JumpTarget(code, pc) - 3 : JumpTarget(code, pc);
      if (++loops > 1 || loop < 0 || loop >= pc || code[loop] != kOpPushAlt) return;
      // The body: single characters and group marks, at least one character.
      bool consumes = false;
      for (int at = loop + 3; at < pc;) {
        const uint8_t body_op = code[at];
        if (body_op == kOpChar || body_op == kOpSet || body_op == kOpAny) {
          consumes = true;
        } else if (body_op != kOpGroupStart && body_op != kOpGroupEnd) {
          return;
        }
        at += InstructionLength(body_op);
      }
      if (!consumes) return;
    }
    pc += length;
  }

  // The longest literal run that begins at a character on every path.
  std::vector<uint8_t> seen(static_cast<size_t>(used), 0);
  std::string on_every_path;
  for (int pc = 0; pc < used; pc += InstructionLength(code[pc])) {
    if (code[pc] != kOpChar) continue;
    std::string chain = LiteralChain(code, used, pc);
    if (chain.size() > on_every_path.size() && OnEveryPath(code, used, pc, seen)) {
      on_every_path = std::move(chain);
    }
  }

  // The literal runs at which the paths from the start first meet a
  // character: one of them begins every match.
  std::vector<std::string> first_runs;
  bool runs_usable = true;
  std::fill(seen.begin(), seen.end(), 0);
  std::vector<int> pending{0};
  while (!pending.empty() && runs_usable) {
    const int pc = pending.back();
    pending.pop_back();
    if (pc < 0 || pc >= used || seen[static_cast<size_t>(pc)]) continue;
    seen[static_cast<size_t>(pc)] = 1;
    const uint8_t op = code[pc];
    if (op == kOpChar) {
      if (first_runs.size() == kMaxRequiredLiterals) {
        runs_usable = false;
      } else {
        first_runs.push_back(LiteralChain(code, used, pc));
      }
      continue;
    }
    if (op == kOpEnd || op == kOpSet || op == kOpAny) {
      runs_usable = false;
      continue;
    }
    int next[2];
    int count = 0;
    Successors(code, pc, next, count);
    // The first alternative is walked first, so the runs come in order.
    for (int i = count - 1; i >= 0; --i) pending.push_back(next[i]);
  }
  size_t shortest_run = 0;
  if (runs_usable && !first_runs.empty()) {
    shortest_run = first_runs[0].size();
    for (const std::string& run : first_runs) shortest_run = std::min(shortest_run, run.size());
  }

  if (on_every_path.size() >= 3 || (!on_every_path.empty() && on_every_path.size() >= shortest_run)) {
    buffer.required_literals.push_back({on_every_path, RarestIndex(on_every_path)});
  } else if (shortest_run >= 2) {
    for (std::string& run : first_runs) {
      const uint8_t rare = RarestIndex(run);
      buffer.required_literals.push_back({std::move(run), rare});
    }
  } else {
    return;
  }
  buffer.required_choices = static_cast<uint8_t>(std::min(alternatives - loops, 255));
  buffer.required_pushes = static_cast<uint8_t>(std::min(alternatives + dummies, 255));
  buffer.required_loop = loops > 0;
  // Safety only shrinks as texts grow.
  int low = 0;
  int high = kRegexMaxTextSize;
  if (!SkippingIsSafe(buffer, 0)) {
    buffer.required_literals.clear();
    return;
  }
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    if (SkippingIsSafe(buffer, middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  buffer.required_max_size = static_cast<uint16_t>(low);
  for (const PatternBuffer::RequiredLiteral& literal : buffer.required_literals) {
    const char first = literal.text[literal.rare];
    char second = first;
    for (char c : literal.text) {
      if (c != first && (second == first || Commonness(static_cast<uint8_t>(c)) <
                                                 Commonness(static_cast<uint8_t>(second)))) {
        second = c;
      }
    }
    buffer.required_keys.push_back(first);
    buffer.required_keys.push_back(second);
  }
}

// True when the plain search of a text of `size` characters could not run
// out of backtrack space or steps at any start: the number of paths one
// match can try, and of the points it can hold, is bounded by the shape of
// the code.
bool SkippingIsSafe(const PatternBuffer& buffer, int size) {
  if (buffer.required_choices > 20) return false;
  const uint64_t per_loop = buffer.required_loop ? static_cast<uint64_t>(size) + 2 : 1;
  const uint64_t paths = (uint64_t{1} << buffer.required_choices) * per_loop;
  // With the memo a search never runs out of steps; without it, each path
  // from each start takes at most one step per instruction and repetition,
  // and a search runs out only past both its budget and the steps it may
  // take before the memo would be switched on.
  const uint32_t budget = regexpr_internal::match_step_budget;
  if (budget != 0 && !regexpr_internal::MemoFits(buffer, size)) {
    const uint64_t positions = static_cast<uint64_t>(size) + 1;
    const uint64_t per_path = static_cast<uint64_t>(buffer.used) * (positions + 1);
    const uint64_t allowed = std::max<uint64_t>(budget, kStepsBeforeMemo * positions + buffer.used);
    if (paths > allowed || paths * per_path * positions > allowed) return false;
  }
  // Points and the trail stay within their first, inline blocks.
  const uint64_t points = buffer.required_pushes + (buffer.required_loop ? per_loop : 0);
  if (points > static_cast<uint64_t>(kStackPoints)) return false;
  if (buffer.uses_groups && static_cast<uint64_t>(kRegisterSlots) * (points + 1) > 256) return false;
  return true;
}

bool Searchable(const PatternBuffer& buffer) {
  return buffer.used > 0 && buffer.code.size() >= buffer.used;
}

}  // namespace

void RegexCompileFastmap(PatternBuffer& buffer) {
  if (!buffer.fastmap || buffer.fastmap_valid || !Searchable(buffer)) return;
  FirstChars first;
  CollectFirstChars(buffer.code.data(), buffer.used, 0, first);
  std::memcpy(buffer.fastmap.get(), first.map, 256);
  buffer.can_be_empty = first.can_be_empty;
  buffer.anchor = buffer.code[0] == kOpLineStart ? 1 : 0;
  // Every match runs through the leading characters before any other
  // instruction, so they are a prefix of every match, whatever follows.
  buffer.literal_prefix.clear();
  for (size_t at = 0; at + 1 < buffer.used && buffer.code[at] == kOpChar; at += InstructionLength(kOpChar)) {
    buffer.literal_prefix.push_back(static_cast<char>(buffer.code[at + 1]));
  }
  if (buffer.literal_prefix.size() < 2) buffer.literal_prefix.clear();
  buffer.first_chars.clear();
  for (int c = 0; c < 256 && buffer.first_chars.size() <= 3; ++c) {
    if (first.map[c]) buffer.first_chars.push_back(static_cast<char>(c));
  }
  if (buffer.first_chars.size() > 3) buffer.first_chars.clear();
  buffer.literal_prefix_rare = RarestIndex(buffer.literal_prefix);
  FindRequiredLiterals(buffer);
  buffer.fastmap_valid = true;
}

namespace {

// The search over start positions, sharing `search` between them.
int SearchFrom(const PatternBuffer& buffer, std::string_view text, int start, int range,
               MatchRegisters* registers, SearchState& search) {
  const int size = static_cast<int>(text.size());
  const int last = range > size - start ? size : start + range;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const bool use_fastmap = buffer.fastmap && buffer.fastmap_valid && buffer.can_be_empty != 1;
  const uint8_t* fastmap = buffer.fastmap.get();
  const bool anchored = buffer.fastmap_valid && buffer.anchor == 1;
  const std::string_view literal = use_fastmap ? std::string_view(buffer.literal_prefix) : std::string_view();
  // With a fast map of at most three characters: where each of them occurs
  // next (size when it does not), found with memchr and renewed only when
  // the search has passed it.
  const std::string_view first_chars =
      use_fastmap && literal.empty() ? std::string_view(buffer.first_chars) : std::string_view();
  int next[3] = {-1, -1, -1};

  // Skipping is safe for texts up to required_max_size (safety only
  // shrinks as texts grow).
  if (use_fastmap && !buffer.required_literals.empty() && size <= buffer.required_max_size) {
    bool present = false;
    for (const PatternBuffer::RequiredLiteral& required : buffer.required_literals) {
      if (FindLiteral(bytes, size, 0, required.text, required.rare) >= 0) {
        present = true;
        break;
      }
    }
    if (!present) return -1;
  }

  int pos = start;
  while (pos <= last) {
    if (!literal.empty()) {
      const int found = FindLiteral(bytes, size, pos, literal, buffer.literal_prefix_rare);
      if (found < 0 || found > last) return -1;
      pos = found;
    } else if (!first_chars.empty()) {
      int nearest = size;
      for (size_t i = 0; i < first_chars.size(); ++i) {
        if (next[i] < pos) {
          // An empty text may have no storage at all: no memchr then.
          const void* hit = pos >= size ? nullptr
                                        : std::memchr(bytes + pos, static_cast<unsigned char>(first_chars[i]),
                                                      static_cast<size_t>(size - pos));
          next[i] = hit == nullptr ? size : static_cast<int>(static_cast<const uint8_t*>(hit) - bytes);
        }
        if (next[i] < nearest) nearest = next[i];
      }
      // A match may begin only at one of the characters, or (for an
      // expression that can match empty at the end) at the end itself.
      if (nearest > last) {
        if (last == size && buffer.can_be_empty != 0) {
          pos = size;
        } else {
          return -1;
        }
      } else {
        pos = nearest;
      }
    } else if (use_fastmap) {
      while (pos < last && !fastmap[bytes[pos]]) ++pos;
      if (pos < size && !fastmap[bytes[pos]]) return -1;  // only at pos == last
      if (pos == size && buffer.can_be_empty == 0) return -1;
    }
    if (anchored && pos > 0 && bytes[pos - 1] != '\n') {
      const void* line_feed = std::memchr(bytes + pos, '\n', static_cast<size_t>(last - pos));
      if (line_feed == nullptr) return -1;
      pos = static_cast<int>(static_cast<const uint8_t*>(line_feed) - bytes) + 1;
      continue;
    }
    const int length = MatchAt(buffer, bytes, size, pos, registers, search);
    if (length >= 0) return pos;
    if (length == -2) return -2;
    ++pos;
  }
  return -1;
}

}  // namespace

int RegexMatch(const PatternBuffer& buffer, std::string_view text, int position,
               MatchRegisters* registers, RegexWork* work) {
  if (work != nullptr) *work = RegexWork{};
  if (!Searchable(buffer)) return -1;
  if (text.size() > static_cast<size_t>(kRegexMaxTextSize)) return -2;
  const int size = static_cast<int>(text.size());
  if (position < 0 || position > size) return -1;
  SearchState search(buffer, size);
  const int length =
      MatchAt(buffer, reinterpret_cast<const uint8_t*>(text.data()), size, position, registers, search);
  search.Report(work);
  return length;
}

int RegexSearch(const PatternBuffer& buffer, std::string_view text, int start, int range,
                MatchRegisters* registers, RegexWork* work) {
  if (work != nullptr) *work = RegexWork{};
  if (!Searchable(buffer)) return -1;
  if (text.size() > static_cast<size_t>(kRegexMaxTextSize)) return -2;
  const int size = static_cast<int>(text.size());
  if (start < 0 || start > size || range < 0) return -1;
  SearchState search(buffer, size);
  const int found = SearchFrom(buffer, text, start, range, registers, search);
  search.Report(work);
  return found;
}
