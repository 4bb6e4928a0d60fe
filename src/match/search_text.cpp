// Search texts: plain or engine searches, windows over long texts, the
// checks of suspicious search texts and the fixed expressions.
#include "match/search_text.h"

#include <algorithm>
#include <new>

#include "run/filter_context.h"
#include "run/messages.h"

namespace {

constexpr uint16_t kSearchSyntax = 51;
static_assert(kSearchSyntax == kRegexProgramSyntax);

// The engine's work per call is bounded by searching long texts in windows.
constexpr int kWindow = 1024;

const char kSpecialCharacters[] = ".[]*+?^$()|";
const char kSpecialAfterBackslash[] = "<>0123456789";

bool IsOneOf(char c, const char* set) {
  for (; *set != '\0'; ++set) {
    if (*set == c) return true;
  }
  return false;
}

// The text with its escapes removed when it needs no engine.
std::optional<std::string> PlainForm(std::string_view text) {
  std::string copy;
  copy.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 == text.size() || IsOneOf(text[i + 1], kSpecialAfterBackslash)) return std::nullopt;
      copy += text[++i];
    } else if (IsOneOf(c, kSpecialCharacters)) {
      return std::nullopt;
    } else {
      copy += c;
    }
  }
  return copy;
}

// Reports a compile error; the run stops there.
SearchPattern* StopCompiling(const Reporter& report, std::string_view text, const char* reason) {
  const std::string expression(text);
  report.Stop(kMsgBadExpression | kPatternLocation, expression.c_str(), reason);
  return nullptr;
}

SearchPattern* Compile(const Reporter& report, std::string_view text, bool plain_allowed,
                       bool fast_map) {
  RegexSetSyntax(kSearchSyntax);
  // A lack of memory for the pattern is reported as an expression
  // error, not as the general message of a failed allocation.
  std::unique_ptr<SearchPattern> pattern;
  {
    ToleratedAllocation tolerate;
    pattern.reset(new (std::nothrow) SearchPattern);
  }
  if (!pattern) return StopCompiling(report, text, "Zu wenig Speicher");

  if (plain_allowed) {
    if (std::optional<std::string> plain = PlainForm(text)) {
      pattern->mode = kSearchPlain;
      pattern->plain = std::move(*plain);
      return pattern.release();
    }
  }

  pattern->mode = kSearchRegex;
  const char* error = nullptr;
  {
    ToleratedAllocation tolerate;
    pattern->engine.reset(new (std::nothrow) PatternBuffer);
    pattern->engine_registers.reset(new (std::nothrow) MatchRegisters{});
    if (pattern->engine && fast_map) pattern->engine->fastmap.reset(new (std::nothrow) uint8_t[256]);
    if (!pattern->engine || !pattern->engine_registers ||
        (fast_map && !pattern->engine->fastmap)) {
      error = "Zu wenig Speicher";
    } else {
      error = RegexCompile(text, *pattern->engine);
    }
  }
  if (error != nullptr) return StopCompiling(report, text, error);

  PatternBuffer& engine = *pattern->engine;
  RegexCompileFastmap(engine);
  // Expressions whose loops can repeat without consuming anything exhaust
  // the matcher at once; find them now rather than on the first message.
  const int size = static_cast<int>(std::min<size_t>(text.size(), kRegexMaxTextSize));
  if (RegexSearch(engine, std::string_view(), 0, 0, pattern->engine_registers.get()) == -2 ||
      RegexSearch(engine, text.substr(0, static_cast<size_t>(size)), 0, size,
                  pattern->engine_registers.get()) == -2) {
    return StopCompiling(report, text, "Syntaxfehler");
  }
  return pattern.release();
}

