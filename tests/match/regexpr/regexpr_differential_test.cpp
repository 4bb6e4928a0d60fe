// Randomized comparison of the engine with the C library's POSIX matcher
// (REG_EXTENDED | REG_NEWLINE) on the constructs where both dialects agree:
// literals, ".", sets, "*", "+", "?", "|", groups, "^" and "$" at the edges
// of alternatives, and the word anchors (a library extension with the same
// word characters for the alphabet used here). Both must agree on whether a
// match exists and where the leftmost one begins; the lengths differ by
// design (first alternative versus longest match).
//
// The library itself misjudges a few nested loops around anchors, so every
// expression is also run through a tiny reference matcher below (sets of end
// positions, no backtracking), which decides when the two disagree.
//
// The memoised matcher is compared with the plain one (memo switched off)
// on the same expressions: the same results and the same registers.
#include <gtest/gtest.h>
#include <regex.h>

#include <bitset>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "match/regexpr/regexpr.h"
#include "match/regexpr/regexpr_internal.h"

namespace {

constexpr int kMaxSubject = 9;
using Ends = std::bitset<kMaxSubject + 1>;

struct Node {
  enum Kind { kAlt, kConcat, kStar, kPlus, kOptional, kChar, kAny, kSet, kGroup, kLineStart,
              kLineEnd, kWordStart, kWordEnd } kind;
  char c = 0;
  std::string set;  // members
  std::vector<std::unique_ptr<Node>> children;
};

bool IsWord(char c) { return c == 'a' || c == 'b' || c == 'c'; }

// All positions j such that node matches subject[i, j).
Ends Reference(const Node& node, const std::string& s, int i) {
  const int n = static_cast<int>(s.size());
  Ends out;
  switch (node.kind) {
    case Node::kAlt:
      for (const auto& child : node.children) out |= Reference(*child, s, i);
      return out;
    case Node::kConcat: {
      Ends current;
      current.set(i);
      for (const auto& child : node.children) {
        Ends next;
        for (int j = 0; j <= n; ++j) {
          if (current.test(j)) next |= Reference(*child, s, j);
        }
        current = next;
      }
      return current;
    }
    case Node::kStar:
    case Node::kPlus:
    case Node::kOptional: {
      Ends reached;
      if (node.kind != Node::kPlus) reached.set(i);
      Ends frontier;
      frontier.set(i);
      for (int round = 0; round <= n + 1 && frontier.any(); ++round) {
        Ends next;
        for (int j = 0; j <= n; ++j) {
          if (frontier.test(j)) next |= Reference(*node.children[0], s, j);
        }
        if (node.kind == Node::kOptional) return reached | next;
        frontier = next & ~reached;
        reached |= next;
      }
      return reached;
    }
    case Node::kChar:
      if (i < n && s[i] == node.c) out.set(i + 1);
      return out;
    case Node::kAny:
      if (i < n && s[i] != '\n') out.set(i + 1);
      return out;
    case Node::kSet:
      if (i < n && node.set.find(s[i]) != std::string::npos) out.set(i + 1);
      return out;
    case Node::kGroup:
      return Reference(*node.children[0], s, i);
    case Node::kLineStart:
      if (i == 0 || s[i - 1] == '\n') out.set(i);
      return out;
    case Node::kLineEnd:
      if (i == n || s[i] == '\n') out.set(i);
      return out;
    case Node::kWordStart:
      if (i < n && IsWord(s[i]) && (i == 0 || !IsWord(s[i - 1]))) out.set(i);
      return out;
    case Node::kWordEnd:
      if (i > 0 && IsWord(s[i - 1]) && (i == n || !IsWord(s[i]))) out.set(i);
      return out;
  }
  return out;
}

int ReferenceSearch(const Node& root, const std::string& s) {
  for (int i = 0; i <= static_cast<int>(s.size()); ++i) {
    if (Reference(root, s, i).any()) return i;
  }
  return -1;
}

std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// Builds random expressions as text and as a tree at once.
class ExpressionGenerator {
 public:
  explicit ExpressionGenerator(uint32_t seed) : random_(seed) {}

