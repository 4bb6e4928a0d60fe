// SORTWERK.DEF read into the key table: new keys, changed kinds, bad lines.
#include "config/key_definitions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/config_fixture.h"
#include "run/filter_context.h"
#include "run/key_table.h"
#include "run/messages.h"
#include "util/cp437.h"

namespace {

// Each test goes through Build, which reads the definitions afresh into a new table, so no keys
// carry over from one row to the next.
class KeyDefinitionsTest : public ConfigFixture {
 protected:
  // Builds the table with SORTWERK.DEF holding `content` (none: no file)
  // beside a program in the directory "prog".
  KeyTable Build(const std::optional<std::string>& content) {
    MakeDirectory("prog");
    // Nothing here removes a file written by an earlier call, so a test that wants none has to ask
    // for that first.
    if (content) WriteFile("prog/SORTWERK.DEF", *content);
    KeyTable table;
    // The path names the program, which does not have to exist. The definitions are looked for in
    // its directory.
    BuildKeyTable(Path("prog/sortwerk"), table, Reporter(TheContext()));
    return table;
  }
};

// The count is that of the whole table. With 45 built-in keys, 46 means one new key and 45 means
// that just a kind was changed.
struct DefCase {
  const char* what;
  std::string content;
  int count;
  std::vector<std::pair<std::string, KeyKind>> keys;  // name found with kind
};

TEST_F(KeyDefinitionsTest, DefaultsFileAddsKeysAndChangesKinds) {
  // A kind that is absent or not a number counts as 0, and signs are accepted, so "+1" gives 1 and
  // "-0" gives 0. For a repeated name the last line wins without adding a key.
  const std::vector<DefCase> cases = {
      {"new key with kind 1", "X-Foo:1\r\n", 46, {{"X-FOO", kKindOnce}}},
      {"new key without kind", "X-Foo\r\n", 46, {{"x-foo", kKindRepeatable}}},
      {"built-in kind changed", "emp:1\r\nKOM : 0\r\n", 45,
       {{"EMP", kKindOnce}, {"kom", kKindRepeatable}}},
      {"same new name twice", "X-Foo\r\nx-foo : 1\r\n", 46, {{"X-FOO", kKindOnce}}},
      {"comments, empty lines, LF only", "# c\n;d:7\n\nX-A: +1\nX-B:abc\nX-C:-0\n", 48,
       {{"X-A", kKindOnce}, {"X-B", kKindRepeatable}, {"X-C", kKindRepeatable}}},
      {"trailing blanks without a colon", "X-Trail  \t\r\n", 46, {{"X-TRAIL", kKindRepeatable}}},
      {"upper-casing includes umlauts", "x-\x81" "ber:1\r\n", 46, {{"X-\x9A" "BER", kKindOnce}}},
      {"only the first colon splits", "X-Q:1:0\r\n", 46, {{"X-Q", kKindOnce}}},
  };
  EXPECT_EQ(Build(std::nullopt).Count(), kBuiltinKeyCount);  // no SORTWERK.DEF
  for (const DefCase& row : cases) {
    KeyTable table = Build(row.content);
    EXPECT_EQ(table.Count(), row.count) << row.what;
    for (const auto& [name, kind] : row.keys) {
      int number = table.Lookup(name);
      // A negative number means that the name was not found, and Kind must not be asked with it.
      ASSERT_GE(number, 0) << row.what << ": " << name;
      EXPECT_EQ(table.Kind(number), kind) << row.what << ": " << name;
    }
    // The built-in numbering is untouched, new keys follow in file order.
    EXPECT_EQ(table.Lookup("body"), kKeyBody) << row.what;
    // If a name were entered twice, Lookup would return the same number for both entries and one
    // of them would fail here.
    for (int number = 0; number < table.Count(); ++number) {
      EXPECT_EQ(table.Lookup(table.Name(number)), number) << row.what;
    }
  }
  KeyTable ordered = Build("X-Z\r\nX-A\r\n");
  // The built-in keys take 0 to 44, so the first new key gets 45. X-Z stands before X-A in the
  // file, which rules out sorting by name.
  EXPECT_EQ(ordered.Lookup("x-z"), 45);
  EXPECT_EQ(ordered.Lookup("x-a"), 46);
}

struct DefErrorCase {
  const char* what;
  std::string content;
  std::string report;
};

TEST_F(KeyDefinitionsTest, BadDefaultsLinesStopTheRun) {
  // The first row has a valid line before the bad one, so an error also stops the run after keys
  // have been accepted.
  const std::vector<DefErrorCase> cases = {
      {"kind 2", "X-Ok:1\r\nX-Bar:2\r\n",
       "[79] " + Utf8ToCp437("In SORTWERK.DEF: Ungültiger Zahlenwert für Kennung")},
      {"negative kind", "X-Bar:-1\r\n",
       "[79] " + Utf8ToCp437("In SORTWERK.DEF: Ungültiger Zahlenwert für Kennung")},
      {"a line of blanks", "   \r\n", "[80] Syntaxfehler bei N-HEADER"},
      {"empty name before the colon", " :1\r\n", "[80] Syntaxfehler bei N-HEADER"},
  };
  for (const DefErrorCase& row : cases) {
    SCOPED_TRACE(row.what);
    std::string out = StopOutput([&] { Build(row.content); });
    // The message is converted to the form in which the console shows it. The line end after it
    // makes sure that nothing follows on the same line.
    EXPECT_NE(out.find(Shown(row.report) + "\n"), std::string::npos) << row.what << ": " << out;
  }
}

}  // namespace
