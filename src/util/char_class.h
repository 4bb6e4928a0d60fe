// Character classes in the senses the readers of texts use, independent of
// the locale and of the upper half of code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A blank within a line: space or tab.
constexpr bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// White space as isspace() knows it in the C locale: space, tab, CR, LF,
// vertical tab and form feed.
constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A decimal digit, 0-9.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A byte of the upper half (in code page 437 the umlauts among them).
constexpr bool IsBeyondAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// How common a character is in mail text, roughly: a search for a literal
// looks for its least common character first.
constexpr int Commonness(uint8_t c) {
  constexpr char kLetters[] = "enisratdhulcgmobwfkzpvjyxq";
  if (c == ' ') return 100;
  for (int i = 0; kLetters[i] != '\0'; ++i) {
    if (c == static_cast<uint8_t>(kLetters[i])) return 90 - 3 * i;
    if (c == static_cast<uint8_t>(kLetters[i] - 'a' + 'A')) return 40 - i;
  }
  if (c == '.' || c == ',' || c == '>' || c == '-') return 30;
  if (c >= '0' && c <= '9') return 12;
  return 5;
}

// The index of the least common character of `literal` (the first of
// equals; within the first 256).
constexpr uint8_t RarestIndex(std::string_view literal) {
  size_t best = 0;
  for (size_t i = 1; i < literal.size() && i < 256; ++i) {
    if (Commonness(static_cast<uint8_t>(literal[i])) < Commonness(static_cast<uint8_t>(literal[best]))) {
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}
