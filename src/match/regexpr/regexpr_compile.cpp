// The compiler of the regular-expression engine: the syntax word with its
// operator tables, and RegexCompile, which turns an expression into byte
// code in one left-to-right pass with an explicit stack of operand starts
// (no recursion, so the nesting depth is bounded by the stack alone).
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "match/regexpr/regexpr.h"
#include "match/regexpr/regexpr_internal.h"

namespace {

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
