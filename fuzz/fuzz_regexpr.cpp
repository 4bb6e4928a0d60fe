// Fuzz target for the regular-expression engine: the input is an
// expression, a zero byte and a subject (the first byte picks the syntax
// word). Every expression must compile or give an error text; every search
// must stay inside its buffers, give the same answer with and without the
// fast map and with and without the memo, and report registers inside the
// subject.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "match/regexpr/regexpr.h"
#include "match/regexpr/regexpr_internal.h"

namespace {

// Short subjects and a step limit keep the exponential cases of a
// backtracking matcher within the fuzzer's time per input.
constexpr size_t kMaxExpression = 200;
constexpr size_t kMaxSubject = 24;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckRegisters(const MatchRegisters& registers, int found, int size) {
  Check(registers.start[0] == found);
  Check(registers.end[0] >= found && registers.end[0] <= size);
  for (int g = 1; g < kRegexRegisterCount; ++g) {
    if (registers.start[g] == -1) {
      Check(registers.end[g] == -1);
    } else {
      Check(registers.start[g] >= 0 && registers.start[g] <= registers.end[g] &&
            registers.end[g] <= size);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  regexpr_internal::match_step_budget = 100000;
  // Half the inputs use the program's own syntax, the others any word
  // (bit 0x80 of the word taken from bit 0x01 of the byte).
  const uint16_t syntax =
      data[0] < 0x80 ? kRegexProgramSyntax
                     : static_cast<uint16_t>((data[0] & 0x7f) | ((data[0] & 0x01) << 7));
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = input.find('\0');
  std::string_view expression = input.substr(0, split);
  std::string_view subject =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  if (expression.size() > kMaxExpression) expression = expression.substr(0, kMaxExpression);
  if (subject.size() > kMaxSubject) subject = subject.substr(0, kMaxSubject);

  RegexSetSyntax(syntax);
  PatternBuffer plain;
  PatternBuffer mapped;
  mapped.fastmap = std::make_unique<uint8_t[]>(256);
  const char* error = RegexCompile(expression, plain);
  const char* error_again = RegexCompile(expression, mapped);
  Check((error == nullptr) == (error_again == nullptr));
  if (error != nullptr) {
    Check(std::strcmp(error, error_again) == 0);
    return 0;
  }
  RegexCompileFastmap(mapped);

  const int length = static_cast<int>(subject.size());
  MatchRegisters registers{};
  const int found = RegexSearch(plain, subject, 0, length, &registers);
  Check(found >= -2 && found <= length);
  if (found >= 0) CheckRegisters(registers, found, length);
  MatchRegisters mapped_registers{};
  const int found_mapped = RegexSearch(mapped, subject, 0, length, &mapped_registers);
  if (found != -2 && found_mapped != -2) {
    Check(found == found_mapped);
    if (found >= 0) Check(std::memcmp(&registers, &mapped_registers, sizeof registers) == 0);
  }
  // The memo from the first step against none: where both finish, the
  // same match and registers; the memo never runs out where the plain
  // matcher does not.
  regexpr_internal::match_memo = false;
  MatchRegisters unmemoised{};
  const int without_memo = RegexSearch(plain, subject, 0, length, &unmemoised);
  regexpr_internal::match_memo = true;
  regexpr_internal::match_memo_at_once = true;
  MatchRegisters memoised{};
  const int with_memo = RegexSearch(plain, subject, 0, length, &memoised);
  regexpr_internal::match_memo_at_once = false;
  if (without_memo != -2) {
    Check(with_memo == without_memo);
    if (with_memo >= 0) Check(std::memcmp(&memoised, &unmemoised, sizeof memoised) == 0);
  }
  for (int position = 0; position <= length; position += 3) {
    const int matched = RegexMatch(plain, subject, position, nullptr);
    Check(matched >= -2 && matched <= length - position);
  }
  RegexSetSyntax(kRegexProgramSyntax);
  return 0;
}
