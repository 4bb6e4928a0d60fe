// The regular-expression engine: compiles an expression of the program's
// dialect into a compact byte code and searches 8-bit texts for it with a
// backtracking matcher.
//
// The engine knows nothing of patterns, messages or files and has no notion
// of letter case. Compilation errors come back as German texts that the
// caller shows to the user; running out of backtrack space during a match is
// the result -2. The syntax word is global to the module. A compiled
// program is not changed by searching it (loops are specialised when it is
// compiled); the matcher's scratch memory is per thread, so one thread
// searches one program at a time.
//
// The matcher remembers which (instruction, text position) states a search
// has already tried and never tries one twice, so that its work is bounded
// by the program's length times the text's; programs for which that memo
// would not be exact (back references, loops that can repeat without
// consuming anything) keep a step budget per search instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Bits of the syntax word.
constexpr uint16_t kRegexNoBackslashParens = 0x01;  // "(" ")" group; else \( \)
constexpr uint16_t kRegexNoBackslashBar = 0x02;     // "|" alternates; else \|
constexpr uint16_t kRegexBackslashPlusQuery = 0x04;  // \+ \? are operators; else + ?
constexpr uint16_t kRegexTightBar = 0x08;           // "|" binds tighter than ^ $
constexpr uint16_t kRegexNewlineOr = 0x10;          // a line feed alternates
constexpr uint16_t kRegexContextIndependentOps = 0x20;  // misplaced operator is an error
constexpr uint16_t kRegexAnsiSequences = 0x40;      // \n, \t, \xHH, \vNN ...
constexpr uint16_t kRegexNoWordAnchors = 0x80;      // \< \> are ordinary characters

// The syntax word the program uses for every compilation.
constexpr uint16_t kRegexProgramSyntax = 0x33;

// Opcodes of the byte code. Jump displacements are 16-bit signed, least
// significant byte first, counted from the end of the 3-byte instruction.
enum RegexOpcode : uint8_t {
  kOpEnd = 0,          // success
  kOpLineStart = 1,    // at the start of the text or after a LF
  kOpLineEnd = 2,      // at the end of the text or before a LF
  kOpSet = 3,          // 32 bytes of bits; the next character must be a member
  kOpChar = 4,         // 1 byte; the next character must equal it
  kOpAny = 5,          // any character except LF
  kOpGroupStart = 6,   // group number; records the start of the group
  kOpGroupEnd = 7,     // group number; records the end of the group
  kOpGroupRef = 8,     // group number; the group's text must follow
  kOpJump = 9,         // displacement
  kOpStarJump = 10,    // displacement; loop back (the compiler specialises it)
  kOpPushAlt = 11,     // displacement; push a backtrack point to the target
  kOpUpdateAlt = 12,   // displacement; move the topmost point here, then jump
  kOpPushDummy = 13,   // displacement; push a point skipped on failure, jump
  kOpTextStart = 14,   // reserved, never compiled
  kOpTextEnd = 15,     // reserved, never compiled
  kOpWordStart = 16,   // a word begins here
  kOpWordEnd = 17,     // a word ends here
  kOpWordBoundary = 18,     // reserved, never compiled
  kOpNotWordBoundary = 19,  // reserved, never compiled
  kOpSyntaxSpec = 20,       // reserved, never compiled
  kOpNotSyntaxSpec = 21,    // reserved, never compiled
};
static_assert(kOpEnd == 0 && kOpPushDummy == 13 && kOpWordStart == 16 && kOpNotSyntaxSpec == 21,
              "opcode numbers are part of the byte code format");

// Register 0 is the whole match, 1 to 7 the groups in the order of their
// opening parentheses; -1 marks a group that took no part in the match.
constexpr int kRegexRegisterCount = 8;
struct MatchRegisters {
  int16_t start[kRegexRegisterCount];
  int16_t end[kRegexRegisterCount];
};

// Texts are searched with 16-bit offsets: longer texts are not searched
// (the search reports -2).
constexpr int kRegexMaxTextSize = 32767;

