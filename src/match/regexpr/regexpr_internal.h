// Pieces of the regular-expression engine shared by its compiler and its
// matcher: instruction decoding, the word-character table and the walk that
// collects the characters with which a piece of code can begin. Not for use
// outside src/match/regexpr/.
#pragma once

#include <cstdint>

#include "match/regexpr/regexpr.h"

namespace regexpr_internal {

// Longest code a 16-bit displacement can span.
constexpr int kMaxCodeSize = 32767;

inline int Displacement(const uint8_t* code, int pc) {
  return static_cast<int16_t>(static_cast<uint16_t>(code[pc + 1] | (code[pc + 2] << 8)));
}

inline void StoreDisplacement(uint8_t* code, int pc, int displacement) {
  code[pc + 1] = static_cast<uint8_t>(displacement & 0xff);
  code[pc + 2] = static_cast<uint8_t>((displacement >> 8) & 0xff);
}

// Target of the jump-type instruction at pc.
inline int JumpTarget(const uint8_t* code, int pc) { return pc + 3 + Displacement(code, pc); }

inline bool IsJumpOpcode(uint8_t op) { return op >= kOpJump && op <= kOpPushDummy; }

// Length of an instruction with opcode op (with its operands); 0 for an
// opcode the engine does not know. Every walk over the code steps by it.
constexpr int InstructionLength(uint8_t op) {
  switch (op) {
    case kOpEnd:
    case kOpLineStart:
    case kOpLineEnd:
    case kOpAny:
    case kOpTextStart:
    case kOpTextEnd:
    case kOpWordStart:
    case kOpWordEnd:
    case kOpWordBoundary:
    case kOpNotWordBoundary:
      return 1;
    case kOpSet:
      return 33;
    case kOpChar:
    case kOpGroupStart:
    case kOpGroupEnd:
    case kOpGroupRef:
    case kOpSyntaxSpec:
    case kOpNotSyntaxSpec:
      return 2;
    case kOpJump:
    case kOpStarJump:
    case kOpPushAlt:
    case kOpUpdateAlt:
    case kOpPushDummy:
      return 3;
    default:
      return 0;
  }
}

// True for the word characters of the word anchors (letters, digits and the
// German letters of code page 437).
bool IsWordChar(uint8_t c);

// What a walk over every path from one code position found.
struct FirstChars {
  uint8_t map[256];  // characters a match from there can begin with
  uint8_t can_be_empty = 0;  // as in PatternBuffer
  // A zero-width test (line or word anchor) can be reached before any
  // character is consumed.
  bool test_before_consuming = false;
};

// Most steps one search without the memo may take before it gives up with
// -2; 0 means no limit. The program keeps kRegexSearchStepBudget; the fuzz
// target sets a smaller limit to keep exponential expressions within its
// time per input.
extern uint32_t match_step_budget;

// Whether searches may use the memo (the program keeps it on). Tests switch
// it off to compare the memoised matcher with the plain one; it must not
// change between compiling a program and searching it.
extern bool match_memo;
// Whether a search switches the memo on at its first step rather than once
// it shows backtracking (for tests: the memo then decides every search).
extern bool match_memo_at_once;

// The most bits the memo of one search may take (4 MB); a search whose
// memo would be larger runs under the step budget.
constexpr uint64_t kMaxMemoBits = uint64_t{1} << 25;

// True when a search of a text of `size` characters can use the memo.
inline bool MemoFits(const PatternBuffer& buffer, int size) {
  return match_memo && buffer.memo_rows > 0 &&
         static_cast<uint64_t>(buffer.memo_rows) * static_cast<uint64_t>(size + 1) <= kMaxMemoBits;
}

// Walks every path from `start` with each code position visited once (the
// walk keeps its own bounded stack, so nesting depth costs no recursion).
void CollectFirstChars(const uint8_t* code, int used, int start, FirstChars& result);

}  // namespace regexpr_internal