  std::unique_ptr<Node> Expression(std::string& text) { return Alternation(3, text); }
  bool used_negated_set = false;

  std::string Subject() {
    static const char kAlphabet[] = {'a', 'b', 'c', ' ', '\n'};
    const int length = Below(kMaxSubject);
    std::string subject;
    const int letters = used_negated_set ? 4 : 5;  // the dialects differ on [^a] and LF
    for (int i = 0; i < length; ++i) subject += kAlphabet[Below(letters)];
    return subject;
  }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  static std::unique_ptr<Node> Make(Node::Kind kind) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    return node;
  }

  std::unique_ptr<Node> Alternation(int depth, std::string& text) {
    auto alt = Make(Node::kAlt);
    alt->children.push_back(Branch(depth, text));
    while (Below(4) == 0) {
      text += "|";
      alt->children.push_back(Branch(depth, text));
    }
    return alt;
  }

  std::unique_ptr<Node> Branch(int depth, std::string& text) {
    auto concat = Make(Node::kConcat);
    if (Below(6) == 0) {
      text += "^";
      concat->children.push_back(Make(Node::kLineStart));
    }
    const int pieces = 1 + Below(3);
    for (int i = 0; i < pieces; ++i) concat->children.push_back(Piece(depth, text));
    if (Below(6) == 0) {
      text += "$";
      concat->children.push_back(Make(Node::kLineEnd));
    }
    return concat;
  }

  std::unique_ptr<Node> Piece(int depth, std::string& text) {
    if (Below(10) == 0) {
      const bool start = Below(2) == 0;
      text += start ? "\\<" : "\\>";
      return Make(start ? Node::kWordStart : Node::kWordEnd);
    }
    auto atom = Atom(depth, text);
    Node::Kind kind;
    switch (Below(7)) {
      case 0: kind = Node::kStar; text += "*"; break;
      case 1: kind = Node::kPlus; text += "+"; break;
      case 2: kind = Node::kOptional; text += "?"; break;
      default: return atom;
    }
    auto loop = Make(kind);
    loop->children.push_back(std::move(atom));
    return loop;
  }

  std::unique_ptr<Node> Atom(int depth, std::string& text) {
    static const char kChars[] = {'a', 'b', 'c', ' ', 'a', 'b'};
    const int which = Below(depth > 0 ? 9 : 7);
    if (which < 6 && which != 3) {
      auto node = Make(Node::kChar);
      node->c = kChars[which];
      text += node->c;
      return node;
    }
    if (which == 3) {
      text += ".";
      return Make(Node::kAny);
    }
    if (which == 6) {
      struct SetText {
        const char* text;
        const char* members;
      };
      static const SetText kSets[] = {{"[ab]", "ab"}, {"[a-c]", "abc"}, {"[]a]", "]a"},
                                      {"[b ]", "b "}, {"[^a]", "bc "},   {"[ac]", "ac"}};
      const int set = Below(6);
      if (set == 4) used_negated_set = true;
      auto node = Make(Node::kSet);
      node->set = kSets[set].members;
      text += kSets[set].text;
      return node;
    }
    auto group = Make(Node::kGroup);
    text += "(";
    group->children.push_back(Alternation(depth - 1, text));
    text += ")";
    return group;
  }

  std::mt19937 random_;
};

