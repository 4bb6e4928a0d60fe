// Scanner and parser of SUCHEN expressions.
//
// ParseSearchExpression is the only entry point. The parser is a hand-built
// LR automaton for the grammar
//
//   expr: KEY cmp STRING | KEY cmp NUMBER     cmp: EQ NE '<' '>'
//       | expr OR expr | expr AND expr | '!' expr | '(' expr ')'
//
// with '!' above AND above OR, both binary operators left-associative.
// States whose only possible action is a reduction reduce without looking
// at the next token, and the state after "expr OR expr" reduces on every
// token but AND. So, as in a table-driven LALR(1) parser with default
// reductions, every leaf is built (and its errors are reported) before a
// syntax error in the token that follows it is noticed.
#include "pattern/search_expression.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "run/key_table.h"
#include "run/messages.h"
#include "pattern/condition.h"
#include "util/char_class.h"

namespace {

// Deepest parser stack (in states, the start state included).
constexpr size_t kMaxStackDepth = 500;

enum class Token : uint8_t {
  kString,
  kNumber,
  kKey,
  kEq,
  kNe,
  kOr,
  kAnd,
  kChar,  // any other single character, in `character`
  kEnd,
};

struct Lexeme {
  Token token = Token::kEnd;
  char character = 0;
  std::string_view text;  // kString: the characters between the quotes
  int32_t number = 0;     // kNumber
  int key = 0;            // kKey: key number, or the key count when unknown
  size_t start = 0;       // where the token stands in the expression
  std::string_view written;  // the token as written
};

bool IsKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsAsciiDigit(c) || c == '_' || c == '-';
}
bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Splits the expression into tokens, always taking the longest token at the
// current position (the earlier token kind wins a tie: "-12" is a number,
// "12k" and "1-2" are keys).
class Scanner {
 public:
  Scanner(const KeyTable& keys, std::string_view text) : keys_(keys), text_(text) {}

  Lexeme Next() {
    while (pos_ < text_.size() && IsWhiteSpace(text_[pos_])) ++pos_;
    Lexeme lexeme;
    lexeme.start = pos_;
    if (pos_ >= text_.size()) return lexeme;

    size_t string_length = StringLength();
    size_t number_length = NumberLength();
    size_t key_length = KeyLength();
    size_t best = std::max({string_length, number_length, key_length});
    if (best > 0 && best == string_length) {
      lexeme.token = Token::kString;
      lexeme.text = text_.substr(pos_ + 1, string_length - 2);
    } else if (best > 0 && best == number_length) {
      lexeme.token = Token::kNumber;
      lexeme.number = ToNumber(text_.substr(pos_, number_length));
    } else if (best > 0 && best == key_length) {
      lexeme.token = Token::kKey;
      lexeme.key = LookupKeyByName(keys_, text_.substr(pos_, key_length));
    } else {
      best = Operator(lexeme);
    }
    lexeme.written = text_.substr(pos_, best);
    pos_ += best;
    return lexeme;
  }

 private:
  // A quoted text. A quote after a backslash may belong to the text, but
  // only if a later quote can close it; any other quote closes.
  size_t StringLength() const {
    if (text_[pos_] != '"') return 0;
    std::optional<size_t> last_escaped;
    for (size_t i = pos_ + 1; i < text_.size(); ++i) {
      if (text_[i] != '"') continue;
      if (text_[i - 1] != '\\') return i - pos_ + 1;
      last_escaped = i;
    }
    return last_escaped ? *last_escaped - pos_ + 1 : 0;
  }

  size_t NumberLength() const {
    size_t i = pos_;
    if (text_[i] == '+' || text_[i] == '-') ++i;
    size_t digits = i;
    while (i < text_.size() && IsAsciiDigit(text_[i])) ++i;
    return i > digits ? i - pos_ : 0;
  }

  size_t KeyLength() const {
    size_t i = pos_;
    while (i < text_.size() && IsKeyCharacter(text_[i])) ++i;
    return i - pos_;
  }

