// Code page 437: the program's case conversion and the conversion of the
// UTF-8 texts of the sources into the code page the program writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Lower-casing maps A-Z to a-z and the capitals Ä, Ö, Ü to ä, ö, ü.
char Cp437ToLower(char c);
// Upper-casing is the reverse.
char Cp437ToUpper(char c);
std::string Cp437Lower(std::string_view text);
// Cp437ToLower over `size` bytes from `in` to `out`, for texts that are
// lower-cased line by line. REQUIRES: the two do not overlap.
void Cp437LowerCopy(const char* __restrict in, char* __restrict out, size_t size);
std::string Cp437Upper(std::string_view text);
// A value as it may go into a header line: without any CR or LF, so that
// no reader sees a line of its own in it.
std::string OneLine(std::string_view text);
// Lower-casing of A-Z alone; the umlauts keep their case (names: keys,
// keywords, boards, file names).
char AsciiToLower(char c);
// Case-insensitive comparison of the ASCII letters only (names: keys,
// keywords, boards).
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
int CompareIgnoringAsciiCase(std::string_view a, std::string_view b);

// A UTF-8 source literal converted to code page 437 (characters outside the
// code page become '?').
std::string Utf8ToCp437(std::string_view utf8);
// Code page 437 bytes as UTF-8, for a UTF-8 console.
std::string Cp437ToUtf8(std::string_view cp437);

// One strictly well-formed UTF-8 sequence at the start of `bytes` (no
// overlong forms, no surrogates, nothing above U+10FFFF): its length, with
// the code point in `code_point`; 0 when the bytes start no such sequence,
// and also when they end inside one (is_cut then tells that the bytes
// seen so far could still start a valid sequence).
size_t DecodeUtf8(std::string_view bytes, char32_t& code_point, bool* is_cut = nullptr);
// The code page 437 byte of a code point; false when the code page has none.
bool CodePointToCp437(char32_t code_point, char& code);
// Well-formed UTF-8 whose every character has a code page 437 form, in code
// page 437; none for any other text.
std::optional<std::string> Utf8ToCp437Exactly(std::string_view utf8);
