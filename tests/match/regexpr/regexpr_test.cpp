// Tests of the regular-expression engine: a table of expressions, subjects
// and expected registers run with and without the fast map, the dumped
// byte code of a few expressions, the loop specialisation, the compile
// errors, the syntax bits and the limits of the backtrack stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/regexpr/regexpr.h"

namespace {

// Offsets into the subject, end exclusive, so an empty match has both the same. {-1, -1} in a
// group means the path that matched never set it, and an end of -2 in MatchCase::whole asks for a
// search that gives up.
struct Span {
  int start;
  int end;
};

// Compiles with the program's syntax; fails the test on an error text.
bool Compile(const std::string& expression, PatternBuffer& buffer, bool with_fastmap) {
  // The syntax is set apart from any buffer and stays in force between compiles, and RegexSyntax
  // below changes it. Setting it before each compile keeps the cases independent of the order in
  // which the tests run.
  RegexSetSyntax(kRegexProgramSyntax);
  // One entry per byte value, allocated before the compile. Leaving the pointer null is what
  // selects the search without a fast map.
  if (with_fastmap) buffer.fastmap = std::make_unique<uint8_t[]>(256);
  const char* error = RegexCompile(expression, buffer);
  if (error != nullptr) {
    ADD_FAILURE() << "'" << expression << "' gave: " << error;
    return false;
  }
  RegexCompileFastmap(buffer);
  return true;
}

// Makes expressions and subjects readable in a failure trace. The loop variable is unsigned so
// that bytes from 0x80 up compare and shift as positive numbers: 0x99 gives the digits 9 and 9,
// hence \x99. A backslash is copied as it stands, so the result is for reading and cannot be
// turned back without doubt.
std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c >= 127) {
      // The first digit is wrapped in a std::string so that each + joins text; adding a char to a
      // bare literal would move the pointer instead.
      out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct MatchCase {
  std::string expression;
  std::string subject;
  Span whole;                // {-1, -1}: no match
  std::vector<Span> groups;  // registers 1.. that are checked
};

// Code page 437 bytes used below.
const std::string kOe = "\x99";  // Ö
// Kept as a separate constant because a hex escape in a literal takes in every hex digit that
// follows it: "\x81ber" would be read as the escape 81be and an r.
const std::string kUe = "\x81";  // ü

// The table that both RegexMatchTable tests run. Rows show which path wins, not just whether one
// exists: for (a|ab)(c|bcd) on "abcd" the first group takes a, c then fails at offset 1, and bcd
// matches there, so the groups are {0, 1} and {1, 4} although ab would have fitted too.
const std::vector<MatchCase>& MatchCases() {
  // Built at the first call from inside a test, when the constants kOe and kUe that it uses
  // already exist. In the row of the word "über" the first ü, at offset 3, follows the letter r
  // and so begins no word; the match is the second one, from 8 to 12.
  static const std::vector<MatchCase> cases = {
      // Alternation, leftmost alternative first (not the longest).
      {"a|b", "b", {0, 1}, {}},
      {"a|b", "xa", {1, 2}, {}},
      {"(a|ab)", "ab", {0, 1}, {{0, 1}}},
      {"(ab|a)", "ab", {0, 2}, {{0, 2}}},
      {"(a|ab)(c|bcd)", "abcd", {0, 4}, {{0, 1}, {1, 4}}},
      {"x(a|b|c)y", "xcy", {0, 3}, {{1, 2}}},
      {"a\\|b", "a|b", {0, 3}, {}},
      {"a\\|b", "b", {-1, -1}, {}},
      {"\\(a\\)", "(a)", {0, 3}, {{-1, -1}}},
      // Greedy loops, + and ?.
      {"a*", "aaa", {0, 3}, {}},
      {"a*", "baaa", {0, 0}, {}},
      {"a*a", "aaa", {0, 3}, {}},
      {"(a*)(a*)", "aa", {0, 2}, {{0, 2}, {2, 2}}},
      {"(ab)+", "ab", {0, 2}, {{0, 2}}},
      {"(ab)+", "abab", {0, 4}, {{2, 4}}},
      {"(ab)+", "a", {-1, -1}, {}},
      {"a+b", "aab", {0, 3}, {}},
      {"a+a", "aaa", {0, 3}, {}},
      {"ab?c", "ac", {0, 2}, {}},
      {"ab?c", "abc", {0, 3}, {}},
      {"ab?c", "abbc", {-1, -1}, {}},
      {"(a|b)*c", "abac", {0, 4}, {{2, 3}}},
      {".*x", "abxcx", {0, 5}, {}},
      {"a.c", "a\nc", {-1, -1}, {}},
      {"a**", "aa", {-1, -2}, {}},  // nested loop: the stack runs out (-2)
      // Registers follow the path that matched.
      {"(a)?ab", "ab", {0, 2}, {{-1, -1}}},
      {"(a|b)*b", "ab", {0, 2}, {{0, 1}}},
      {"(x(a)|xb)", "xb", {0, 2}, {{0, 2}, {-1, -1}}},
      {"((a)(b))", "ab", {0, 2}, {{0, 2}, {0, 1}, {1, 2}}},
      {"((a)|b)+", "ab", {0, 2}, {{1, 2}, {0, 1}}},
      // A loop with one backtrack point that gave back its repetitions
      // leaves no register of them behind.
      {".+(a)*[^a]", "babaa", {0, 3}, {{-1, -1}}},
      {"x*(a)*[^a]b", "aab", {-1, -1}, {}},
      {"(b(a)*)*c", "babac", {0, 5}, {{2, 4}, {3, 4}}},
      // Back-references.
      {"(a+)b\\1", "aabaa", {0, 5}, {{0, 2}}},
      {"(a+)b\\1", "aaba", {1, 4}, {{1, 2}}},
      {"(a)\\1\\1", "aaa", {0, 3}, {}},
      {"\\1a", "a", {-1, -1}, {}},
      {"(a)\\2", "aa", {-1, -1}, {}},
      {"(a)(b)(c)(d)(e)(f)(g)(h)", "abcdefgh", {0, 8},
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}},
      {"(a)(b)(c)(d)(e)(f)(g)(h)\\8", "abcdefghh", {-1, -1}, {}},
      {"(a)(b)(c)(d)(e)(f)(g)(h)\\7", "abcdefghg", {0, 9}, {}},
      // Sets.
      {"[]a]", "]", {0, 1}, {}},
      {"[]a]", "a", {0, 1}, {}},
      {"[^a]", "\n", {0, 1}, {}},
      {"[^a]", "a", {-1, -1}, {}},
      {"[a-]", "-", {0, 1}, {}},
      {"[a-]", "a", {0, 1}, {}},
      {"[z-a]", "z", {0, 1}, {}},
      {"[z-a]", "m", {-1, -1}, {}},
      {"[a-c]+", "xabcd", {1, 4}, {}},
      {"[\\]", "\\", {0, 1}, {}},
      {"[^]]", "]a", {1, 2}, {}},
      // Anchors at LF.
      {"^b", "a\nb", {2, 3}, {}},
      {"^b", "ab", {-1, -1}, {}},
      {"b$", "b\nc", {0, 1}, {}},
      {"b$", "bc", {-1, -1}, {}},
      {"^$", "a\n\nb", {2, 2}, {}},
      {"(^a)", "ba\na", {3, 4}, {{3, 4}}},
      {"a$|b", "ab", {1, 2}, {}},
      {"x|^a", "ba\na", {3, 4}, {}},
      // Word anchors, with the German letters of code page 437.
      {"\\<" + kOe + "l", "x " + kOe + "l", {2, 4}, {}},
      {"\\<l", kOe + "l", {-1, -1}, {}},
      {kOe + "\\>", kOe + "l " + kOe, {3, 4}, {}},
      {"\\<" + kUe + "ber\\>", "dar" + kUe + "ber " + kUe + "ber", {8, 12}, {}},
      {"\\<a", "ba a", {3, 4}, {}},
      {"a\\>", "ab a", {3, 4}, {}},
      // Loops followed by zero-width tests keep all their exits.
      {"[a-z ]*\\>", "ab cd ", {0, 5}, {}},
      {"[ab ]*\\<b", "aa b", {0, 4}, {}},
      {"[ab]*\\<b", "aa b", {3, 4}, {}},
      {"[a\n]*$", "aa\na", {0, 4}, {}},
      {"(a[\n]|b)*(^b)", "a\nb", {0, 3}, {{0, 2}, {2, 3}}},
      {"a\nb", "b", {0, 1}, {}},  // a LF in the expression alternates
      {"[x ]*\\>", "xx x ", {0, 4}, {}},
      // The empty expression.
      {"", "abc", {0, 0}, {}},
      {"", "", {0, 0}, {}},
  };
  return cases;
}