TEST(RegexDifferential, AgreesWithPosixOnExistenceAndStart) {
  ExpressionGenerator generator(20261220);
  int compared = 0;
  int refused = 0;
  int matched = 0;
  int library_wrong = 0;
  for (int round = 0; round < 12000; ++round) {
    generator.used_negated_set = false;
    std::string expression;
    const std::unique_ptr<Node> tree = generator.Expression(expression);
    RegexSetSyntax(kRegexProgramSyntax);
    PatternBuffer plain;
    PatternBuffer mapped;
    mapped.fastmap = std::make_unique<uint8_t[]>(256);
    ASSERT_EQ(RegexCompile(expression, plain), nullptr) << expression;
    ASSERT_EQ(RegexCompile(expression, mapped), nullptr) << expression;
    RegexCompileFastmap(mapped);
    regex_t posix;
    ASSERT_EQ(regcomp(&posix, expression.c_str(), REG_EXTENDED | REG_NEWLINE), 0) << expression;
    for (int s = 0; s < 6; ++s) {
      const std::string subject = generator.Subject();
      const int size = static_cast<int>(subject.size());
      const int ours = RegexSearch(plain, subject, 0, size, nullptr);
      const int with_map = RegexSearch(mapped, subject, 0, size, nullptr);
      if (ours == -2 || with_map == -2) {  // a loop that can repeat empty: refused by design
        ++refused;
        continue;
      }
      // With sub-matches asked for, the library checks its answer by
      // backtracking; its quick path alone misjudges more word anchors.
      regmatch_t match[10];
      const int theirs = regexec(&posix, subject.c_str(), 10, match, 0) == 0
                             ? static_cast<int>(match[0].rm_so)
                             : -1;
      const std::string where = "'" + Shown(expression) + "' on '" + Shown(subject) + "'";
      if (ours != theirs) {
        const int reference = ReferenceSearch(*tree, subject);
        ASSERT_EQ(ours, reference) << where << " (the library says " << theirs << ")";
        ++library_wrong;
      }
      ASSERT_EQ(with_map, ours) << "with fast map: " << where;
      ++compared;
      if (ours >= 0) ++matched;
    }
    regfree(&posix);
  }
  // The generator must exercise both outcomes, with few refusals; the
  // library's own slips must stay rare.
  EXPECT_GT(matched, compared / 5);
  EXPECT_LT(matched, compared * 4 / 5);
  EXPECT_LT(refused, compared / 5);
  EXPECT_LT(library_wrong, compared / 500);
  std::printf("compared %d, matched %d, refused %d, library wrong %d\n", compared, matched,
              refused, library_wrong);
}

TEST(RegexDifferential, ReferenceAgreesOnEveryAnswer) {
  // The reference also checks the cases where the library and the engine
  // agree, so that a shared mistake cannot hide.
  ExpressionGenerator generator(7);
  for (int round = 0; round < 5000; ++round) {
    generator.used_negated_set = false;
    std::string expression;
    const std::unique_ptr<Node> tree = generator.Expression(expression);
    RegexSetSyntax(kRegexProgramSyntax);
    PatternBuffer buffer;
    ASSERT_EQ(RegexCompile(expression, buffer), nullptr) << expression;
    for (int s = 0; s < 6; ++s) {
      const std::string subject = generator.Subject();
      const int ours = RegexSearch(buffer, subject, 0, static_cast<int>(subject.size()), nullptr);
      if (ours == -2) continue;
      ASSERT_EQ(ours, ReferenceSearch(*tree, subject))
          << "'" << Shown(expression) << "' on '" << Shown(subject) << "'";
    }
  }
}

// Texts longer than the reference can take, with long runs of few
// characters, so that the plain matcher backtracks a lot and the memo has
// states to skip.
std::string RepetitiveSubject(std::mt19937& random) {
  static const char* const kRuns[] = {"a", "b", " ", "ab", "ba", "\n", "c"};
  std::string subject;
  const size_t length = random() % 40;
  while (subject.size() < length) {
    const std::string run = kRuns[random() % 7];
    const size_t repeat = 1 + random() % 6;
    for (size_t i = 0; i < repeat; ++i) subject += run;
  }
  return subject.substr(0, length);
}

// Restores the matcher's switches however the test ends.
struct MemoSwitches {
  ~MemoSwitches() {
    regexpr_internal::match_memo = true;
    regexpr_internal::match_memo_at_once = false;
  }
};

