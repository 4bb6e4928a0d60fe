// Code page 437: case conversion and the conversions to and from UTF-8.
#include "util/cp437.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(Cp437Case, OnlyAsciiLettersAndThreeUmlautsChange) {
  for (int c = 0; c < 256; ++c) {
    char byte = static_cast<char>(c);
    char lower = Cp437ToLower(byte);
    char upper = Cp437ToUpper(byte);
    if (c >= 'A' && c <= 'Z') {
      EXPECT_EQ(lower, static_cast<char>(c + 32)) << c;
    } else if (c == 0x8E || c == 0x99 || c == 0x9A) {
      EXPECT_NE(lower, byte) << c;
    } else {
      EXPECT_EQ(lower, byte) << c;
    }
    if (c >= 'a' && c <= 'z') {
      EXPECT_EQ(upper, static_cast<char>(c - 32)) << c;
    } else if (c == 0x84 || c == 0x94 || c == 0x81) {
      EXPECT_NE(upper, byte) << c;
    } else {
      EXPECT_EQ(upper, byte) << c;
    }
  }
  EXPECT_EQ(Cp437Lower("\x8E\x99\x9A-ABC-\x90"), "\x84\x94\x81-abc-\x90");  // É stays
  EXPECT_EQ(Cp437Upper("\x84\x94\x81-xyz-\xE1"), "\x8E\x99\x9A-XYZ-\xE1");  // ß stays
}

// The bulk copy converts many bytes at a time: every byte value, at every
// position of texts long and short, must come out as the single conversion.
TEST(Cp437Case, BulkCopyAgreesWithTheSingleConversion) {
  std::mt19937 random(437);
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 64u, 255u, 256u, 1000u}) {
    for (int round = 0; round < 20; ++round) {
      std::string in(length, '\0');
      for (size_t i = 0; i < length; ++i) {
        in[i] = static_cast<char>(round == 0 ? (i % 256) : random() % 256);
      }
      std::string out(length + 1, '#');
      Cp437LowerCopy(in.data(), out.data(), length);
      for (size_t i = 0; i < length; ++i) {
        ASSERT_EQ(out[i], Cp437ToLower(in[i])) << "byte " << (static_cast<unsigned char>(in[i]) + 0);
      }
      EXPECT_EQ(out[length], '#');  // nothing written past the end
    }
  }
}

TEST(Cp437Case, NamesCompareByAsciiCaseOnly) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Betreff", "BETREFF"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\x84", "\x8E"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("EMP", "EMPF"));
  EXPECT_LT(CompareIgnoringAsciiCase("abs", "BEZ"), 0);
  EXPECT_GT(CompareIgnoringAsciiCase("Z", "a"), 0);
  EXPECT_EQ(CompareIgnoringAsciiCase("mid", "MID"), 0);
  EXPECT_LT(CompareIgnoringAsciiCase("MI", "mid"), 0);
  EXPECT_GT(CompareIgnoringAsciiCase("mid", "MI"), 0);
  EXPECT_EQ(AsciiToLower('A'), 'a');
  EXPECT_EQ(AsciiToLower('Z'), 'z');
  EXPECT_EQ(AsciiToLower('@'), '@');
  EXPECT_EQ(AsciiToLower('['), '[');
  EXPECT_EQ(AsciiToLower('\x8E'), '\x8E');  // Ä keeps its case in a name
}

TEST(Cp437Conversion, GermanTextBothWays) {
  const std::string utf8 = "Größenänderung: Übel, ähnlich, Öl, süß, ½ §";
  const std::string cp437 = "Gr\x94\xE1" "en\x84nderung: \x9A" "bel, \x84hnlich, \x99l, s\x81\xE1, \xAB \x15";
  // § has no place in the upper half: the conversion gives '?'.
  std::string expected = cp437;
  expected.back() = '?';
  EXPECT_EQ(Utf8ToCp437(utf8), expected);
  EXPECT_EQ(Cp437ToUtf8(expected), "Größenänderung: Übel, ähnlich, Öl, süß, ½ ?");
}

TEST(Cp437Conversion, EveryHighByteSurvivesTheRoundTrip) {
  for (int c = 0; c < 256; ++c) {
    std::string byte(1, static_cast<char>(c));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(byte)), byte) << c;
  }
  // Control characters are line ends and tabs in files, not symbols.
  EXPECT_EQ(Cp437ToUtf8("\r\n\t\x1A"), "\r\n\t\x1A");
}

TEST(Cp437Conversion, BrokenUtf8CostsOneByteEach) {
  EXPECT_EQ(Utf8ToCp437("a\xC3"), "a?");          // cut off
  EXPECT_EQ(Utf8ToCp437("\xC3(b"), "?(b");        // bad continuation
  EXPECT_EQ(Utf8ToCp437("\xFF\xFEx"), "??x");     // no lead byte
  EXPECT_EQ(Utf8ToCp437("\xF0\x9F\x98\x80!"), "?!");  // outside the code page
  EXPECT_EQ(Utf8ToCp437("β"), "\xE1");            // beta shares the sharp s
}

}  // namespace
