// The message table, the report layout and the stop path.
#include "app/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/filter_context.h"
#include "util/cp437.h"

namespace {

TEST(MessageTable, TextsAreCodePage437) {
  EXPECT_STREQ(MessageText(2), "Zu wenig Speicher");
  // "ö" of "geöffnet" is 0x94 in code page 437.
  EXPECT_EQ(std::string(MessageText(3)), "Datei '%s' kann nicht ge\x94" "ffnet werden");
  EXPECT_EQ(std::string(MessageText(96)), "aA\x81\x9AiInNeE");
  EXPECT_STREQ(MessageText(76), "");
  EXPECT_STREQ(MessageText(99), "");
  EXPECT_STREQ(MessageText(109), "Bei EINMAL=~ fehlt der Dateiname");
  EXPECT_STREQ(MessageText(110), "");
  // EXPECT_STREQ fails on a null pointer, so even an index of -1 must yield a real string.
  EXPECT_STREQ(MessageText(-1), "");
}

TEST(MessageTable, BannerNamesProgramAndVersion) {
  std::string banner = MessageText(0);
  EXPECT_NE(banner.find("Sortwerk 1.41"), std::string::npos) << banner;
}

TEST(MessageTable, HiddenTextsAreStoredShiftedByOne) {
  for (int index : {15, 74, 103}) {
    std::string stored = MessageText(index);
    std::string shown = HiddenText(index);
    // An empty text would skip the loop and pass unchecked; equal sizes keep shown[i] in range.
    ASSERT_FALSE(shown.empty()) << index;
    ASSERT_EQ(stored.size(), shown.size()) << index;
    for (size_t i = 0; i < stored.size(); ++i) {
      // Without the casts a signed char would spoil the sum: a shown 0x7F gives 128, but the
      // stored 0x80 reads as -128.
      EXPECT_EQ(static_cast<unsigned char>(stored[i]), static_cast<unsigned char>(shown[i]) + 1)
          << "message " << index << " position " << i;
    }
  }
}

// Surplus arguments are dropped, a fourth %s inserts nothing, and %.1s takes at most one
// character, so "C:\TMP" gives "C". %% becomes a single %, while %d takes no argument and is
// copied.
TEST(FormatMessage, PlaceholdersTakeArgumentsInOrder) {
  struct Case {
    const char* text;
    const char* a1;
    const char* a2;
    const char* a3;
    const char* expected;
  } cases[] = {
      {"Datei '%s' fehlt", "A.TXT", "", "", "Datei 'A.TXT' fehlt"},
      {"'%s' [%s]", "x", "y", "z", "'x' [y]"},
      {"%s (0x%s) %s", "a", "b", "c", "a (0xb) c"},
      {"Laufwerk %.1s\n", "C:\\TMP", "", "", "Laufwerk C\n"},
      {"Laufwerk %.1s", "", "", "", "Laufwerk "},
      {"100%% und %d", "", "", "", "100% und %d"},
      // An argument is inserted as it stands, never read as a format.
      {"<%s>", "%s%n%x", "no", "", "<%s%n%x>"},
      {"%s%s%s%s", "1", "2", "3", "123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatMessage(c.text, c.a1, c.a2, c.a3), c.expected) << c.text;
  }
  // A null argument counts as empty text, and trailing arguments may be left out.
  EXPECT_EQ(FormatMessage("<%s>", nullptr), "<>");
}

}  // namespace
