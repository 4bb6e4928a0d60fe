// The compiler of the regular-expression engine: the syntax word with its
// operator tables, and RegexCompile, which turns an expression into byte
// code in one left-to-right pass with an explicit stack of operand starts
// (no recursion, so the nesting depth is bounded by the stack alone), then
// gives the code its final form: loops specialised, memo rows assigned.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "match/regexpr/regexpr.h"
#include "match/regexpr/regexpr_internal.h"

namespace {

using regexpr_internal::CollectFirstChars;
using regexpr_internal::FirstChars;
using regexpr_internal::InstructionLength;
using regexpr_internal::IsJumpOpcode;
using regexpr_internal::JumpTarget;
using regexpr_internal::kMaxCodeSize;
using regexpr_internal::StoreDisplacement;

const char kErrMisplacedOperator[] = "Schlecht plaziertes Steuerzeichen";
const char kErrBadRegister[] = "Bad match register number";
const char kErrBadHex[] = "Ungueltige Hex-Zahl";
const char kErrParenthesis[] = "Schlecht plazierte Klammer";
const char kErrMemory[] = "RegExp: Zu wenig Speicher";
const char kErrPremature[] = "Ausdruck endet vorzeitig";
const char kErrTooComplex[] = "Ausdruck ist zu komplex...";

// Operator codes of the two tables.
enum Op : uint8_t {
  kEndOfExpression,
  kNormal,
  kAnyChar,
  kQuote,
  kLineStartOp,
  kLineEndOp,
  kOptional,
  kStar,
  kPlus,
  kOr,
  kOpenParen,
  kCloseParen,
  kBackReference,
  kExtendedBackReference,
  kOpenSet,
  kWordStartOp,
  kWordEndOp,
  kOpCount
};

constexpr int kLevels = 5;
constexpr int kMaxDepth = 500;
constexpr int kMaxPendingJumps = 500;
constexpr int kNumberedGroups = 7;

struct Tables {
  uint16_t syntax = kRegexProgramSyntax;
  bool built = false;
  std::array<uint8_t, 256> plain{};
  std::array<uint8_t, 256> quoted{};
  std::array<uint8_t, kOpCount> precedence{};
};

Tables& TheTables() {
  static Tables tables;
  return tables;
}

void BuildTables(Tables& t) {
  const uint16_t s = t.syntax;
  t.plain.fill(kNormal);
  t.quoted.fill(kNormal);
  t.plain['\\'] = kQuote;
  t.plain['*'] = kStar;
  t.plain['['] = kOpenSet;
  t.plain['^'] = kLineStartOp;
  t.plain['$'] = kLineEndOp;
  t.plain['.'] = kAnyChar;
  for (int c = '0'; c <= '9'; ++c) t.quoted[c] = kBackReference;
  if (!(s & kRegexNoWordAnchors)) {
    t.quoted['<'] = kWordStartOp;
    t.quoted['>'] = kWordEndOp;
  }
  if (s & kRegexAnsiSequences) t.quoted['v'] = kExtendedBackReference;
  auto& parens = (s & kRegexNoBackslashParens) ? t.plain : t.quoted;
  parens['('] = kOpenParen;
  parens[')'] = kCloseParen;
  ((s & kRegexNoBackslashBar) ? t.plain : t.quoted)['|'] = kOr;
  auto& repeats = (s & kRegexBackslashPlusQuery) ? t.quoted : t.plain;
  repeats['+'] = kPlus;
  repeats['?'] = kOptional;
  if (s & kRegexNewlineOr) t.plain['\n'] = kOr;

  t.precedence.fill(4);
  t.precedence[kEndOfExpression] = 0;
  t.precedence[kCloseParen] = 1;
  const bool tight = (s & kRegexTightBar) != 0;
  t.precedence[kOr] = tight ? 3 : 2;
  t.precedence[kLineStartOp] = tight ? 2 : 3;
  t.precedence[kLineEndOp] = tight ? 2 : 3;
  t.built = true;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Specialises the loop closed by the star_jump at `at`: a loop whose body
// must begin with a character that cannot begin what follows the loop
// never needs its earlier exits, so it keeps one backtrack point
// (update_alt) instead of one per repetition; any other loop becomes a
// plain jump. The decision depends on the code alone, so it is made here,
// once, and the matcher runs an unchanging program (which its memo needs).
void RewriteStarJump(uint8_t* code, int used, int at) {
  const int loop = JumpTarget(code, at);
  bool keep_one_point = false;
  if (loop >= 0 && loop + 3 <= at && code[loop] == kOpPushAlt) {
    const int body = loop + 3;
    const int after = JumpTarget(code, loop);
    // The marker of "+" sits below the loop's point when the loop closes
    // for the first time; moving the topmost point would move the marker.
    const bool plus_loop = loop >= 3 && code[loop - 3] == kOpPushDummy &&
                           JumpTarget(code, loop - 3) == body;
    FirstChars next;
    CollectFirstChars(code, used, after, next);

    int pc = body;
    while (pc < at) {
      const uint8_t op = code[pc];
      if (op == kOpLineStart || op == kOpLineEnd || op == kOpWordStart || op == kOpWordEnd ||
          op == kOpGroupStart || op == kOpGroupEnd) {
        pc += InstructionLength(op);
      } else {
        break;
      }
    }
    bool disjoint = false;
    if (pc < at) {
      switch (code[pc]) {
        case kOpChar:
          disjoint = !next.map[code[pc + 1]];
          break;
        case kOpAny:
          disjoint = true;
          for (int c = 0; c < 256; ++c) {
            if (c != '\n' && next.map[c]) disjoint = false;
          }
          break;
        case kOpSet:
          disjoint = true;
          for (int c = 0; c < 256; ++c) {
            if (next.map[c] && (code[pc + 1 + (c >> 3)] & (1u << (c & 7)))) disjoint = false;
          }
          break;
        default:
          break;
      }
    }
    // A zero-width test right after the loop can succeed at an earlier exit
    // and fail at the last one, which the fast map cannot see.
    keep_one_point = disjoint && !plus_loop && !next.test_before_consuming;
    // The body must run straight through: no branch, no nested loop.
    while (keep_one_point && pc < at) {
      const uint8_t op = code[pc];
      if (IsJumpOpcode(op) || InstructionLength(op) == 0) keep_one_point = false;
      pc += std::max(InstructionLength(op), 1);
    }
    if (keep_one_point) {
      code[at] = kOpUpdateAlt;
      StoreDisplacement(code, at, body - (at + 3));
      return;
    }
  }
  code[at] = kOpJump;
}

// True when the code has a cycle of instructions that consume nothing
// (anchors, group marks, jumps and points): a loop that can repeat without
// consuming. Such a loop comes back to the same instruction at the same
// text position while that state is still being tried, which the plain
// matcher answers by running out of space (-2) and a memo would not: the
// memo stays off for such programs.
bool HasEmptyCycle(const uint8_t* code, int used) {
  // 0: not seen, 1: on the walk's path, 2: done.
  std::vector<uint8_t> state(static_cast<size_t>(used), 0);
  struct Frame {
    int pc;
    int next[2];
    int count;
    int taken;
  };
  std::vector<Frame> path;
  auto edges = [&](int pc, Frame& frame) {
    frame = {pc, {0, 0}, 0, 0};
    const uint8_t op = code[pc];
    switch (op) {
      case kOpLineStart:
      case kOpLineEnd:
      case kOpWordStart:
      case kOpWordEnd:
      case kOpGroupStart:
      case kOpGroupEnd:
        frame.next[frame.count++] = pc + InstructionLength(op);
        break;
      case kOpJump:
      case kOpStarJump:
      case kOpPushDummy:
        frame.next[frame.count++] = JumpTarget(code, pc);
        break;
      case kOpPushAlt:
        frame.next[frame.count++] = pc + 3;
        frame.next[frame.count++] = JumpTarget(code, pc);
        break;
      case kOpUpdateAlt: {
        // Back into the body, or (through the moved point) out of the loop.
        const int body = JumpTarget(code, pc);
        frame.next[frame.count++] = body;
        if (body >= 3 && code[body - 3] == kOpPushAlt) frame.next[frame.count++] = JumpTarget(code, body - 3);
        break;
      }
      default:
        break;  // consumes a character, or ends the match
    }
  };
  for (int root = 0; root < used; root += InstructionLength(code[root])) {
    if (state[static_cast<size_t>(root)] != 0) continue;
    Frame frame;
    edges(root, frame);
    state[static_cast<size_t>(root)] = 1;
    path.push_back(frame);
    while (!path.empty()) {
      Frame& top = path.back();
      if (top.taken == top.count) {
        state[static_cast<size_t>(top.pc)] = 2;
        path.pop_back();
        continue;
      }
      const int next = top.next[top.taken++];
      if (next < 0 || next >= used) continue;
      if (state[static_cast<size_t>(next)] == 1) return true;
      if (state[static_cast<size_t>(next)] == 2) continue;
      Frame child;
      edges(next, child);
      state[static_cast<size_t>(next)] = 1;
      path.push_back(child);
    }
  }
  return false;
}

// Assigns the memo rows: one to every place where the matcher can arrive
// other than from the instruction before (the start, every jump target,
// every backtrack point's target). Between two such places the matcher runs
// straight on, so a state at any other instruction follows from the state
// at the place before it, and remembering those suffices.
//
// A remembered state that comes back can only fail again: without back
// references nothing but the instruction and the text position decides
// what happens from there (registers are only recorded, never tested; the
// dialect has no counted repetition, and the program does not change
// during a search), and without empty cycles the first try of a state has
// ended before the state comes back. Skipping only what has failed, the
// walk meets the first match along the same path as without the memo, so
// the registers come out the same. The one exception is the start of a loop body with a single
// backtrack point (update_alt): what follows it also moves the loop's
// point, which lies below it. Both ways into that body (from the loop's
// push_alt, and from its update_alt) leave the point at the current
// position, so the first try ran the same body over the same text and then
// resumed at the same moved point; a second arrival drops the point, which
// would have ended the same way.
void AssignMemoRows(PatternBuffer& buffer) {
  buffer.memo_row.clear();
  buffer.memo_rows = 0;
  const uint8_t* code = buffer.code.data();
  const int used = buffer.used;
  std::vector<uint16_t> row(static_cast<size_t>(used), 0);
  std::vector<uint8_t> arrivals(static_cast<size_t>(used), 0);
  std::vector<uint8_t> loop_body(static_cast<size_t>(used), 0);
  arrivals[0] = 1;
  for (int pc = 0; pc < used;) {
    const uint8_t op = code[pc];
    const int length = InstructionLength(op);
    if (length == 0 || pc + length > used || op == kOpGroupRef) return;
    if (IsJumpOpcode(op)) {
      const int target = JumpTarget(code, pc);
      if (target < 0 || target >= used) return;
      if (arrivals[static_cast<size_t>(target)] < 2) ++arrivals[static_cast<size_t>(target)];
      if (op == kOpUpdateAlt) loop_body[static_cast<size_t>(target)] = 1;
    }
    pc += length;
  }
  if (HasEmptyCycle(code, used)) return;
  uint16_t rows = 0;
  for (int pc = 0; pc < used; pc += InstructionLength(code[pc])) {
    const size_t at = static_cast<size_t>(pc);
    if (arrivals[at] == 0) continue;
    // A loop body is entered by its push_alt and its update_alt only.
    if (loop_body[at] && arrivals[at] > 1) return;
    ++rows;
    row[at] = static_cast<uint16_t>(rows | (loop_body[at] ? kRegexMemoLoopBody : 0));
  }
  buffer.memo_row = std::move(row);
  buffer.memo_rows = rows;
}

// Gives the compiled code its final form.
void FinishProgram(PatternBuffer& buffer) {
  uint8_t* code = buffer.code.data();
  for (int pc = 0; pc < buffer.used; pc += InstructionLength(code[pc])) {
    if (code[pc] == kOpStarJump) RewriteStarJump(code, buffer.used, pc);
  }
  AssignMemoRows(buffer);
}

class Compiler {
 public:
  Compiler(std::string_view expression, PatternBuffer& buffer, const Tables& tables)
      : text_(reinterpret_cast<const uint8_t*>(expression.data())),
        size_(static_cast<int>(expression.size())),
        buffer_(buffer),
        tables_(tables) {}

  const char* Run();

 private:
  // Makes room for n more bytes of code.
  bool Reserve(int n) {
    if (used_ + n > kMaxCodeSize) {
      error_ = kErrTooComplex;
      return false;
    }
    const size_t needed = static_cast<size_t>(used_ + n);
    if (needed > buffer_.code.size()) {
      try {
        buffer_.code.resize(needed + 256);
      } catch (const std::bad_alloc&) {
        error_ = kErrMemory;
        return false;
      }
    }
    return true;
  }
  void Emit(uint8_t byte) { buffer_.code[used_++] = byte; }
  void EmitJump(uint8_t op, int target) {
    buffer_.code[used_] = op;
    StoreDisplacement(buffer_.code.data(), used_, target - (used_ + 3));
    used_ += 3;
  }
  // Inserts a jump-type instruction at `at`, shifting the code behind it.
  // `target` is an offset in the code after the insertion.
  void InsertJump(int at, uint8_t op, int target) {
    uint8_t* code = buffer_.code.data();
    std::memmove(code + at + 3, code + at, static_cast<size_t>(used_ - at));
    used_ += 3;
    code[at] = op;
    StoreDisplacement(code, at, target - (at + 3));
    for (int i = 0; i < pending_count_; ++i) {
      if (pending_[i] >= at) pending_[i] += 3;
    }
  }

  int& LevelStart(int level) { return starts_[depth_][level]; }
  void SetLevelStart() { LevelStart(level_) = used_; }

  // Reads the next character of the expression as an operator, decoding the
  // escapes of the extended syntax. Returns false with error_ set.
  bool ReadOperator(uint8_t& op, uint8_t& ch);
  // Decodes the escape after "\" for the extended syntax: ch is the letter;
  // may consume further characters (\x).
  bool TranslateEscape(uint8_t& ch);
  // Reads the character after "\\" inside a set (ANSI sequences only).
  bool ReadSetEscape(uint8_t& ch);
  bool DollarIsAtEnd() const;
  bool CompileSet();

  const uint8_t* text_;
  int size_;
  int pos_ = 0;
  PatternBuffer& buffer_;
  const Tables& tables_;
  const char* error_ = nullptr;

  int used_ = 0;
  int starts_[kMaxDepth][kLevels] = {};
  int level_ = 0;
  int depth_ = 0;
  int pending_[kMaxPendingJumps] = {};
  int pending_count_ = 0;
  // Per open depth: the group number it closes (0 when not numbered).
  uint8_t group_of_depth_[kMaxDepth] = {};
  int next_group_ = 1;
};

bool Compiler::TranslateEscape(uint8_t& ch) {
  switch (ch) {
    case 'a': case 'A': ch = 7; return true;
    case 'b': case 'B': ch = 8; return true;
    case 'f': case 'F': ch = 12; return true;
    case 'n': case 'N': ch = 10; return true;
    case 'r': case 'R': ch = 13; return true;
    case 't': case 'T': ch = 9; return true;
    case 'V': ch = 11; return true;
    case 'x': {
      if (pos_ + 2 > size_) {
        error_ = kErrPremature;
        return false;
      }
      const int high = HexValue(text_[pos_]);
      const int low = HexValue(text_[pos_ + 1]);
      if (high < 0 || low < 0) {
        error_ = kErrBadHex;
        return false;
      }
      pos_ += 2;
      ch = static_cast<uint8_t>(high * 16 + low);
      return true;
    }
    default:
      return true;
  }
}

bool Compiler::ReadOperator(uint8_t& op, uint8_t& ch) {
  if (pos_ >= size_) {
    op = kEndOfExpression;
    return true;
  }
  ch = text_[pos_++];
  op = tables_.plain[ch];
  if (op != kQuote) return true;
  if (pos_ >= size_) {
    error_ = kErrPremature;
    return false;
  }
  ch = text_[pos_++];
  op = tables_.quoted[ch];
  if (op == kNormal && (tables_.syntax & kRegexAnsiSequences)) return TranslateEscape(ch);
  return true;
}

// "$" is an anchor only at the end of the expression or of an alternative.
bool Compiler::DollarIsAtEnd() const {
  if (pos_ >= size_) return true;
  const uint8_t next = text_[pos_];
  if (tables_.plain[next] == kOr || tables_.plain[next] == kCloseParen) return true;
  if (next == '\\' && pos_ + 1 < size_) {
    const uint8_t quoted = tables_.quoted[text_[pos_ + 1]];
    return quoted == kOr || quoted == kCloseParen;
  }
  return false;
}

// The character after a backslash inside a set: "\v" is the vertical tab
// there, the other sequences read as everywhere.
bool Compiler::ReadSetEscape(uint8_t& ch) {
  if (pos_ >= size_) {
    error_ = kErrPremature;
    return false;
  }
  ch = text_[pos_++];
  if (ch == 'v') {
    ch = 11;
    return true;
  }
  return TranslateEscape(ch);
}

bool Compiler::CompileSet() {
  if (!Reserve(33)) return false;
  const int bits_at = used_ + 1;
  Emit(kOpSet);
  for (int i = 0; i < 32; ++i) Emit(0);
  uint8_t* bits = buffer_.code.data() + bits_at;
  auto add = [bits](int c) { bits[c >> 3] |= static_cast<uint8_t>(1u << (c & 7)); };

  bool negated = false;
  if (pos_ < size_ && text_[pos_] == '^') {
    negated = true;
    ++pos_;
  }
  bool first = true;
  int previous = -1;
  const bool ansi = (tables_.syntax & kRegexAnsiSequences) != 0;
  for (;;) {
    if (pos_ >= size_) {
      error_ = kErrPremature;
      return false;
    }
    uint8_t ch = text_[pos_++];
    if (ch == ']' && !first) break;
    first = false;
    if (ansi && ch == '\\' && !ReadSetEscape(ch)) return false;
    if (ch == '-' && previous >= 0 && pos_ < size_ && text_[pos_] != ']') {
      uint8_t last = text_[pos_++];
      if (ansi && last == '\\' && !ReadSetEscape(last)) return false;
      for (int c = previous; c <= last; ++c) add(c);
      previous = -1;
    } else {
      add(ch);
      previous = ch;
    }
  }
  if (negated) {
    for (int i = 0; i < 32; ++i) bits[i] = static_cast<uint8_t>(~bits[i]);
  }
  return true;
}

const char* Compiler::Run() {
  buffer_.used = 0;
  buffer_.fastmap_valid = false;
  buffer_.uses_groups = false;
  buffer_.can_be_empty = 0;
  buffer_.anchor = 0;
  buffer_.literal_prefix.clear();
  buffer_.first_chars.clear();
  buffer_.memo_row.clear();
  buffer_.memo_rows = 0;
  if (buffer_.code.empty()) {
    try {
      buffer_.code.resize(256);
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
  }

  bool beginning = true;
  const bool strict = (tables_.syntax & kRegexContextIndependentOps) != 0;
  SetLevelStart();
  for (;;) {
    uint8_t op = kEndOfExpression;
    uint8_t ch = 0;
    if (!ReadOperator(op, ch)) return error_;

    // Operators out of place are errors in the strict syntax and ordinary
    // characters otherwise; decide before the precedence bookkeeping so that
    // an ordinary character is an operand like any other.
    bool misplaced = false;
    switch (op) {
      case kLineStartOp: misplaced = !beginning; break;
      case kLineEndOp: misplaced = !DollarIsAtEnd(); break;
      case kStar: case kPlus: case kOptional: misplaced = beginning; break;
      default: break;
    }
    if (misplaced) {
      if (strict) return kErrMisplacedOperator;
      op = kNormal;
    }

    const int level = tables_.precedence[op];
    if (level > level_) {
      for (++level_; level_ < level; ++level_) SetLevelStart();
      SetLevelStart();
    } else if (level < level_) {
      level_ = level;
      // The operand just finished closes the alternatives inside it.
      while (pending_count_ > 0 && pending_[pending_count_ - 1] >= LevelStart(level_)) {
        const int at = pending_[--pending_count_];
        StoreDisplacement(buffer_.code.data(), at, used_ - (at + 3));
      }
    }

    switch (op) {
      case kEndOfExpression:
        if (depth_ > 0) return kErrParenthesis;
        if (!Reserve(1)) return error_;
        Emit(kOpEnd);
        buffer_.used = static_cast<uint16_t>(used_);
        try {
          FinishProgram(buffer_);
        } catch (const std::bad_alloc&) {
          return kErrMemory;
        }
        return nullptr;

      case kNormal:
        SetLevelStart();
        if (!Reserve(2)) return error_;
        Emit(kOpChar);
        Emit(ch);
        break;

      case kAnyChar:
        SetLevelStart();
        if (!Reserve(1)) return error_;
        Emit(kOpAny);
        break;

      case kLineStartOp:
      case kLineEndOp:
      case kWordStartOp:
      case kWordEndOp:
        SetLevelStart();
        if (!Reserve(1)) return error_;
        Emit(op == kLineStartOp ? kOpLineStart
             : op == kLineEndOp ? kOpLineEnd
             : op == kWordStartOp ? kOpWordStart
                                  : kOpWordEnd);
        break;

      case kOpenSet:
        SetLevelStart();
        if (!CompileSet()) return error_;
        break;

      case kStar:
      case kPlus: {
        const int start = LevelStart(level_);
        if (start == used_) break;  // nothing to repeat
        if (!Reserve(op == kPlus ? 9 : 6)) return error_;
        InsertJump(start, kOpPushAlt, used_ + 6);
        EmitJump(kOpStarJump, start);
        if (op == kPlus) InsertJump(start, kOpPushDummy, start + 6);
        break;
      }

      case kOptional: {
        const int start = LevelStart(level_);
        if (start == used_) break;
        if (!Reserve(3)) return error_;
        InsertJump(start, kOpPushAlt, used_ + 3);
        break;
      }

      case kOr:
        if (pending_count_ >= kMaxPendingJumps) return kErrTooComplex;
        if (!Reserve(6)) return error_;
        InsertJump(LevelStart(level_), kOpPushAlt, used_ + 6);
        pending_[pending_count_++] = used_;
        EmitJump(kOpJump, used_ + 3);  // patched when the alternatives end
        SetLevelStart();
        break;

      case kOpenParen: {
        SetLevelStart();
        uint8_t group = 0;
        if (next_group_ <= kNumberedGroups) {
          group = static_cast<uint8_t>(next_group_++);
          if (!Reserve(2)) return error_;
          Emit(kOpGroupStart);
          Emit(group);
          buffer_.uses_groups = true;
        }
        if (depth_ + 1 >= kMaxDepth) return kErrTooComplex;
        ++depth_;
        group_of_depth_[depth_] = group;
        level_ = 0;
        SetLevelStart();
        break;
      }

      case kCloseParen: {
        if (depth_ == 0) return kErrParenthesis;
        const uint8_t group = group_of_depth_[depth_];
        --depth_;
        level_ = tables_.precedence[kOpenParen];
        if (group != 0) {
          if (!Reserve(2)) return error_;
          Emit(kOpGroupEnd);
          Emit(group);
        }
        break;
      }

      case kBackReference:
        if (ch == '0') return kErrBadRegister;
        SetLevelStart();
        if (!Reserve(2)) return error_;
        Emit(kOpGroupRef);
        Emit(static_cast<uint8_t>(ch - '0'));
        buffer_.uses_groups = true;
        break;

      case kExtendedBackReference: {
        if (pos_ + 2 > size_) return kErrPremature;
        const uint8_t tens = text_[pos_];
        const uint8_t ones = text_[pos_ + 1];
        if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return kErrBadRegister;
        const int number = (tens - '0') * 10 + (ones - '0');
        if (number < 1 || number > kNumberedGroups) return kErrBadRegister;
        pos_ += 2;
        SetLevelStart();
        if (!Reserve(2)) return error_;
        Emit(kOpGroupRef);
        Emit(static_cast<uint8_t>(number));
        buffer_.uses_groups = true;
        break;
      }

      default:
        return kErrMisplacedOperator;  // unreachable: every table code is handled
    }
    beginning = (op == kOpenParen || op == kOr);
  }
}

}  // namespace

uint16_t RegexSetSyntax(uint16_t syntax) {
  Tables& tables = TheTables();
  const uint16_t previous = tables.syntax;
  tables.syntax = syntax;
  BuildTables(tables);
  return previous;
}

const char* RegexCompile(std::string_view expression, PatternBuffer& buffer) {
  Tables& tables = TheTables();
  if (!tables.built) BuildTables(tables);
  // The compiler's level stack is large (2500 slots); keep it off the
  // machine stack.
  std::unique_ptr<Compiler> compiler;
  try {
    compiler = std::make_unique<Compiler>(expression, buffer, tables);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return compiler->Run();
}