// Runs one row and then repeats the search on the same buffer. The two table tests call it with
// the same rows, so a fast map that skips a possible start, or changes a register, shows up as a
// difference from the expected spans.
void CheckCase(const MatchCase& c, bool with_fastmap) {
  SCOPED_TRACE("'" + Escaped(c.expression) + "' on '" + Escaped(c.subject) + "'" +
               (with_fastmap ? " with fast map" : " without fast map"));
  PatternBuffer buffer;
  if (!Compile(c.expression, buffer, with_fastmap)) return;
  MatchRegisters registers{};
  const int size = static_cast<int>(c.subject.size());
  const int found = RegexSearch(buffer, c.subject, 0, size, &registers);
  // -2 means the engine gave up and left the question open, so there are no registers to compare.
  // It has to stay distinct from -1, which claims that no match exists.
  if (c.whole.end == -2) {
    EXPECT_EQ(found, -2);
    return;
  }
  EXPECT_EQ(found, c.whole.start);
  // Registers are compared just when a match was both expected and found; a wrong answer has
  // already been reported by the line above.
  if (found < 0 || c.whole.start < 0) return;
  EXPECT_EQ(registers.start[0], c.whole.start);
  EXPECT_EQ(registers.end[0], c.whole.end);
  // Register 0 is the whole match, so groups[g] belongs to register g + 1. Groups that a row does
  // not list go unchecked.
  for (size_t g = 0; g < c.groups.size(); ++g) {
    EXPECT_EQ(registers.start[g + 1], c.groups[g].start) << "group " << g + 1;
    EXPECT_EQ(registers.end[g + 1], c.groups[g].end) << "group " << g + 1;
  }
  // Searching leaves the program as it was: the same search again gives the
  // same answer.
  MatchRegisters again{};
  EXPECT_EQ(RegexSearch(buffer, c.subject, 0, size, &again), found);
  EXPECT_EQ(again.end[0], registers.end[0]);
}

