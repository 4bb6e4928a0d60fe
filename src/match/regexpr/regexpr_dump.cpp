// The program dump of the regular-expression engine: a compiled program as
// text, one instruction a line, for tests and for looking at what an
// expression became.
#include <cstdio>
#include <string>

#include "match/regexpr/regexpr.h"
#include "match/regexpr/regexpr_internal.h"

namespace {

using regexpr_internal::InstructionLength;
using regexpr_internal::IsJumpOpcode;
using regexpr_internal::JumpTarget;

const char* OpcodeName(uint8_t op) {
  switch (op) {
    case kOpEnd: return "end";
    case kOpLineStart: return "line_start";
    case kOpLineEnd: return "line_end";
    case kOpSet: return "set";
    case kOpChar: return "char";
    case kOpAny: return "any";
    case kOpGroupStart: return "group_start";
    case kOpGroupEnd: return "group_end";
    case kOpGroupRef: return "group_ref";
    case kOpJump: return "jump";
    case kOpStarJump: return "star_jump";
    case kOpPushAlt: return "push_alt";
    case kOpUpdateAlt: return "update_alt";
    case kOpPushDummy: return "push_dummy";
    case kOpTextStart: return "text_start";
    case kOpTextEnd: return "text_end";
    case kOpWordStart: return "word_start";
    case kOpWordEnd: return "word_end";
    case kOpWordBoundary: return "word_boundary";
    case kOpNotWordBoundary: return "not_word_boundary";
    case kOpSyntaxSpec: return "syntax_spec";
    case kOpNotSyntaxSpec: return "not_syntax_spec";
    default: return nullptr;
  }
}

// A character as it reads in a dump: printable ASCII as itself (a
// backslash before the characters that would be ambiguous), the rest as
// \xHH.
std::string Shown(int c) {
  char hex[8];
  if (c > ' ' && c < 127) {
    if (c == '\\' || c == ']' || c == '-' || c == '^') return std::string("\\") + static_cast<char>(c);
    return std::string(1, static_cast<char>(c));
  }
  std::snprintf(hex, sizeof hex, "\\x%02x", c);
  return hex;
}

// The members of a set as ranges: "[a-c\x0a]".
std::string SetMembers(const uint8_t* bits) {
  auto member = [bits](int c) { return (bits[c >> 3] & (1u << (c & 7))) != 0; };
  std::string shown = "[";
  for (int c = 0; c < 256;) {
    if (!member(c)) {
      ++c;
      continue;
    }
    int last = c;
    while (last + 1 < 256 && member(last + 1)) ++last;
    shown += Shown(c);
    if (last > c + 1) shown += "-";
    if (last > c) shown += Shown(last);
    c = last + 1;
  }
  return shown + "]";
}

}  // namespace

std::string RegexDump(const PatternBuffer& buffer) {
  std::string dump;
  const uint8_t* code = buffer.code.data();
  const int used = buffer.code.size() < buffer.used ? 0 : buffer.used;
  for (int pc = 0; pc < used;) {
    const uint8_t op = code[pc];
    const int length = InstructionLength(op);
    const char* name = OpcodeName(op);
    dump += std::to_string(pc) + " ";
    if (name == nullptr || length == 0 || pc + length > used) {
      dump += "byte " + std::to_string(op) + "\n";
      ++pc;
      continue;
    }
    dump += name;
    if (op == kOpChar) {
      dump += " " + Shown(code[pc + 1]);
    } else if (op == kOpSet) {
      dump += " " + SetMembers(code + pc + 1);
    } else if (length == 2) {
      dump += " " + std::to_string(code[pc + 1]);
    } else if (IsJumpOpcode(op)) {
      dump += " " + std::to_string(JumpTarget(code, pc));
    }
    dump += "\n";
    pc += length;
  }
  return dump;
}
