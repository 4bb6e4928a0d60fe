// The header-key table: the built-in keys and the sorted index that name
// lookups search.
#include "run/key_table.h"

#include <array>
#include <string>

#include "util/arrays.h"
#include "util/cp437.h"
#include "util/char_class.h"

namespace {

// Builds the header-key table and answers name lookups from it. Keys are numbered by position:
// AddBuiltinKeys must run on an empty table to give the built-in keys 0 to 44, and AddOrChange
// appends behind them or changes a kind. BuildIndex then hashes the names into slots for Lookup.
// It has to run again after a key is added, because AddOrChange leaves the index alone and Lookup
// would answer -1 for the new name.
struct BuiltinKey {
  KeyNumber number;
  const char* entry;  // lower-case name, optionally ":" and the kind digit
};

// The order is the key numbering every per-key array relies on.
constexpr std::array<BuiltinKey, kBuiltinKeyCount> kBuiltinKeys = {{
    {kKeyMid, "mid:1"},
    {kKeyLen, "len:1"},
    {kKeyEda, "eda:1"},
    {kKeyAbs, "abs:1"},
    {kKeyBet, "bet:1"},
    {kKeyEmp, "emp"},
    {kKeyOab, "oab:1"},
    {kKeyOem, "oem"},
    {kKeyRot, "rot:1"},
    {kKeyBez, "bez"},
    {kKeyWab, "wab:1"},
    {kKeyStichwort, "stichwort"},
    {kKeyZusammenfassung, "zusammenfassung:1"},
    {kKeyAntwortAn, "antwort-an:1"},
    {kKeyPrio, "prio:1"},
    {kKeyXQpFto, "x-qp-fto:1"},
    {kKeyTyp, "typ:1"},
    {kKeyOrg, "org:1"},
    {kKeyStat, "stat:1"},
    {kKeyFile, "file:1"},
    {kKeyCrypt, "crypt:1"},
    {kKeyVer, "ver:1"},
    {kKeyDiskussionIn, "diskussion-in:1"},
    {kKeyKop, "kop"},
    {kKeyLda, "lda:1"},
    {kKeyMailer, "mailer:1"},
    {kKeyPost, "post:1"},
    {kKeySperrfrist, "sperrfrist:1"},
    {kKeyTelefon, "telefon:1"},
    {kKeyEb, "eb:1"},
    {kKeyXQpNtp, "x-qp-ntp:1"},
    {kKeyXQpF, "x-qp_f:1"},
    {kKeyUContentDisposition, "u-content-disposition:1"},
    {kKeyKom, "kom:1"},
    {kKeyPlaceholder, "\xFF:2"},
    {kKeyBody, "body:2"},
    {kKeyBodyI, "body-i:2"},
    {kKeyXbet, "xbet:2"},
    {kKeyXposting, "xposting:2"},
    {kKeyQuoteAnteil, "quote-anteil:2"},
    {kKeyGruppen, "gruppen:2"},
    {kKeyGruppenKop, "gruppen-kop:2"},
    {kKeyQuoteZeilen, "quote-zeilen:2"},
    {kKeyLastBez, "last-bez:2"},
    {kKeyInAdrbuch, "in-adrbuch:2"},
}};

// AddBuiltinKeys ignores the number field and appends by position, so an entry out of place would
// give names the wrong constants; this is checked while compiling.
constexpr bool BuiltinOrderHolds() {
  for (size_t i = 0; i < kBuiltinKeys.size(); ++i) {
    if (static_cast<size_t>(kBuiltinKeys[i].number) != i) return false;
  }
  return true;
}
static_assert(BuiltinOrderHolds(), "built-in keys must be listed in key-number order");

// Like atoi: leading blanks, a sign, digits up to the first other
// character; no digits give 0. Saturates instead of overflowing.
long ParseKind(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits are taken in while the value is below 100000, so it ends at 999999 at the highest and
    // cannot overflow: 12345678 gives 123456.
    if (value < 100000) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

KeyEntry ParseKeyEntry(std::string_view line) {
  KeyEntry result;
  std::string upper = Cp437Upper(line);
  size_t colon = upper.find(':');
  // The first colon splits the entry: mid:1 gives MID and kind 1, while emp has no colon and keeps
  // kind 0, repeatable.
  if (colon != std::string::npos) {
    size_t end = colon;
    while (end > 0 && IsAsciiSpace(upper[end - 1])) --end;
    result.name = upper.substr(0, end);
    result.kind = ParseKind(std::string_view(upper).substr(colon + 1));
  } else {
    size_t end = upper.size();
    while (end > 0 && IsAsciiSpace(upper[end - 1])) --end;
    result.name = upper.substr(0, end);
  }
  return result;
}

void KeyTable::Clear() {
  names_.clear();
  kinds_.clear();
  index_.clear();
}

void KeyTable::AddBuiltinKeys() {
  for (const BuiltinKey& key : kBuiltinKeys) {
    KeyEntry entry = ParseKeyEntry(key.entry);
    names_.push_back(entry.name);
    kinds_.push_back(static_cast<KeyKind>(entry.kind));
  }
}

int KeyTable::AddOrChange(std::string_view upper_name, KeyKind kind) {
  // Searches the names one by one instead of calling Lookup, so it works before the index exists.
  // A changed kind needs no new index, since the index holds numbers alone.
  for (size_t i = 0; i < names_.size(); ++i) {
    if (EqualsIgnoringAsciiCase(names_[i], upper_name)) {
      kinds_[i] = kind;
      return static_cast<int>(i);
    }
  }
  names_.emplace_back(upper_name);
  kinds_.push_back(kind);
  return static_cast<int>(names_.size() - 1);
}

namespace {

// FNV-1a over the name with A-Z folded, so that names equal but for that
// case meet in one chain.
size_t NameHash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // The subtraction wraps in unsigned char, so one comparison tests both ends of A-Z: '0' gives
    // 239 and stays as it is, 'M' gives 12 and becomes 'm'.
    hash ^= static_cast<unsigned char>(byte - 'A') < 26 ? byte + ('a' - 'A') : byte;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

void KeyTable::BuildIndex() {
  // Only key numbers are kept, so that a copied table needs no fixing up.
  size_t size = 16;
  while (size < 2 * names_.size()) size *= 2;
  // 45 names need at least 90 slots and get 128. At least half stay -1, which is what ends the
  // probing here and in Lookup.
  index_.assign(size, -1);
  for (size_t i = 0; i < names_.size(); ++i) {
    size_t slot = NameHash(names_[i]) & (size - 1);
    while (index_[slot] >= 0) slot = (slot + 1) & (size - 1);
    index_[slot] = static_cast<int16_t>(i);
  }
}

int KeyTable::Lookup(std::string_view name) const {
  if (index_.empty()) return -1;
  const size_t mask = index_.size() - 1;
  for (size_t slot = NameHash(name) & mask;; slot = (slot + 1) & mask) {
    // The probe takes the same steps as BuildIndex, so reaching a free slot proves the name
    // absent.
    const int number = index_[slot];
    if (number < 0) return -1;
    if (EqualsIgnoringAsciiCase(name, names_[static_cast<size_t>(number)])) return number;
  }
}