  // The signed number, wrapped to 32 bits like the C library's conversion.
  static int32_t ToNumber(std::string_view digits) {
    bool negative = digits[0] == '-';
    if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
    uint32_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<uint32_t>(c - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
  }

  size_t Operator(Lexeme& lexeme) const {
    char c = text_[pos_];
    char following = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    switch (c) {
      case '=':
        lexeme.token = Token::kEq;
        return following == '=' ? 2 : 1;
      case '<':
        if (following == '>') {
          lexeme.token = Token::kNe;
          return 2;
        }
        break;
      case '!':
        if (following == '=') {
          lexeme.token = Token::kNe;
          return 2;
        }
        break;
      case '|':
        lexeme.token = Token::kOr;
        return following == '|' ? 2 : 1;
      case '&':
        lexeme.token = Token::kAnd;
        return following == '&' ? 2 : 1;
      default:
        break;
    }
    lexeme.token = Token::kChar;
    lexeme.character = c;
    return 1;
  }

  const KeyTable& keys_;
  std::string_view text_;
  size_t pos_ = 0;
};

// The states of the automaton, named after what lies on top of the stack.
enum class State : uint8_t {
  kStart,       // nothing yet: an expr must follow
  kKey,         // KEY
  kCompare,     // KEY cmp
  kOperand,     // KEY cmp STRING|NUMBER (reduce: leaf)
  kTop,         // expr at the outermost level
  kOr,          // expr OR
  kOrExpr,      // expr OR expr (reduce unless AND follows)
  kAnd,         // expr AND
  kAndExpr,     // expr AND expr (reduce)
  kNot,         // '!'
  kNotExpr,     // '!' expr (reduce: refused)
  kParen,       // '('
  kParenExpr,   // '(' expr
  kParenClose,  // '(' expr ')' (reduce)
};

struct StackEntry {
  State state;
  Lexeme lexeme;  // the token shifted with this state
  int value = 0;  // result index of an expr
};

// Widest part of an expression a hint shows.
constexpr size_t kHintWidth = 60;

// The expression and, on the line below, a marker under the character at
// `at` (the end of the text when at is its length). A long expression is
// cut around the marker.
std::string MarkedExpression(std::string_view text, size_t at) {
  size_t from = 0;
  size_t to = text.size();
  if (text.size() > kHintWidth) {
    from = at > kHintWidth / 2 ? at - kHintWidth / 2 : 0;
    to = std::min(text.size(), from + kHintWidth);
    from = to - kHintWidth;
  }
  std::string shown = from > 0 ? "..." : "";
  size_t column = shown.size() + (at - from);
  shown += text.substr(from, to - from);
  if (to < text.size()) shown += "...";
  // Tabs and line feeds would move the marker away from its character.
  for (char& c : shown) {
    if (c == '\t' || c == '\n') c = ' ';
  }
  return shown + "\n" + std::string(column, ' ') + "^";
}

class Parser {
 public:
  Parser(const PatternParsing& parsing, std::string_view text, Condition& condition)
      : parsing_(parsing), condition_(condition), text_(text), scanner_(parsing.keys, text) {}

  int Run() {
    Push(State::kStart);
    for (;;) {
      switch (stack_.back().state) {
        case State::kStart:
        case State::kOr:
        case State::kAnd:
        case State::kNot:
        case State::kParen:
          if (Look().token == Token::kKey) {
            Shift(State::kKey);
          } else if (IsChar('!')) {
            Shift(State::kNot);
          } else if (IsChar('(')) {
            Shift(State::kParen);
          } else {
            SyntaxError();
          }
          break;
        case State::kKey:
          if (Look().token == Token::kEq || Look().token == Token::kNe || IsChar('<') ||
              IsChar('>')) {
            Shift(State::kCompare);
          } else {
            SyntaxError();
          }
          break;
        case State::kCompare:
          if (Look().token == Token::kString || Look().token == Token::kNumber) {
            Shift(State::kOperand);
          } else {
            SyntaxError();
          }
          break;
        case State::kOperand:
          ReduceLeaf();
          break;
        case State::kTop:
          if (Look().token == Token::kEnd) return stack_.back().value;
          ShiftOperator();
          break;
        case State::kOrExpr:
          if (Look().token == Token::kAnd) {
            Shift(State::kAnd);
          } else {
            ReduceBinary(StepOperator::Or);
          }
          break;
        case State::kAndExpr:
          ReduceBinary(StepOperator::And);
          break;
        case State::kNotExpr: {
          int operand = stack_.back().value;
          Pop(2);
          Goto(AddStep(parsing_.report, condition_, operand, operand, StepOperator::Not));
          break;
        }
        case State::kParenExpr:
          if (IsChar(')')) {
            Shift(State::kParenClose);
          } else {
            ShiftOperator();
          }
          break;
        case State::kParenClose: {
          int inner = stack_[stack_.size() - 2].value;
          Pop(3);
          Goto(inner);
          break;
        }
      }
    }
  }