size_t FindUnescapedFrom(char c, std::string_view text, size_t from) {
  bool in_set = false;
  size_t set_open = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const bool escaped = i > 0 && text[i - 1] == '\\';
    if (in_set) {
      if (ch == ']' && i != set_open + 1) in_set = false;
      continue;
    }
    if (ch == c && !escaped && i >= from) return i;
    if (ch == '[' && !escaped) {
      in_set = true;
      set_open = i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

SearchCompileMode SearchModeOf(const FilterContext& context) {
  return SearchCompileMode{context.search_plain_texts, context.search_fast_maps};
}

SearchPattern* CompileSearchText(FilterContext& context, std::string_view text) {
  return CompileSearchText(Reporter(context), SearchModeOf(context), text);
}

SearchPattern* CompileSearchText(const Reporter& report, SearchCompileMode mode, std::string_view text) {
  return Compile(report, text, mode.plain_texts, mode.fast_maps);
}

int SearchText(FilterContext& context, SearchPattern& pattern, std::string_view text) {
  if (pattern.mode == kSearchPlain) {
    const size_t at = text.find(pattern.plain);
    if (at == std::string_view::npos) return 0;
    pattern.match_start[0] = static_cast<int>(at);
    pattern.match_end[0] = static_cast<int>(at + pattern.plain.size());
    return 1;
  }
  if (pattern.mode != kSearchRegex || !pattern.engine) return 0;
  const uint32_t message = context.messages_read;
  if (pattern.exhausted_in_message == message) return 0;
  if (pattern.work_message != message) {
    pattern.work_message = message;
    pattern.work_in_message = 0;
  }
  // One message whose text makes the engine give up must not stop the
  // filtering of the whole buffer on this and every later run: it is a
  // warning that names the message (the report carries its ID), once per
  // message and pattern.
  auto give_up = [&context, &pattern, message] {
    if (pattern.warned_in_message == message) return;
    pattern.warned_in_message = message;
    ReportWarning(context, kMsgBadRegularExpression | kPatternLocation,
                  "Syntaxfehler ('*' an falscher Stelle ?)");
  };

  const size_t size = text.size();
  MatchRegisters& registers = *pattern.engine_registers;
  for (size_t offset = 0;; offset += kWindow) {
    const size_t length = std::min<size_t>(kWindow, size - offset);
    const bool last = offset + length >= size;
    // One character before the window lets "^" and "\<" see what precedes
    // it; the window start is no line start. A match must still lie inside
    // the window, and only the last window tries the end of the text.
    const size_t context_length = offset > 0 ? 1 : 0;
    const std::string_view window = text.substr(offset - context_length, length + context_length);
    const int range = static_cast<int>(last || length == 0 ? length : length - 1);
    RegexWork work;
    const int found = RegexSearch(*pattern.engine, window, static_cast<int>(context_length), range,
                                  &registers, &work);
    if (work.budgeted) pattern.work_in_message += work.steps;
    if (pattern.work_in_message >= pattern.message_step_limit) {
      // A body of many exhausting lines costs the limit, not one budget
      // per line: the pattern's remaining searches in the message are
      // given up.
      pattern.exhausted_in_message = message;
      give_up();
    }
    if (found == -2) {
      // This search counts as not found; the pattern's other searches in
      // the message go on, so a line that exhausts the engine cannot hide
      // a later line that the pattern finds.
      give_up();
      return 0;
    }
    if (found >= 0) {
      const int shift = static_cast<int>(offset - context_length);
      for (int i = 0; i < kSearchRegisterCount; ++i) {
        if (registers.start[i] < 0 || registers.end[i] < 0) {
          pattern.match_start[i] = pattern.match_end[i] = -1;
        } else {
          pattern.match_start[i] = shift + registers.start[i];
          pattern.match_end[i] = shift + registers.end[i];
        }
      }
      return 1;
    }
    if (last || pattern.exhausted_in_message == message) return 0;
  }
}

std::string_view RegisterText(const SearchPattern& pattern, int index, std::string_view base) {
  if (index < 0 || index >= kSearchRegisterCount) return {};
  const int start = pattern.match_start[index];
  const int end = pattern.match_end[index];
  if (start < 0 || end < start || static_cast<size_t>(end) > base.size()) return {};
  return base.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

void FreeSearchPattern(SearchPattern* pattern) { std::unique_ptr<SearchPattern> owned(pattern); }

void SearchPatternDeleter::operator()(SearchPattern* pattern) const { FreeSearchPattern(pattern); }

size_t FindUnescaped(char c, std::string_view text) { return FindUnescapedFrom(c, text, 0); }

void CheckSearchText(const Reporter& report, std::string_view text) {
  if (text.empty()) return;
  size_t at = text.find("||");
  if (at == std::string_view::npos) at = text.find("(|");
  if (at == std::string_view::npos) at = text.find("|)");
  const size_t n = text.size();
  const bool empty_alternative =
      (at != std::string_view::npos && (at == 0 || text[at - 1] != '\\')) || text[0] == '|' ||
      (text[n - 1] == '|' && (n == 1 || text[n - 2] != '\\'));
  const std::string shown(text);
  if (empty_alternative) {
    // A leading "~" negates the text: always becomes never.
    const unsigned number = text[0] == '~' ? kMsgNeverMatches : kMsgAlwaysMatches;
    report.Warning(number | kPatternLocation, shown.c_str());
  }
  if (FindUnescapedFrom('~', text, 1) != std::string_view::npos) {
    report.Warning(kMsgTildeInside | kPatternLocation, shown.c_str());
  }
}

void SetSearchMemoryMode(FilterContext& context, bool savemem) {
  context.search_plain_texts = savemem;
  context.search_fast_maps = !savemem;
}

void SetQuoteExpression(FilterContext& context, const std::optional<std::string>& configured) {
  SearchPattern* compiled =
      CompileSearchText(context, configured ? std::string_view(*configured) : kDefaultQuoteExpression);
  context.quote_expression.reset(compiled);
}

SearchPattern& ReplyPrefixExpression(FilterContext& context) {
  if (!context.reply_prefix_expression) {
    context.reply_prefix_expression.reset(Compile(Reporter(context), kReplyPrefixExpression, true, false));
  }
  return *context.reply_prefix_expression;
}