TEST(RegexMatchTable, WithoutFastmap) {
  for (const MatchCase& c : MatchCases()) CheckCase(c, false);
}

TEST(RegexMatchTable, WithFastmap) {
  for (const MatchCase& c : MatchCases()) CheckCase(c, true);
}

struct ErrorCase {
  std::string expression;
  const char* error;  // null: compiles
};

// Pins the texts and also the place of the limits: 500 nested groups are refused while 499
// compile. Operators with nothing to repeat are refused at the start, after | and after an opening
// parenthesis, but empty alternatives such as a||b are accepted.
TEST(RegexCompile, ErrorTexts) {
  const std::vector<ErrorCase> cases = {
      {"*a", "Schlecht plaziertes Steuerzeichen"},
      {"a|*b", "Schlecht plaziertes Steuerzeichen"},
      {"(+a)", "Schlecht plaziertes Steuerzeichen"},
      {"?", "Schlecht plaziertes Steuerzeichen"},
      {"a^b", "Schlecht plaziertes Steuerzeichen"},
      {"a$b", "Schlecht plaziertes Steuerzeichen"},
      {"a$*", "Schlecht plaziertes Steuerzeichen"},
      {"(a", "Schlecht plazierte Klammer"},
      {"a)", "Schlecht plazierte Klammer"},
      {"(a))(", "Schlecht plazierte Klammer"},
      {"[ab", "Ausdruck endet vorzeitig"},
      {"[]", "Ausdruck endet vorzeitig"},
      {"a\\", "Ausdruck endet vorzeitig"},
      {"\\0", "Bad match register number"},
      {std::string(500, '(') + std::string(500, ')'), "Ausdruck ist zu komplex..."},
      {std::string(499, '(') + "a" + std::string(499, ')'), nullptr},
      {std::string(20000, 'a'), "Ausdruck ist zu komplex..."},
      {"^a", nullptr},
      {"a$", nullptr},
      {"(^a)", nullptr},
      {"a$|b", nullptr},
      {"(a$)", nullptr},
      {"|x", nullptr},
      {"a||b", nullptr},
      {"(|x)", nullptr},
      {"\\8\\9", nullptr},
      {"^*", nullptr},
  };
  // Each | leaves a jump to the end of the whole expression, a target unknown until the end is
  // reached. The loop makes 501 of them, one more than the compiler accepts.
  std::string alternatives = "a";
  for (int i = 0; i < 501; ++i) alternatives += "|a";
  RegexSetSyntax(kRegexProgramSyntax);
  for (const ErrorCase& c : cases) {
    PatternBuffer buffer;
    const char* error = RegexCompile(c.expression, buffer);
    // Cut to 40 characters because some expressions run to thousands.
    SCOPED_TRACE(c.expression.substr(0, 40));
    if (c.error == nullptr) {
      EXPECT_EQ(error, nullptr) << error;
    } else {
      ASSERT_NE(error, nullptr);
      EXPECT_STREQ(error, c.error);
    }
  }
  PatternBuffer buffer;
  const char* error = RegexCompile(alternatives, buffer);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "Ausdruck ist zu komplex...");
  // Drops the last "|a". The compile after it uses the buffer of the refused one, so it also
  // checks that an error leaves the buffer usable.
  alternatives.resize(alternatives.size() - 2);  // 500 pending jumps
  EXPECT_EQ(RegexCompile(alternatives, buffer), nullptr);
}