 private:
  const Lexeme& Look() {
    if (!lookahead_) lookahead_ = scanner_.Next();
    return *lookahead_;
  }
  bool IsChar(char c) { return Look().token == Token::kChar && Look().character == c; }

  void Push(State state, Lexeme lexeme = {}, int value = 0) {
    if (stack_.size() >= kMaxStackDepth) Fail("yacc stack overflow");
    stack_.push_back(StackEntry{state, lexeme, value});
  }
  void Shift(State state) {
    Push(state, *lookahead_);
    lookahead_.reset();
  }
  // After a whole expression, at the top or in brackets, only | or & may
  // follow (besides what ends it there).
  void ShiftOperator() {
    if (Look().token == Token::kOr) {
      Shift(State::kOr);
    } else if (Look().token == Token::kAnd) {
      Shift(State::kAnd);
    } else {
      SyntaxError();
    }
  }
  void Pop(size_t count) { stack_.resize(stack_.size() - count); }

  // After a reduction: the state that an expr leads to from the exposed one.
  void Goto(int value) {
    State next = State::kTop;
    switch (stack_.back().state) {
      case State::kStart: next = State::kTop; break;
      case State::kOr: next = State::kOrExpr; break;
      case State::kAnd: next = State::kAndExpr; break;
      case State::kNot: next = State::kNotExpr; break;
      case State::kParen: next = State::kParenExpr; break;
      default: parsing_.report.Stop(kMsgInternalError);  // no other state has a transition on expr
    }
    Push(next, {}, value);
  }

  void ReduceLeaf() {
    const Lexeme key = stack_[stack_.size() - 3].lexeme;
    const Lexeme compare = stack_[stack_.size() - 2].lexeme;
    const Lexeme operand = stack_.back().lexeme;
    Pop(3);
    Comparison comparison = Comparison::Match;
    if (compare.token == Token::kNe) {
      comparison = Comparison::NoMatch;
    } else if (compare.token == Token::kChar) {
      comparison = compare.character == '>' ? Comparison::Greater : Comparison::Less;
    }
    // The leaf builder refuses an unknown key without naming it.
    MessageHint hint(key.key >= parsing_.keys.Count()
                         ? "Unbekannte Kennung: '" + std::string(key.written) + "'\n" +
                               MarkedExpression(text_, key.start)
                         : std::string());
    int leaf;
    if (operand.token == Token::kString) {
      leaf = BuildLeaf(parsing_, condition_, key.key, comparison, 0, operand.text);
    } else {
      leaf = BuildLeaf(parsing_, condition_, key.key, comparison, operand.number, std::nullopt);
    }
    Goto(leaf);
  }

  void ReduceBinary(StepOperator op) {
    int right = stack_.back().value;
    int left = stack_[stack_.size() - 3].value;
    Pop(3);
    Goto(AddStep(parsing_.report, condition_, left, right, op));
  }

  [[noreturn]] void SyntaxError() { Fail("Syntaxfehler"); }
  [[noreturn]] void Fail(const char* reason) {
    MessageHint hint(MarkedExpression(text_, Look().start));
    parsing_.report.Stop(kMsgExpressionError | kPatternLocation, reason);
  }

  const PatternParsing& parsing_;
  Condition& condition_;
  std::string_view text_;
  Scanner scanner_;
  std::optional<Lexeme> lookahead_;
  std::vector<StackEntry> stack_;
};

}  // namespace

int ParseSearchExpression(const PatternParsing& parsing, std::string_view text, Condition& condition) {
  // The expression is a C string in the pattern file's value; a NUL ends it.
  text = text.substr(0, text.find('\0'));
  Parser parser(parsing, text, condition);
  return parser.Run();
}
