// The header-key table: the built-in keys, their numbering and the lookup.
#include "run/key_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "util/cp437.h"

namespace {

// The table as the run builds it when SORTWERK.DEF adds nothing.
KeyTable BuiltinTable() {
  // The index is built once the keys are in, the same order as in the report fixture.
  KeyTable table;
  table.AddBuiltinKeys();
  table.BuildIndex();
  return table;
}

struct BuiltinRow {
  int number;
  const char* name;
  KeyKind kind;
};

// The rows are a sample checked by number, name and kind, while the loop over the table covers all
// keys. Adding a built-in key changes the count of 45, and the count of 11 too if its kind is
// kKindPseudo.
TEST(KeyTable, BuiltinKeysHaveTheirNumbersNamesAndKinds) {
  const std::vector<BuiltinRow> rows = {
      {kKeyMid, "MID", kKindOnce},          {kKeyEmp, "EMP", kKindRepeatable},
      {kKeyOem, "OEM", kKindRepeatable},    {kKeyBez, "BEZ", kKindRepeatable},
      {kKeyStichwort, "STICHWORT", kKindRepeatable},
      {kKeyKop, "KOP", kKindRepeatable},    {kKeyXQpF, "X-QP_F", kKindOnce},
      {kKeyKom, "KOM", kKindOnce},          {kKeyPlaceholder, "\xFF", kKindPseudo},
      {kKeyBody, "BODY", kKindPseudo},      {kKeyBodyI, "BODY-I", kKindPseudo},
      {kKeyInAdrbuch, "IN-ADRBUCH", kKindPseudo},
      {kKeyUContentDisposition, "U-CONTENT-DISPOSITION", kKindOnce},
  };
  KeyTable table = BuiltinTable();
  ASSERT_EQ(table.Count(), 45);
  for (const BuiltinRow& row : rows) {
    EXPECT_EQ(table.Name(row.number), row.name) << row.number;
    EXPECT_EQ(table.Kind(row.number), row.kind) << row.name;
  }
  int pseudo = 0;
  for (int number = 0; number < table.Count(); ++number) {
    // This also rules out two keys with the same name, since one lookup cannot return both
    // numbers.
    if (table.Kind(number) == kKindPseudo) ++pseudo;
    // Every key finds itself, whatever the case of its letters.
    EXPECT_EQ(table.Lookup(table.Name(number)), number) << table.Name(number);
    EXPECT_EQ(table.Lookup(Cp437Lower(table.Name(number))), number) << table.Name(number);
  }
  EXPECT_EQ(pseudo, 11);
}

// A beginning such as "em", a longer word such as "empx" and a trailing blank all give -1. Lookup
// does not trim; ParseKeyEntry does.
TEST(KeyTable, LookupMatchesWholeNamesOnly) {
  KeyTable table = BuiltinTable();
  const std::vector<std::pair<std::string, int>> cases = {
      {"Antwort-An", kKeyAntwortAn}, {"x-qp-FTO", kKeyXQpFto}, {"em", -1},
      {"emp ", -1},                  {"empx", -1},             {"", -1},
      {"body-", -1},                 {"zzz", -1},              {"\xFF", kKeyPlaceholder},
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(table.Lookup(name), number) << name;
}

struct EntryCase {
  const char* line;
  const char* name;
  long kind;
};

TEST(KeyTable, EntriesSplitAtTheFirstColonAndReadTheKindLikeAtoi) {
  // A missing or unreadable number gives kind 0, -3 passes unchecked, and "x:1:0" stops reading at
  // the second colon. An empty name is kept. The last literal is split because "be" would
  // otherwise be read as more hex digits of the escape; its \x81 becomes \x9A, the capital form in
  // code page 437.
  const std::vector<EntryCase> cases = {
      {"mid:1", "MID", 1},   {"emp", "EMP", 0},       {"X-A : +1", "X-A", 1}, {"x:-3", "X", -3},
      {"x:abc", "X", 0},     {"x:1:0", "X", 1},       {"x \t", "X", 0},       {" :1", "", 1},
      {"x-\x81" "ber", "X-\x9A" "BER", 0},
  };
  for (const EntryCase& row : cases) {
    KeyEntry entry = ParseKeyEntry(row.line);
    EXPECT_EQ(entry.name, row.name) << row.line;
    EXPECT_EQ(entry.kind, row.kind) << row.line;
  }
}

}  // namespace
