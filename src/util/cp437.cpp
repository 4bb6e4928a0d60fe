// Code page 437: case conversion and the conversions between the UTF-8 of
// the sources and the console and the code page of the program's files.
#include "util/cp437.h"

#include <array>
#include <cstdint>

namespace {

// Unicode code points of the bytes 0x80-0xFF. The bytes below 0x80 are
// ASCII: the control characters keep their meaning (they are line ends and
// tabs in the program's files, not the graphic symbols of the screen font).
constexpr std::array<char32_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Each of these capitals lies above its small letter, by 10, 5 and 25, whereas A-Z lie 32 below
// a-z, so every umlaut needs a difference of its own in Cp437LowerCopy.
constexpr unsigned char kUpperAe = 0x8E, kLowerAe = 0x84;
constexpr unsigned char kUpperOe = 0x99, kLowerOe = 0x94;
constexpr unsigned char kUpperUe = 0x9A, kLowerUe = 0x81;

// Entry i of the table stands for byte 0x80 + i, so U+00E4 at index 4 gives 0x84. The result '?'
// means either a real question mark or no match; CodePointToCp437 tells the two apart.
char CodeForCodePoint(char32_t code_point) {
  if (code_point < 0x80) return static_cast<char>(code_point);
  for (size_t i = 0; i < kHighHalf.size(); ++i) {
    if (kHighHalf[i] == code_point) return static_cast<char>(0x80 + i);
  }
  if (code_point == 0x03B2) return static_cast<char>(0xE1);  // beta shares the sharp s
  return '?';
}

// Three bytes are enough for kHighHalf, whose entries all lie below U+10000; a higher code point
// would be encoded wrongly. U+00E4 becomes 0xC3 0xA4.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

char Cp437ToLower(char c) {
  auto u = static_cast<unsigned char>(c);
  switch (u) {
    case kUpperAe: return static_cast<char>(kLowerAe);
    case kUpperOe: return static_cast<char>(kLowerOe);
    case kUpperUe: return static_cast<char>(kLowerUe);
    // Other letters of the upper half pass unchanged: 0x90 (É) is not turned into 0x82 (é).
    default: return static_cast<char>(AsciiLower(u));
  }
}

char Cp437ToUpper(char c) {
  auto u = static_cast<unsigned char>(c);
  switch (u) {
    case kLowerAe: return static_cast<char>(kUpperAe);
    case kLowerOe: return static_cast<char>(kUpperOe);
    case kLowerUe: return static_cast<char>(kUpperUe);
    default: return (u >= 'a' && u <= 'z') ? static_cast<char>(u - ('a' - 'A')) : c;
  }
}

// Every byte is converted without a branch (the three umlauts by
// comparison and masking), so the loop vectorises.
void Cp437LowerCopy(const char* __restrict in, char* __restrict out, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    // One comparison covers both ends of the range: 'A' to 'Z' give 0 to 25, and anything below
    // 'A' wraps round to a large value, '@' to 255.
    unsigned char add = static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0;
    // The subtraction wraps modulo 256 and the addition below wraps back: for 0x8E add is 246, and
    // 142 + 246 = 388 is cut to 132, which is 0x84. No byte meets more than one of the four tests,
    // so their order does not matter.
    add = static_cast<unsigned char>(add - (c == kUpperAe ? kUpperAe - kLowerAe : 0));
    add = static_cast<unsigned char>(add - (c == kUpperOe ? kUpperOe - kLowerOe : 0));
    add = static_cast<unsigned char>(add - (c == kUpperUe ? kUpperUe - kLowerUe : 0));
    out[i] = static_cast<char>(c + add);
  }
}

std::string Cp437Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Cp437ToLower(c);
  return out;
}

std::string Cp437Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Cp437ToUpper(c);
  return out;
}

char AsciiToLower(char c) { return static_cast<char>(AsciiLower(static_cast<unsigned char>(c))); }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(static_cast<unsigned char>(a[i])) != AsciiLower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The first differing byte decides, and a text that is a prefix of the other sorts before it: "AB"
// against "abc" gives -1. Bytes count as unsigned, so the upper half sorts after 'z'. Only the
// sign of the result has a meaning.
int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int ca = AsciiLower(static_cast<unsigned char>(a[i]));
    int cb = AsciiLower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// code_point is written only on success; after a result of 0 it still holds what the caller put
// there. Empty input gives 0 without counting as cut.
size_t DecodeUtf8(std::string_view bytes, char32_t& code_point, bool* is_cut) {
  if (is_cut != nullptr) *is_cut = false;
  if (bytes.empty()) return 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;  // below it the form is overlong
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which is
  // overlong. They end in the last branch, as do stray continuation bytes and leads above 0xF4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) {
      if (is_cut != nullptr) *is_cut = true;
      return 0;
    }
    const auto next = static_cast<unsigned char>(bytes[k]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
    // Overlong and out-of-range forms show in the first two bytes already,
    // so a cut sequence is judged as far as it goes.
    if (k == 1 && length > 2) {
      // The bytes still to come can only fill the low `shift` bits, so the final value lies
      // between these two bounds. 0xED 0xA0 gives 0xD800 to 0xD83F, all surrogates, and is refused
      // at once instead of being reported as cut.
      const char32_t shift = static_cast<char32_t>(6 * (length - 2));
      const char32_t lowest_possible = cp << shift;
      const char32_t highest_possible = lowest_possible | ((char32_t{1} << shift) - 1);
      if (highest_possible < least || lowest_possible > 0x10FFFF ||
          (lowest_possible >= 0xD800 && highest_possible <= 0xDFFF)) {
        return 0;
      }
    }
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  code_point = cp;
  return length;
}

// The byte is stored even when the result is false; it is then '?', which Utf8ToCp437 uses as it
// stands.
bool CodePointToCp437(char32_t code_point, char& code) {
  code = CodeForCodePoint(code_point);
  return code != '?' || code_point == U'?';
}

// One character without a code page form, or a sequence cut off at the end, discards the whole
// result. Empty input succeeds with an empty text.
std::optional<std::string> Utf8ToCp437Exactly(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t cp = 0;
    char code = 0;
    const size_t length = DecodeUtf8(utf8, cp);
    if (length == 0 || !CodePointToCp437(cp, code)) return std::nullopt;
    out += code;
    utf8.remove_prefix(length);
  }
  return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t cp = 0;
    size_t length = DecodeUtf8(utf8, cp);
    // A broken sequence costs one byte, so the next character survives.
    char code = '?';
    // The result can be ignored, since a character without a form leaves '?' in code. After a
    // failed decode only the lead is skipped: 0xC3 followed by '(' gives "?(".
    if (length != 0) {
      CodePointToCp437(cp, code);
    } else {
      length = 1;
    }
    out += code;
    utf8.remove_prefix(length);
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 4);
  for (char c : cp437) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      AppendUtf8(out, kHighHalf[u - 0x80]);
    }
  }
  return out;
}

// Line ends are dropped and not replaced by a blank, so "a\r\nb" becomes "ab".
std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') line.push_back(c);
  }
  return line;
}
