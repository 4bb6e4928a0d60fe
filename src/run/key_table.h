// The table of header keys that patterns may test and rewrite.
//
// Every known key has a number: 0-33 are the ZConnect header keys, 34 a
// placeholder, 35-44 the pseudo-headers the program derives from a message,
// and SORTWERK.DEF (in the program's directory, read by
// config/key_definitions) adds further keys from 45 on or changes whether a
// built-in key may repeat. Per-key arrays elsewhere have one slot per key
// number, so Count() bounds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The built-in key numbers; their order is fixed (see key_table.cpp).
enum KeyNumber : int {
  kKeyMid = 0,
  kKeyLen = 1,
  kKeyEda = 2,
  kKeyAbs = 3,
  kKeyBet = 4,
  kKeyEmp = 5,
  kKeyOab = 6,
  kKeyOem = 7,
  kKeyRot = 8,
  kKeyBez = 9,
  kKeyWab = 10,
  kKeyStichwort = 11,
  kKeyZusammenfassung = 12,
  kKeyAntwortAn = 13,
  kKeyPrio = 14,
  kKeyXQpFto = 15,
  kKeyTyp = 16,
  kKeyOrg = 17,
  kKeyStat = 18,
  kKeyFile = 19,
  kKeyCrypt = 20,
  kKeyVer = 21,
  kKeyDiskussionIn = 22,
  kKeyKop = 23,
  kKeyLda = 24,
  kKeyMailer = 25,
  kKeyPost = 26,
  kKeySperrfrist = 27,
  kKeyTelefon = 28,
  kKeyEb = 29,
  kKeyXQpNtp = 30,
  kKeyXQpF = 31,
  kKeyUContentDisposition = 32,
  kKeyKom = 33,
  kKeyPlaceholder = 34,  // the single byte 0xFF; never matches a real header
  kKeyBody = 35,
  kKeyBodyI = 36,
  kKeyXbet = 37,
  kKeyXposting = 38,
  kKeyQuoteAnteil = 39,
  kKeyGruppen = 40,
  kKeyGruppenKop = 41,
  kKeyQuoteZeilen = 42,
  kKeyLastBez = 43,
  kKeyInAdrbuch = 44,
  kBuiltinKeyCount = 45,
};

// What a key is.
enum KeyKind : uint8_t {
  kKindRepeatable = 0,  // may occur several times in a header
  kKindOnce = 1,        // occurs once
  kKindPseudo = 2,      // derived from the message, not a header line
};

class KeyTable {
 public:
  // Number of keys: 45 plus the new keys of SORTWERK.DEF (0 before the
  // table is built).
  int Count() const { return static_cast<int>(names_.size()); }
  // The key's name in upper case (as the program upper-cases: also ä ö ü).
  // REQUIRES: 0 <= number < Count().
  const std::string& Name(int number) const { return names_[static_cast<size_t>(number)]; }
  // REQUIRES: 0 <= number < Count().
  KeyKind Kind(int number) const { return kinds_[static_cast<size_t>(number)]; }
  // The key number of `name` (compared ignoring the case of A-Z), or -1.
  int Lookup(std::string_view name) const;

  // Building (used by BuildKeyTable and by tests that need a table without
  // a defaults file).
  void Clear();
  // Enters the 45 built-in keys as numbers 0-44.
  void AddBuiltinKeys();
  // Adds a key with the next number, or, when a key of that name exists
  // (ignoring the case of A-Z), only replaces its kind. Returns its number.
  int AddOrChange(std::string_view upper_name, KeyKind kind);
  // Builds the hash index that Lookup searches.
  void BuildIndex();

 private:
  std::vector<std::string> names_;
  std::vector<KeyKind> kinds_;
  // Open addressing over the name hash (case of A-Z folded): key numbers,
  // -1 for a free slot; a power of two in size, at most half full.
  std::vector<int16_t> index_;
};

// One entry "name[:kind]" as SORTWERK.DEF writes it (the built-in keys are
// listed the same way): the name in upper case without trailing blanks, and
// the kind as atoi reads it (0 when none is given).
struct KeyEntry {
  std::string name;
  long kind = 0;
};
KeyEntry ParseKeyEntry(std::string_view line);