int SearchWith(bool memo, const PatternBuffer& buffer, const std::string& subject, int start,
               MatchRegisters& registers, RegexWork& work) {
  regexpr_internal::match_memo = memo;
  regexpr_internal::match_memo_at_once = memo;
  registers = MatchRegisters{};
  const int size = static_cast<int>(subject.size());
  return RegexSearch(buffer, subject, start, size - start, &registers, &work);
}

TEST(RegexDifferential, MemoisedMatcherAgreesWithThePlainOne) {
  MemoSwitches restore;
  ExpressionGenerator generator(19);
  std::mt19937 random(1919);
  int compared = 0;
  int matched = 0;
  int skipped_states = 0;  // searches where the memo saved steps
  int memo_refused = 0;    // programs the memo is not used for
  for (int round = 0; round < 6000; ++round) {
    generator.used_negated_set = false;
    std::string expression;
    generator.Expression(expression);
    RegexSetSyntax(kRegexProgramSyntax);
    for (const bool with_map : {false, true}) {
      PatternBuffer buffer;
      if (with_map) buffer.fastmap = std::make_unique<uint8_t[]>(256);
      ASSERT_EQ(RegexCompile(expression, buffer), nullptr) << expression;
      RegexCompileFastmap(buffer);
      if (buffer.memo_rows == 0) {
        ++memo_refused;
        continue;
      }
      for (int s = 0; s < 8; ++s) {
        const std::string subject = s < 4 ? generator.Subject() : RepetitiveSubject(random);
        const int start = subject.empty() ? 0 : static_cast<int>(random() % (subject.size() + 1));
        MatchRegisters plain_registers;
        MatchRegisters memo_registers;
        RegexWork plain_work;
        RegexWork memo_work;
        const int plain = SearchWith(false, buffer, subject, start, plain_registers, plain_work);
        const int memo = SearchWith(true, buffer, subject, start, memo_registers, memo_work);
        const std::string where = "'" + Shown(expression) + "' on '" + Shown(subject) + "' from " +
                                  std::to_string(start);
        ASSERT_TRUE(memo_work.memo || memo_work.steps == 0) << where;
        ASSERT_NE(memo, -2) << where << " (the plain matcher gave " << plain << ")";
        if (plain == -2) continue;  // out of backtrack space: the memo may finish
        ASSERT_EQ(memo, plain) << where;
        ASSERT_LE(memo_work.steps, plain_work.steps) << where;
        if (memo_work.steps < plain_work.steps) ++skipped_states;
        ++compared;
        if (plain < 0) continue;
        ++matched;
        for (int g = 0; g < kRegexRegisterCount; ++g) {
          ASSERT_EQ(memo_registers.start[g], plain_registers.start[g]) << where << " group " << g;
          ASSERT_EQ(memo_registers.end[g], plain_registers.end[g]) << where << " group " << g;
          // A group that took part lies inside the match.
          if (plain_registers.start[g] < 0) continue;
          ASSERT_GE(plain_registers.start[g], plain_registers.start[0]) << where << " group " << g;
          ASSERT_LE(plain_registers.end[g], plain_registers.end[0]) << where << " group " << g;
        }
        // A match at one position sees the same.
        regexpr_internal::match_memo = true;
        MatchRegisters at{};
        ASSERT_EQ(RegexMatch(buffer, subject, plain, &at), plain_registers.end[0] - plain);
        ASSERT_EQ(std::memcmp(&at, &plain_registers, sizeof at), 0) << where;
      }
    }
  }
  EXPECT_GT(matched, compared / 5);
  EXPECT_LT(matched, compared * 4 / 5);
  EXPECT_GT(skipped_states, compared / 40);
  EXPECT_LT(memo_refused, compared / 10);
  std::printf("compared %d, matched %d, memo saved steps %d, programs without memo %d\n", compared,
              matched, skipped_states, memo_refused);
}

}  // namespace
