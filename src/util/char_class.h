// Character classes in the senses the readers of texts use, independent of
// the locale and of the upper half of code page 437.
#pragma once

// A blank within a line: space or tab.
constexpr bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// White space as isspace() knows it in the C locale: space, tab, CR, LF,
// vertical tab and form feed.
constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A decimal digit, 0-9.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