// A compile error is returned as text, so that in a comparison it appears beside the expected
// dump.
std::string DumpOf(const std::string& expression) {
  RegexSetSyntax(kRegexProgramSyntax);
  PatternBuffer buffer;
  const char* error = RegexCompile(expression, buffer);
  if (error != nullptr) return std::string("error: ") + error;
  return RegexDump(buffer);
}

// The numbers are byte offsets: a char takes 2 bytes, a push_alt or jump 3, a set 33, which is the
// opcode and 256 bits. In a* the update_alt at 5 returns to 3, past the push_alt at 0, so no
// second point is pushed. In a+ the push_dummy enters the body at 6, past the push_alt at 3, which
// makes the first repetition compulsory.
TEST(RegexCompile, ByteCode) {
  struct CodeCase {
    std::string expression;
    std::string dump;
  };
  const std::vector<CodeCase> cases = {
      {"a", "0 char a\n2 end\n"},
      // A loop whose body cannot begin what follows keeps one point.
      {"a*", "0 push_alt 8\n3 char a\n5 update_alt 3\n8 end\n"},
      {"a+", "0 push_dummy 6\n3 push_alt 11\n6 char a\n8 jump 3\n11 end\n"},
      {"ab?", "0 char a\n2 push_alt 7\n5 char b\n7 end\n"},
      {"a|b", "0 push_alt 8\n3 char a\n5 jump 10\n8 char b\n10 end\n"},
      {"(a)", "0 group_start 1\n2 char a\n4 group_end 1\n6 end\n"},
      {"^a$", "0 line_start\n1 char a\n3 line_end\n4 end\n"},
      {"\\<.\\>\\3", "0 word_start\n1 any\n2 word_end\n3 group_ref 3\n5 end\n"},
      {"", "0 end\n"},
      {"[^a-c]", "0 set [\\x00-`d-\\xff]\n33 end\n"},
      {"[]a-]x", "0 set [\\-\\]a]\n33 char x\n35 end\n"},
      {"x(a|b)*c",
       "0 char x\n2 push_alt 22\n5 group_start 1\n7 push_alt 15\n10 char a\n12 jump 17\n"
       "15 char b\n17 group_end 1\n19 jump 2\n22 char c\n24 end\n"},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(DumpOf(c.expression), c.dump) << c.expression;
}

TEST(RegexCompile, ReusesAndGrowsItsCodeBlock) {
  RegexSetSyntax(kRegexProgramSyntax);
  PatternBuffer buffer;
  ASSERT_EQ(RegexCompile("a", buffer), nullptr);
  EXPECT_EQ(buffer.code.size(), 256u);
  ASSERT_EQ(RegexCompile(std::string(300, 'b'), buffer), nullptr);
  // 300 characters of 2 bytes each and the closing end: 601 bytes, more than the 256 allocated for
  // the first expression.
  EXPECT_EQ(buffer.used, 601);
  EXPECT_GE(buffer.code.size(), 601u);
  EXPECT_EQ(RegexSearch(buffer, std::string(300, 'b'), 0, 300, nullptr), 0);
}

// The instruction that closes the loop of a compiled expression: the
// compiler specialises every star_jump into a jump or an update_alt.
std::string LoopCloser(const std::string& expression) {
  const std::string dump = DumpOf(expression);
  // The longer names are looked for first, since star_jump contains "jump". A star_jump left
  // unspecialised is returned under its own name and so fails the expectations below.
  for (const char* closer : {"update_alt", "star_jump"}) {
    if (dump.find(closer) != std::string::npos) return closer;
  }
  // An alternation emits a jump as well, so for (ab|c)*d this answer shows just that update_alt
  // was not chosen. With no jump at all the whole dump is returned, to be seen in the failure.
  return dump.find("jump") != std::string::npos ? "jump" : dump;
}

// With update_alt the loop can no longer give back single repetitions. That loses nothing in a*b,
// where a given-back a can never be the b, but a*a needs its last a back. Zero-width tests such as
// \> and $ consume nothing, so they may hold at an earlier exit and the loop must keep them all.
TEST(RegexLoops, KeepOnePointOnlyWhenTheBodyCannotStartWhatFollows) {
  EXPECT_EQ(LoopCloser("a*b"), "update_alt");
  EXPECT_EQ(LoopCloser(".*"), "update_alt");
  EXPECT_EQ(LoopCloser("(a)*b"), "update_alt");
  EXPECT_EQ(LoopCloser("a*a"), "jump");
  EXPECT_EQ(LoopCloser(".*b"), "jump");
  EXPECT_EQ(LoopCloser("[ab]*b"), "jump");
  EXPECT_EQ(LoopCloser("a+b"), "jump");  // the marker of "+"
  EXPECT_EQ(LoopCloser("a*\\>"), "jump");
  EXPECT_EQ(LoopCloser("a*$"), "jump");
  EXPECT_EQ(LoopCloser("(ab|c)*d"), "jump");  // the body branches
}

TEST(RegexLoops, LongRunsInASpecialisedLoopNeedNoBacktrackSpace) {
  PatternBuffer buffer;
  ASSERT_TRUE(Compile("x*y", buffer, true));
  // With one point per repetition this would need 30,000 points, far beyond the 6,000 that exhaust
  // the space in the next test.
  const std::string text = std::string(30000, 'x') + "y";
  MatchRegisters registers{};
  EXPECT_EQ(RegexSearch(buffer, text, 0, static_cast<int>(text.size()), &registers), 0);
  EXPECT_EQ(registers.end[0], 30001);
}

// The two points of a repetition come from the push_alt of the loop and that of the alternation,
// as in the dump of x(a|b)*c above. RegexMatch returns the length of the match, here 1,000 letters
// and the c.
TEST(RegexLoops, BacktrackSpaceMovesToTheHeapAndRunsOut) {
  PatternBuffer buffer;
  ASSERT_TRUE(Compile("(a|b)*c", buffer, true));
  // Two points per repetition: 2000 need the heap block, 6000 exceed it.
  const std::string fits = std::string(1000, 'a') + "c";
  EXPECT_EQ(RegexMatch(buffer, fits, 0, nullptr), 1001);
  const std::string too_deep = std::string(3000, 'a') + "c";
  // The text does hold a match, so -1 would be a false answer; -2 must also come through
  // RegexSearch unchanged.
  EXPECT_EQ(RegexMatch(buffer, too_deep, 0, nullptr), -2);
  EXPECT_EQ(RegexSearch(buffer, too_deep, 0, 3001, nullptr), -2);
}

// The range counts the steps after the first start position, so start 2 and range 2 try 2, 3 and
// 4, and range 0 tries one position. Results are offsets in the text, not from the start. A start
// beyond the text finds nothing, and a range beyond it ends with the text.
TEST(RegexSearch, StartAndRange) {
  PatternBuffer buffer;
  ASSERT_TRUE(Compile("b", buffer, true));
  const std::string text = "abab";
  EXPECT_EQ(RegexSearch(buffer, text, 2, 2, nullptr), 3);
  EXPECT_EQ(RegexSearch(buffer, text, 0, 0, nullptr), -1);
  EXPECT_EQ(RegexSearch(buffer, text, 0, 1, nullptr), 1);
  EXPECT_EQ(RegexSearch(buffer, text, 5, 0, nullptr), -1);
  EXPECT_EQ(RegexSearch(buffer, text, 0, 100, nullptr), 1);
  PatternBuffer at_end;
  ASSERT_TRUE(Compile("$", at_end, true));
  EXPECT_EQ(at_end.can_be_empty, 2);
  // The end of the text is itself a start position: range 2 reaches offset 2, where $ holds, while
  // range 1 stops at offset 1 and finds nothing.
  EXPECT_EQ(RegexSearch(at_end, "ab", 0, 2, nullptr), 2);
  EXPECT_EQ(RegexSearch(at_end, "ab", 0, 1, nullptr), -1);
  EXPECT_EQ(RegexSearch(at_end, "a\nb", 0, 3, nullptr), 1);
}

TEST(RegexFastmap, CharactersEmptinessAndAnchor) {
  PatternBuffer buffer;
  ASSERT_TRUE(Compile("^(ab|[cd])", buffer, true));
  EXPECT_EQ(buffer.anchor, 1);
  EXPECT_EQ(buffer.can_be_empty, 0);
  // Collected in ascending byte order. The anchor consumes nothing, so the map holds what can
  // follow it: a from ab, and c and d from the set. The b is missing because it can only come
  // second.
  std::string members;
  for (int c = 0; c < 256; ++c) {
    if (buffer.fastmap[c]) members += static_cast<char>(c);
  }
  EXPECT_EQ(members, "acd");
  PatternBuffer empty;
  ASSERT_TRUE(Compile("a*", empty, true));
  EXPECT_EQ(empty.can_be_empty, 1);
  EXPECT_EQ(empty.anchor, 0);
  PatternBuffer backref;
  ASSERT_TRUE(Compile("(a)?\\1", backref, true));
  EXPECT_EQ(backref.can_be_empty, 1);
}

// The values combine single bits: 0x33 is 0x01, 0x02, 0x10 and 0x20, and 0x73 adds 0x40 to them.
// Paired rows differ in the bit they examine, as 0x33 and 0x23 do in 0x10, which makes LF
// alternate.
TEST(RegexSyntax, BitsChangeTheOperators) {
  struct SyntaxCase {
    uint16_t syntax;
    std::string expression;
    std::string subject;
    int expected;  // start of the match, -1 none, -3 compile error
  };
  const std::vector<SyntaxCase> cases = {
      {0x33, "a\nb", "b", 0},         // LF alternates
      {0x23, "a\nb", "b", -1},        // LF is a character
      {0x32, "\\(a\\)", "a", 0},      // \( \) group without 0x01
      {0x32, "(a)", "(a)", 0},
      {0x31, "a\\|b", "b", 0},        // \| alternates without 0x02
      {0x31, "a|b", "a|b", 0},
      {0x37, "a\\+", "aa", 0},        // \+ with 0x04
      {0x37, "a+", "a+", 0},
      {0x13, "*a", "*a", 0},          // misplaced operators are characters without 0x20
      {0x13, "a^b", "a^b", 0},
      {0x13, "a$b", "a$b", 0},
      {0xb3, "\\<a", "<a", 0},        // 0x80: \< is a character
      {0x73, "\\t\\N", "\t\n", 0},    // escapes with 0x40
      {0x73, "\\x41\\x7a", "Az", 0},
      {0x73, "\\xg1", "", -3},
      {0x73, "\\x4", "", -3},
      {0x73, "(a)\\v01", "aa", 0},
      {0x73, "(a)\\v08", "", -3},
      {0x73, "[\\t]", "\t", 0},
      {0x73, "[\\v]", "\v", 0},
      {0x73, "[\\t-\\v]", "\n", 0},  // escapes at both ends of a range
      {0x73, "[\\t-\\v]", "\r", -1},
      {0x73, "[a-\\", "", -3},      // the text ends inside the escape
      {0x33, "\\t", "t", 0},          // without 0x40 a plain letter
  };
  for (const SyntaxCase& c : cases) {
    // The trace prints the syntax in decimal, so 0x33 appears as 51.
    SCOPED_TRACE(Escaped(c.expression) + " with syntax " + std::to_string(c.syntax));
    RegexSetSyntax(c.syntax);
    PatternBuffer buffer;
    const char* error = RegexCompile(c.expression, buffer);
    // -3 is this table's own mark for an expression that must be refused. No search follows, which
    // is why those rows have an empty subject.
    if (c.expected == -3) {
      EXPECT_NE(error, nullptr);
      continue;
    }
    ASSERT_EQ(error, nullptr) << error;
    EXPECT_EQ(RegexSearch(buffer, c.subject, 0, static_cast<int>(c.subject.size()), nullptr),
              c.expected);
  }
  // RegexSetSyntax returns the value that was in force before. The 0x33 expected here is the
  // syntax of the table's last row, so a row with another syntax added at the end would break this
  // line.
  EXPECT_EQ(RegexSetSyntax(kRegexProgramSyntax), 0x33);
  PatternBuffer buffer;
  const char* error = RegexCompile("\\xg1", buffer);
  EXPECT_EQ(error, nullptr);
  RegexSetSyntax(0x73);
  EXPECT_STREQ(RegexCompile("\\xg1", buffer), "Ungueltige Hex-Zahl");
  EXPECT_STREQ(RegexCompile("\\v0", buffer), "Ausdruck endet vorzeitig");
  EXPECT_STREQ(RegexCompile("\\v99", buffer), "Bad match register number");
  // The setting outlasts the test, so the usual syntax is put back for any code that compiles
  // without setting it.
  RegexSetSyntax(kRegexProgramSyntax);
}

TEST(RegexSearch, TheReplyPrefixExpression) {
  PatternBuffer buffer;
  ASSERT_TRUE(Compile("^([ \t]*([Rr][Ee](\\^[0-9]+)*: *)+)", buffer, true));
  MatchRegisters registers{};
  // The outer loop takes three prefixes, ending at 6, 12 and 21; the " *" after each colon takes
  // the blanks, so the rest begins directly with Hallo. "Hallo:" stops the loop because a prefix
  // needs r and e before its colon.
  const std::string subject = "\t Re: RE^2: re^3^4:  Hallo: Welt";
  ASSERT_EQ(RegexSearch(buffer, subject, 0, static_cast<int>(subject.size()), &registers), 0);
  EXPECT_EQ(subject.substr(registers.end[0]), "Hallo: Welt");
  EXPECT_EQ(RegexSearch(buffer, "Hallo", 0, 5, nullptr), -1);
}

}  // namespace