// A compiled expression.
struct PatternBuffer {
  std::vector<uint8_t> code;  // the code block; its size is the allocated size
  uint16_t used = 0;          // bytes of code in use
  // Supplied by the caller (256 entries) when a fast map is wanted: after
  // RegexCompileFastmap, nonzero for every character a match can begin with.
  std::unique_ptr<uint8_t[]> fastmap;
  bool fastmap_valid = false;
  // 0: every match consumes a character; 1: a match may be empty anywhere;
  // 2: a match may be empty only at the end of the text.
  uint8_t can_be_empty = 0;
  bool uses_groups = false;
  // 1 when the code begins with kOpLineStart (only line starts are tried).
  uint8_t anchor = 0;
  // Set with the fast map: the characters every match begins with (the
  // code's leading run of kOpChar), when there are at least two. The search
  // then looks for them as a whole instead of stopping at every character
  // the fast map admits.
  std::string literal_prefix;
  // Set with the fast map when it admits at most three characters: those
  // characters, which the search finds with memchr.
  std::string first_chars;
  // Set with the fast map: literals of which every match contains at least
  // one (none known: empty), each with the index of its least common
  // character, which the search looks for first. A text without any of
  // them is passed over without running the matcher, when the bounds below
  // show that the matcher could not have run out of space or steps on it.
  struct RequiredLiteral {
    std::string text;
    uint8_t rare = 0;
  };
  std::vector<RequiredLiteral> required_literals;
  uint8_t required_choices = 0;  // alternatives outside the one loop
  uint8_t required_pushes = 0;   // backtrack points outside the loop
  bool required_loop = false;    // a loop of single characters
  // The longest text the skip is safe for under the program's step budget.
  uint16_t required_max_size = 0;
  // Two characters of each required literal, in their order: its least
  // common one and its least common other one (the first again when the
  // literal has no other). A text without either cannot hold the literal.
  std::string required_keys;
  uint8_t literal_prefix_rare = 0;  // least common character of literal_prefix
  // Set by the compiler: per code byte, 0 or the row + 1 of the matcher's
  // memo for the state that begins there (kRegexMemoLoopBody marks the
  // start of a loop body with one backtrack point). Empty when the memo
  // cannot be used for this program.
  std::vector<uint16_t> memo_row;
  uint16_t memo_rows = 0;
};
constexpr uint16_t kRegexMemoLoopBody = 0x8000;

// Stores the syntax word and rebuilds the operator tables. Returns the
// previous word.
uint16_t RegexSetSyntax(uint16_t syntax);

// Compiles `expression` into `buffer` (reusing its code block). Returns null
// on success, else one of the engine's error texts (static storage). On
// error the buffer keeps its partly filled block and must not be searched.
const char* RegexCompile(std::string_view expression, PatternBuffer& buffer);

// Computes the fast map, can_be_empty and anchor if the buffer has a fast
// map that is not yet valid.
void RegexCompileFastmap(PatternBuffer& buffer);

// The work of a search, counted in steps: one step is one jump or one
// return to a backtrack point (between two steps the matcher runs straight
// through the code, so a step is at most one pass over the program). With
// the memo a search takes at most (program length in code bytes) x (text
// length + 1) steps once the memo is on, and it is switched on after
// 8 x (text length + 1) + program length steps. A program without the memo
// (back references, a loop that can repeat without consuming anything, a
// memo too large for the text) has a budget per search instead, shared by
// its start positions, after which the search ends with -2: a backtracking
// matcher takes exponential time on expressions such as (a|aa)*\1c over a
// run of a's. Measured at 9 to 13 ns a step in an optimised build (on a
// loaded machine), the budget is 45 to 65 ms; ordinary searches with back
// references take far less: "\<([a-z]+) \1\>" some 2,000 steps over a
// 1,024-character line of prose, even "(.*)\1x" about a million.
constexpr uint32_t kRegexSearchStepBudget = 5'000'000;

// What one search did, for the caller's accounting and for tests.
struct RegexWork {
  uint64_t steps = 0;     // instructions carried out
  bool budgeted = false;  // the search ran under the step budget (no memo)
  bool memo = false;      // the memo was switched on (after the first steps)
};

// Tries the start positions start, start + 1, ..., start + range (within
// the text) and returns the first at which a match begins, -1 if there is
// none, -2 if the matcher ran out of backtrack space or of its step budget
// (the search ends there). `registers` and `work` may be null. REQUIRES:
// `buffer` holds successfully compiled code.
int RegexSearch(const PatternBuffer& buffer, std::string_view text, int start, int range,
                MatchRegisters* registers, RegexWork* work = nullptr);

// The length of the match that begins exactly at `position`, -1 if there is
// none, -2 if the matcher ran out of backtrack space or of its step budget.
int RegexMatch(const PatternBuffer& buffer, std::string_view text, int position,
               MatchRegisters* registers, RegexWork* work = nullptr);

// The compiled program as text, one instruction a line: its offset, its
// name and its operands, jump targets as offsets ("12 push_alt 20").
std::string RegexDump(const PatternBuffer& buffer);
