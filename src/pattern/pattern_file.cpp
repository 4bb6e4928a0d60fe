// Loading pattern files: the keyword table, the conversion of one pattern's
// keyword values into a PatternRecord, the consistency check, and the walk
// over all files that builds the pattern list.
#include "pattern/pattern_file.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "run/messages.h"
#include "config/host_config.h"
#include "run/key_table.h"
#include "config/options.h"
#include "pattern/evaluation.h"
#include "match/search_text.h"
#include "pattern/duplicate_cache.h"
#include "pattern/search_expression.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "util/cp437.h"
#include "util/char_class.h"

namespace {

// The message names the pattern file and line being read before its text.
constexpr unsigned Located(unsigned number) { return number | kPatternLocation; }

// Longest line piece the first pass and the once-file reader look at.
constexpr size_t kProbeLineLength = 8191;
constexpr size_t kOnceLineLength = 255;

// Highest register a variable may select before the reply prefix shifts it.
constexpr int kMaxSubexpression = 5;


// The result is a view into the caller's text, so that text must outlive it. A text of nothing but
// blanks comes back empty.
std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view SkipLeadingBlanks(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  return text;
}

// The value buffer of the pattern keywords: one slot per keyword, bound to
// the option list that reads one pattern at a time.
struct PatternKeywordTable {
  // Its entries hold the addresses of the slots below, so the table must stay where it is once
  // Register has run. That is why g_keywords keeps it on the heap.
  OptionList list;
  // Lower-cased key names, the option list's keyword texts; never resized
  // after registration, so the texts stay where the list points.
  std::vector<std::string> key_names;
  // One value list per search key, indexed by key number. The option list points at the elements,
  // so the array is allocated once and not resized.
  std::unique_ptr<StrArray[]> key_values;
  int key_count = 0;

  bool oder = false, verschieben = false, beziehen = false, phys = false, anhaengen = false;
  bool binaer = false, puffer = false, grund = false, stop = false, abbruch = false;
  bool del = false, amende = false, archiv = false, ausgabe = false, erhalten = false;
  bool original = false, lowprio = false, debug = false, inaktiv = false;
  bool persoenlich = false;
  StrArray loeschen, brett, exports, batch, senden, suchen, text, n_stichwort, imports;
  StrArray n_header, attribut;
  OptionalText ziel, titel, name, einmal, reimport, markieren, n_diskussion_in, n_antwort_an;
  OptionalText server, doppelt;
  // -1 stands for "not given"; CheckPattern tests for exactly this value.
  int16_t swap = -1;
  OptionalText variables[kPatternVariableCount];

  // The same table serves one pattern after another, so a slot left out here would carry its value
  // into the next pattern. A new keyword field needs a line in one of these groups. The key names
  // and the registration in the option list stay as they are.
  void Clear() {
    for (int key = 0; key < key_count; ++key) key_values[key].RemoveAll();
    for (bool* flag : {&oder, &verschieben, &beziehen, &phys, &anhaengen, &binaer, &puffer,
                       &grund, &stop, &abbruch, &del, &amende, &archiv, &ausgabe, &erhalten,
                       &original, &lowprio, &debug, &inaktiv, &persoenlich}) {
      *flag = false;
    }
    for (StrArray* values : {&loeschen, &brett, &exports, &batch, &senden, &suchen, &text,
                             &n_stichwort, &imports, &n_header, &attribut}) {
      values->RemoveAll();
    }
    for (OptionalText* value : {&ziel, &titel, &name, &einmal, &reimport, &markieren,
                                &n_diskussion_in, &n_antwort_an, &server, &doppelt}) {
      value->reset();
    }
    for (OptionalText& value : variables) value.reset();
    swap = -1;
  }
};

// Null until the keywords are registered, which BuildPattern does on first use. The hint functions
// test for this and return an empty hint.
std::unique_ptr<PatternKeywordTable> g_keywords;

// Longest part of a pattern line a hint shows.
constexpr size_t kHintLineLength = 60;

// The hint that names the physical line of a keyword's value: the file,
// the line and its text. `target` is the keyword's slot in the table,
// `index` the value's place among the values of a list keyword.
std::string KeywordHint(const Reporter& report, const void* target, int index = 0) {
  // An empty string means "no hint" throughout: no table, a target that is not registered, or a
  // value the current pattern does not have.
  if (!g_keywords) return std::string();
  for (const OptionEntry& entry : g_keywords->list.entries) {
    if (entry.target != target) continue;
    // A keyword that has no source line at this index gives an empty hint. RuleHint depends on
    // this to go on to its next candidate.
    if (index < 0 || static_cast<size_t>(index) >= entry.sources.size()) return std::string();
    const OptionSource& source = entry.sources[static_cast<size_t>(index)];
    std::string text = source.text.substr(0, kHintLineLength);
    for (char& c : text) {
      if (c == '\t') c = ' ';
    }
    // The size tested is that of the full source line, not of the cut text. A line of 60
    // characters is shown whole, one of 61 shows its first 60 and the dots.
    if (source.text.size() > kHintLineLength) text += "...";
    return "Datei '" + report.PatternFileName() + "', Zeile " + std::to_string(source.line) +
           ": " + text;
  }
  return std::string();
}

constexpr const char* kVariableKeywords[kPatternVariableCount] = {
    "var0", "var1", "var2", "var3", "var4", "var5", "var6", "var7", "var8", "var9"};

// Binds each keyword to its slot by address. The names must all be in key_names before the first
// AddOption, because the list is given their c_str pointers; the reserve above the loop keeps them
// from moving while they are added.
void Register(PatternKeywordTable& table, const KeyTable& keys) {
  table.key_count = keys.Count();
  table.key_names.reserve(static_cast<size_t>(table.key_count));
  table.key_values = std::make_unique<StrArray[]>(static_cast<size_t>(table.key_count));
  for (int key = 0; key < table.key_count; ++key) {
    table.key_names.push_back(Cp437Lower(keys.Name(key)));
  }
  OptionList& list = table.list;
  list.report_unknown = true;
  list.quiet = false;
  // The kept source lines feed KeywordHint and the search for the pattern's first line in
  // BuildPattern. Without them, messages could not quote the offending line.
  list.keep_sources = true;
  // Only body keeps the case of its values: its search is case-sensitive.
  for (int key = 0; key < table.key_count; ++key) {
    AddOption(list, table.key_names[static_cast<size_t>(key)].c_str(),
              key == kKeyBody ? kOptionList : kOptionLowerList, &table.key_values[key]);
  }
  AddOption(list, "oder", kOptionFlag, &table.oder);
  AddOption(list, "loeschen", kOptionLowerList, &table.loeschen);
  AddOption(list, "verschieben", kOptionFlag, &table.verschieben);
  AddOption(list, "beziehen", kOptionFlag, &table.beziehen);
  AddOption(list, "phys", kOptionFlag, &table.phys);
  AddOption(list, "anhaengen", kOptionFlag, &table.anhaengen);
  AddOption(list, "brett", kOptionList, &table.brett);
  AddOption(list, "export", kOptionLowerList, &table.exports);
  AddOption(list, "batch", kOptionList, &table.batch);
  AddOption(list, "senden", kOptionLowerList, &table.senden);
  AddOption(list, "binaer", kOptionFlag, &table.binaer);
  AddOption(list, "ziel", kOptionText, &table.ziel);
  AddOption(list, "titel", kOptionText, &table.titel);
  AddOption(list, "suchen", kOptionList, &table.suchen);
  AddOption(list, "text", kOptionList, &table.text);
  AddOption(list, "puffer", kOptionFlag, &table.puffer);
  AddOption(list, "grund", kOptionFlag, &table.grund);
  AddOption(list, "name", kOptionText, &table.name);
  AddOption(list, "n-stichwort", kOptionList, &table.n_stichwort);
  AddOption(list, "stop", kOptionFlag, &table.stop);
  AddOption(list, "abbruch", kOptionFlag, &table.abbruch);
  AddOption(list, "einmal", kOptionLowerText, &table.einmal);
  AddOption(list, "del", kOptionFlag, &table.del);
  AddOption(list, "reimport", kOptionLowerText, &table.reimport);
  AddOption(list, "import", kOptionList, &table.imports);
  AddOption(list, "amende", kOptionFlag, &table.amende);
  AddOption(list, "swap", kOptionNumber, &table.swap);
  AddOption(list, "archiv", kOptionFlag, &table.archiv);
  AddOption(list, "ausgabe", kOptionFlag, &table.ausgabe);
  AddOption(list, "erhalten", kOptionFlag, &table.erhalten);
  AddOption(list, "markieren", kOptionText, &table.markieren);
  AddOption(list, "n-diskussion-in", kOptionText, &table.n_diskussion_in);
  AddOption(list, "n-antwort-an", kOptionText, &table.n_antwort_an);
  AddOption(list, "server", kOptionText, &table.server);
  AddOption(list, "original", kOptionFlag, &table.original);
  AddOption(list, "n-header", kOptionList, &table.n_header);
  AddOption(list, "attribut", kOptionLowerList, &table.attribut);
  AddOption(list, "lowprio", kOptionFlag, &table.lowprio);
  AddOption(list, "debug", kOptionFlag, &table.debug);
  AddOption(list, "inaktiv", kOptionFlag, &table.inaktiv);
  // The values are lower-cased on reading, so DefineVariable sees both the key name and the
  // expression in lower case.
  for (int i = 0; i < kPatternVariableCount; ++i) {
    AddOption(list, kVariableKeywords[i], kOptionLowerText, &table.variables[i]);
  }
  // Later keywords follow the variables, so that no earlier one moves.
  AddOption(list, "persoenlich", kOptionFlag, &table.persoenlich);
  AddOption(list, "doppelt", kOptionLowerText, &table.doppelt);
}

// The keyword count after the key lists: the table above, in its order.
constexpr int kPatternKeywordCount = 52;

// Appends to the target without emptying it first, so a record is expected to start with empty
// lists.
void CopyList(StrArray& from, StrArray& to, bool upper) {
  for (int i = 0; i < from.GetSize(); ++i) {
    std::string_view value = from.GetAt(i);
    to.Add(upper ? Cp437Upper(value) : std::string(value));
  }
}

// Whether `text` holds a "$" followed by a digit that no backslash escapes.
bool HasVariableReference(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '$' && text[i + 1] >= '0' && text[i + 1] <= '9' &&
        (i == 0 || text[i - 1] != '\\')) {
      return true;
    }
  }
  return false;
}

// One VARn definition (key:expression, lower-cased) into variable `index`.
void DefineVariable(const PatternParsing& parsing, PatternRecord& record, int index,
                    std::string_view value) {
  // A definition cannot refer to another variable. "bet:$1" stops the run, while "bet:\$1" passes
  // because the backslash escapes the dollar sign.
  if (HasVariableReference(value)) parsing.report.Stop(Located(kMsgVariableInVariable));
  // The array is allocated with the first variable a pattern defines, and then for the full count,
  // so that the index can be used directly. A pattern without variables keeps a null pointer here.
  if (!record.variables) {
    record.variables = std::make_unique<PatternVariable[]>(kPatternVariableCount);
  }
  size_t colon = value.find(':');
  // Without a colon, find returns npos and substr takes the whole value, so "bet" and "bet:" name
  // the same key.
  std::string key_name(value.substr(0, colon));
  int key = LookupKeyByName(parsing.keys, key_name);
  // Everything below takes the key as a valid number, so this relies on Stop not returning.
  if (key >= parsing.keys.Count()) parsing.report.Stop(Located(kMsgUnknownVariableKey), key_name.c_str());
  if (key == kKeyBody) parsing.report.Stop(Located(kMsgVariableNeedsBodyI));

  PatternVariable& variable = record.variables[index];
  variable.key = static_cast<int16_t>(key);
  // The variable owns its compiled expression, so an earlier one is released before the slot is
  // filled again. The pointer is cleared as well, since the early return below may leave the slot
  // without a new expression.
  if (variable.expression != nullptr) {
    FreeSearchPattern(variable.expression);
    variable.expression = nullptr;
  }
  variable.subexpression = 0;
  record.flags2 |= kFlag2HasVariables;
  // A key with no expression is a valid definition: the key is set, the expression stays null and
  // the subexpression 0.
  if (colon == std::string_view::npos || colon + 1 == value.size()) return;

  std::string expression(value.substr(colon + 1));
  int subexpression = 0;
  // An optional digit and colon select a group of the expression. In "bet:2:(a)(b)" the key is
  // "bet", the group is 2 and "(a)(b)" remains. A 6 in that place is above kMaxSubexpression and
  // stops, and so does "bet:2:" with nothing behind it.
  if (expression.size() >= 2 && expression[0] >= '0' && expression[0] <= '9' &&
      expression[1] == ':') {
    subexpression = expression[0] - '0';
    if (subexpression > kMaxSubexpression) parsing.report.Stop(Located(kMsgGroupNumberTooHigh));
    expression.erase(0, 2);
    if (expression.empty()) parsing.report.Stop(Located(kMsgSyntaxError));
  }

  // An "&" stands for a reply prefix such as "re: " or "re^2:".
  size_t at = FindUnescaped('&', expression);
  if (at != std::string::npos) {
    std::string_view after = std::string_view(expression).substr(at + 1);
    if (FindUnescaped('&', after) != std::string_view::npos) parsing.report.Stop(Located(kMsgSecondAmpersand));
    // Groups are numbered by their opening parentheses, so inserting two groups at the "&" shifts
    // those that open behind it. For "1:&(.*)" none opens before the "&", 0 is less than 1, and
    // group 1 becomes 3. For "1:(x)&" one opens before it, and group 1 stays 1. The count has to
    // be taken before the replacement below changes the text.
    int opened = 0;
    for (size_t i = 0; i < at; ++i) opened += expression[i] == '(' ? 1 : 0;
    // The inserted text holds two groups of its own.
    if (opened < subexpression) subexpression += 2;
    expression.replace(at, 1, kReplyPrefixText);
  }
  if (!expression.empty() && expression[0] == '~') parsing.report.Warning(Located(kMsgTildeInVariable));

  // The compiled pattern now belongs to the variable, whose destructor frees it.
  variable.expression = CompileSearchText(parsing.report, parsing.search_mode, expression);
  variable.subexpression = static_cast<uint8_t>(subexpression);
}

// The N-HEADER values: "key: value" sets a header, "~key" removes it.
void AddHeaderEdits(const PatternParsing& parsing, PatternRecord& record, StrArray& values) {
  const KeyTable& keys = parsing.keys;
  // header_edit_keys and header_edit_values run in parallel: each edit adds one entry to both, and
  // the same index belongs together. An empty stored value means removal.
  for (int i = 0; i < values.GetSize(); ++i) {
    std::string_view edit = values.GetAt(i);
    // The hint lasts for one pass of the loop, so a stop further down quotes the line of this very
    // value. KeywordHint finds the keyword by the address of `values`, so the caller has to pass
    // the table's own list and not a copy.
    MessageHint hint(KeywordHint(parsing.report, &values, i));
    size_t colon = edit.find(':');
    std::string_view key_part = TrimTrailingBlanks(edit.substr(0, colon));
    std::string_view value_part;
    if (colon != std::string_view::npos) {
      value_part = edit.substr(colon + 1);
      // Extra colons and blanks in front of the value are dropped: "bet:: x" sets "x".
      while (!value_part.empty() && (value_part.front() == ':' || IsAsciiSpace(value_part.front()))) {
        value_part.remove_prefix(1);
      }
      value_part = TrimTrailingBlanks(value_part);
    }
    bool removal = false;
    if (!key_part.empty() && key_part.front() == '~') {
      removal = true;
      // Blanks are allowed between the tilde and the key, so "~ bet" removes the same header as
      // "~bet".
      key_part = SkipLeadingBlanks(key_part.substr(1));
    }
    int key = keys.Lookup(key_part);
    // A removal must not carry a value: "~bet: x" is a syntax error, as is an unknown key or one
    // of the pseudo kind.
    if (key < 0 || keys.Kind(key) == kKindPseudo || (removal && !value_part.empty())) {
      parsing.report.Stop(Located(kMsgHeaderEditSyntax));
    }
    if (key == kKeyEmp) parsing.report.Stop(Located(kMsgHeaderEditOnEmp));
    record.header_edit_keys.Add(key);
    // A set with no value is stored as one blank, because an empty text would read as a removal.
    // So "bet:" adds " " and "~bet" adds "".
    record.header_edit_values.Add(removal ? std::string_view() : value_part.empty() ? " " : value_part);
  }
}

// Expects lower-case words, which the registration of "attribut" as a lower-cased list provides.
// The result 0 means "unknown word", so it cannot serve as an attribute.
uint8_t AttributeBit(std::string_view word) {
  if (word == "halten" || word == "h") return kAttributeHalten;
  if (word == "loeschen" || word == "l\x94schen" || word == "l") return kAttributeLoeschen;
  if (word == "gelesen" || word == "g") return kAttributeGelesen;
  if (word == "farbig" || word == "f") return kAttributeFarbig;
  return 0;
}

void ReadAttributes(const PatternParsing& parsing, PatternRecord& record, StrArray& values) {
  for (int i = 0; i < values.GetSize(); ++i) {
    std::string_view rest = values.GetAt(i);
    MessageHint hint(KeywordHint(parsing.report, &values, i));
    // Takes one word per round, up to the next plus sign: "h+f" sets the bits for halten and
    // farbig. An empty word has no bit, so an empty value, "h+" and "h++f" all stop with the
    // syntax message. Several values add to the same bits.
    for (;;) {
      size_t plus = rest.find('+');
      uint8_t bit = AttributeBit(rest.substr(0, plus));
      if (bit == 0) parsing.report.Stop(Located(kMsgAttributeSyntax));
      record.attributes |= bit;
      if (plus == std::string_view::npos) break;
      rest.remove_prefix(plus + 1);
    }
  }
}

// One condition per search-key list value, chained in key-number order and
// joined to the pattern's first result.
void AddKeyListConditions(const PatternParsing& parsing, PatternKeywordTable& table,
                          PatternRecord& record, StepOperator op) {
  Condition& condition = record.condition;
  int previous = -1;
  for (int key = 0; key < table.key_count; ++key) {
    StrArray& values = table.key_values[key];
    for (int i = 0; i < values.GetSize(); ++i) {
      std::string_view value = values.GetAt(i);
      MessageHint hint(KeywordHint(parsing.report, &values, i));
      Comparison comparison = Comparison::Match;
      // A leading comparison sign counts for numeric keys alone: "<100" becomes Less with the
      // value "100". For other keys the sign stays part of the value given to BuildLeaf. The test
      // for an empty value must come before front().
      if (IsNumericKey(key) && !value.empty()) {
        switch (value.front()) {
          case '<': comparison = Comparison::Less; break;
          case '>': comparison = Comparison::Greater; break;
          case '~': comparison = Comparison::NoMatch; break;
          default: break;
        }
        if (comparison != Comparison::Match) value.remove_prefix(1);
      }
      int leaf = BuildLeaf(parsing, condition, key, comparison, 0, value);
      // Each new leaf is joined to the one before it; the first has no predecessor, which the
      // starting value -1 marks.
      if (previous >= 0) AddStep(parsing.report, condition, leaf, previous, op);
      previous = leaf;
    }
  }
  // Ties the end of the chain back to index 0. For leaves 0, 1 and 2 the steps added are 1 with 0,
  // 2 with 1, and here 0 with 2. If the last leaf is itself 0, or there was none (-1), nothing is
  // left to join.
  if (previous > 0) AddStep(parsing.report, condition, 0, previous, op);
}

// Turns the filled table into a record. The order matters: the SUCHEN expressions come before the
// key lists, which join themselves to the first result, and the sends and imports must be copied
// before TITEL is looked at. The record has to be fresh, since its lists are appended to. Errors
// in a value end in a stop with a hint to its line.
void ConvertSlots(const PatternParsing& parsing, PatternKeywordTable& table, PatternRecord& record) {
  // ODER changes the joins between SUCHEN expressions and between key values alike.
  const StepOperator op = table.oder ? StepOperator::Or : StepOperator::And;
  Condition& condition = record.condition;

  // 1. SUCHEN expressions, each further one joined to the first.
  for (int i = 0; i < table.suchen.GetSize(); ++i) {
    MessageHint hint(KeywordHint(parsing.report, &table.suchen, i));
    int result = ParseSearchExpression(parsing, table.suchen.GetAt(i), condition);
    // The first expression has nothing to join yet; each later one is combined with index 0.
    if (i > 0) AddStep(parsing.report, condition, 0, result, op);
  }
  // 2. The search-key lists.
  AddKeyListConditions(parsing, table, record, op);
  // 3. The plain lists.
  CopyList(table.brett, record.boards, false);
  // An export takes two entries, the path and its kind, so the list size is twice the number of
  // exports. The kind "f" is provisional: ClassifyExports changes it to "d" for an existing
  // directory.
  for (int i = 0; i < table.exports.GetSize(); ++i) {
    record.exports.Add(Cp437Upper(table.exports.GetAt(i)));
    record.exports.Add("f");
  }
  CopyList(table.senden, record.sends, true);
  CopyList(table.batch, record.batches, false);
  CopyList(table.text, record.texts, false);
  CopyList(table.imports, record.imports, false);
  // 4.-7. Header edits and attributes.
  AddHeaderEdits(parsing, record, table.n_header);
  ReadAttributes(parsing, record, table.attribut);
  // N-STICHWORT is a short form of a header edit: each value is added as an edit of the Stichwort
  // key, behind the N-HEADER ones.
  for (int i = 0; i < table.n_stichwort.GetSize(); ++i) {
    record.header_edit_keys.Add(kKeyStichwort);
    record.header_edit_values.Add(table.n_stichwort.GetAt(i));
  }
  if (table.titel) {
    // With a send or an import, TITEL is kept as a title of its own; otherwise it turns into a
    // header edit.
    if (record.sends.GetSize() > 0 || record.imports.GetSize() > 0) {
      record.title = table.titel;
    } else {
      // It sets the subject as N-HEADER=BET: would; an empty edit value
      // would remove the BET line, which every message must have.
      record.header_edit_keys.Add(kKeyBet);
      record.header_edit_values.Add(table.titel->empty() ? std::string_view(" ") : *table.titel);
    }
  }
  // 8. Texts.
  record.target = table.ziel;
  record.name = table.name;
  record.reimport = table.reimport;
  record.new_discussion_in = table.n_diskussion_in;
  record.new_reply_to = table.n_antwort_an;
  record.server = table.server;
  // MARKIEREN without a value stands for "*". A pattern without the keyword leaves the mark unset,
  // which CheckPattern tells apart.
  if (table.markieren) record.mark = table.markieren->empty() ? "*" : *table.markieren;
  // 9. The once-file.
  if (table.einmal) {
    std::string_view file = *table.einmal;
    MessageHint hint(KeywordHint(parsing.report, &table.einmal));
    // The tilde sets a flag and is cut off with the blanks after it, so "~ once.lst" stores
    // "once.lst". A tilde alone stops, whereas an empty value is accepted and ReadOnceList then
    // reads nothing.
    if (!file.empty() && file.front() == '~') {
      record.flags2 |= kFlag2OnceTilde;
      file = SkipLeadingBlanks(file.substr(1));
      if (file.empty()) parsing.report.Stop(Located(kMsgOnceWithoutFile));
    }
    record.once_file = std::string(file);
  }
  // The duplicate cache file and its size.
  if (table.doppelt) {
    std::string file;
    uint32_t capacity = 0;
    if (!ParseDuplicateValue(*table.doppelt, &file, &capacity)) {
      parsing.report.Stop(Located(kMsgBadDuplicateValue), table.doppelt->c_str());
    }
    record.duplicate_file = file;
    record.duplicate_capacity = capacity;
  }
  // 10.-11.
  record.swap = table.swap;
  for (int i = 0; i < kPatternVariableCount; ++i) {
    // An unset slot is skipped, but one given with an empty value is passed on, and its empty key
    // name then has to pass the key lookup.
    if (!table.variables[i]) continue;
    MessageHint hint(KeywordHint(parsing.report, &table.variables[i]));
    DefineVariable(parsing, record, i, *table.variables[i]);
  }
  // 12. The yes/no keywords.
  struct FlagSlot {
    // Each row pairs a keyword's value with the flag word and bit it sets. The bits are spread
    // over two words, so a row must name the word its constant belongs to: kFlag constants go with
    // flags, kFlag2 constants with flags2.
    bool value;
    uint16_t* word;
    uint16_t bit;
  };
  const FlagSlot flags[] = {
      {table.oder, &record.flags, kFlagOder},
      {table.grund, &record.flags, kFlagGrund},
      {table.verschieben, &record.flags, kFlagVerschieben},
      {table.phys, &record.flags, kFlagPhys},
      {table.anhaengen, &record.flags, kFlagAnhaengen},
      {table.stop, &record.flags, kFlagStop},
      {table.beziehen, &record.flags, kFlagBeziehen},
      {table.binaer, &record.flags, kFlagBinaer},
      {table.puffer, &record.flags, kFlagPuffer},
      {table.ausgabe, &record.flags, kFlagAusgabe},
      {table.del, &record.flags, kFlagDel},
      {table.amende, &record.flags, kFlagAmende},
      {table.archiv, &record.flags, kFlagArchiv},
      {table.erhalten, &record.flags2, kFlag2Erhalten},
      {table.abbruch, &record.flags2, kFlag2Abbruch},
      {table.original, &record.flags2, kFlag2Original},
      {table.lowprio, &record.flags2, kFlag2Lowprio},
      {table.debug, &record.flags2, kFlag2Debug},
      {table.inaktiv, &record.flags2, kFlag2Inaktiv},
      {table.persoenlich, &record.flags2, kFlag2Persoenlich},
  };
  for (const FlagSlot& flag : flags) {
    // The bit is added with an OR, because flags2 may already hold bits set above, such as those
    // for variables and the once-file.
    if (flag.value) *flag.word |= flag.bit;
  }
  // 13. LOESCHEN: an empty value deletes the whole message; any other is a
  // board search text. It is proved valid in the form the delete action
  // compiles it: without a leading "~" and the blanks after it.
  if (table.loeschen.GetSize() > 0) record.flags |= kFlagLoeschen;
  for (int i = 0; i < table.loeschen.GetSize(); ++i) {
    std::string_view value = table.loeschen.GetAt(i);
    MessageHint hint(KeywordHint(parsing.report, &table.loeschen, i));
    if (value.empty()) {
      // An empty value ends the loop: texts before it are already stored, values after it are not
      // looked at.
      record.flags2 |= kFlag2DeleteMessage;
      break;
    }
    CheckSearchText(parsing.report, value);
    std::string_view compiled = value;
    if (compiled.front() == '~') compiled = SkipLeadingBlanks(compiled.substr(1));
    // The compiled form is freed at once; compiling here makes a bad text stop while its line can
    // still be quoted. What gets stored below is the value as written, tilde included.
    FreeSearchPattern(CompileSearchText(parsing.report, parsing.search_mode, compiled));
    record.delete_texts.Add(value);
  }
}

// The first pass: whether the file holds a line that is neither empty nor
// a comment (";" or "#" in its first column).
bool HoldsPatterns(const Reporter& report, const std::string& name) {
  TextFile file;
  if (!file.Open(name)) report.Stop(kMsgCannotOpen, name.c_str());
  // A Ctrl-Z ends the file, as it does for the option-file reader.
  std::string line;
  while (file.ReadLine(line, kProbeLineLength, true)) {
    if (!line.empty() && line.front() != ';' && line.front() != '#') return true;
  }
  return false;
}

// An unset or empty name, or a file that cannot be opened, leaves the list empty without a
// message. Entries lose their trailing blanks but keep leading ones, and blank lines are dropped.
void ReadOnceList(PatternRecord& record) {
  if (!record.once_file || record.once_file->empty()) return;
  TextFile file;
  if (!file.Open(*record.once_file)) return;
  std::string line;
  while (file.ReadLine(line, kOnceLineLength, true)) {
    std::string_view entry = TrimTrailingBlanks(line);
    if (!entry.empty()) record.once_list.Add(entry);
  }
}

// The cache of a DOPPELT pattern: the one an earlier pattern of the list
// already holds for the same file, else read now.
void OpenDuplicateCache(const Reporter& report, PatternRecord* list, PatternRecord& record) {
  if (!record.duplicate_file || record.duplicates) return;
  // Caches are compared by this key rather than by the file name as written in the pattern.
  std::string key = DuplicateCacheKey(*record.duplicate_file);
  // The walk ends at the record itself, so a cache is taken over from an earlier pattern and the
  // first one to name a file loads it. This relies on the record already being linked into the
  // list.
  for (PatternRecord* other = list; other != nullptr && other != &record;
       other = other->next) {
    if (other->duplicates && other->duplicates->key == key) {
      record.duplicates = other->duplicates;
      // Both patterns now use one cache, so the capacity asked for by this one has to be made
      // known to it too.
      RaiseDuplicateCapacity(*record.duplicates, record.duplicate_capacity);
      return;
    }
  }
  record.duplicates = LoadDuplicateCache(report, *record.duplicate_file, record.duplicate_capacity);
}

// Directory exports become "d"; a file export must have a DOS 8.3 name.
void ClassifyExports(const Reporter& report, PatternRecord& record) {
  // Steps through the pairs of path and kind; the i + 1 bound makes sure that the kind exists.
  for (int i = 0; i + 1 < record.exports.GetSize(); i += 2) {
    std::string path = record.exports.GetAt(i);
    if (GetFileAttributes(path) == kAttrDirectory) {
      record.exports.SetAt(i + 1, "d");
      continue;
    }
    // Each export value fills two entries, so i / 2 leads back to its place in the keyword's list:
    // entry 4 is value 2, the third export.
    MessageHint hint(g_keywords ? KeywordHint(report, &g_keywords->exports, i / 2) : "");
    // A path that ends in a separator can only mean a directory, and the test above has not found
    // one there.
    if (!path.empty() && IsPathSeparator(path.back())) report.Stop(Located(kMsgBadExportDirectory), path.c_str());
    if (!HasShortFileName(path)) report.Stop(Located(kMsgBadExportFileName), path.c_str());
  }
  for (int i = 0; i + 1 < record.exports.GetSize(); i += 2) {
    // One number is added per pair, so export_numbers entry n belongs to exports entry 2n. It
    // stays 0 unless the export is a file with a "$" in its path and ANHAENGEN is off. A negative
    // result of NextFreeNumber also leaves 0.
    int number = 0;
    std::string_view path = record.exports.GetAt(i);
    std::string_view kind = record.exports.GetAt(i + 1);
    if (kind == "f" && path.find('$') != std::string_view::npos &&
        !(record.flags & kFlagAnhaengen)) {
      int32_t free_number = NextFreeNumber(path);
      if (free_number > number) number = free_number;
    }
    record.export_numbers.Add(number);
  }
}

// For a failed rule of the consistency check: the hint naming the line of
// the keyword the rule is about (the first of the candidates the pattern
// has).
std::string RuleHint(const Reporter& report, unsigned number) {
  if (!g_keywords) return std::string();
  PatternKeywordTable& t = *g_keywords;
  struct Rule {
    unsigned message;
    std::vector<const void*> keywords;
  };
  const Rule rules[] = {
      {14, {&t.phys, &t.beziehen, &t.lowprio, &t.markieren, &t.brett, &t.loeschen}},
      {27, {&t.verschieben, &t.beziehen, &t.lowprio}},
      {21, {&t.anhaengen, &t.senden, &t.puffer, &t.del, &t.reimport}},
      {48, {&t.imports}},
      {13, {&t.binaer}},
      {32, {&t.reimport}},
      {33, {&t.reimport}},
      {47, {&t.senden}},
      {49, {&t.imports}},
      {54, {&t.swap}},
      {55, {&t.amende}},
      {56, {&t.amende}},
      {65, {&t.erhalten}},
      {69, {&t.original}},
      {70, {&t.original}},
      {71, {&t.original}},
      {84, {&t.n_diskussion_in}},
      {88, {&t.n_antwort_an}},
      {85, {&t.attribut}},
  };
  for (const Rule& rule : rules) {
    // The mask strips the location mark that Located adds, leaving the plain message number of the
    // table.
    if (rule.message != (number & 0xFF)) continue;
    for (const void* keyword : rule.keywords) {
      // The keywords are tried in the order of the row, each with its first value. For 14 in a
      // pattern with VERSCHIEBEN, BEZIEHEN and BRETT, PHYS gives nothing and the line of BEZIEHEN
      // is shown.
      std::string hint = KeywordHint(report, keyword);
      if (!hint.empty()) return hint;
    }
  }
  return std::string();
}

bool HasHeaderEdit(PatternRecord& record, int key) {
  return record.header_edit_keys.Contains(key) != 0;
}

// Search conditions, or a condition on the message as a whole.
bool HasCondition(const PatternRecord& record) {
  return record.condition.LeafCount() > 0 || record.condition.StepCount() > 0 ||
         (record.flags2 & kFlag2Persoenlich) || record.duplicate_file;
}

}  // namespace

// A variable owns its expression, so copying one bit by bit would free the same pattern twice.
PatternVariable::~PatternVariable() {
  if (expression != nullptr) FreeSearchPattern(expression);
}

// Destroying a record does not touch its successor. FreePatternList and the removal of inactive
// patterns both rely on this.
PatternRecord::~PatternRecord() = default;

void FreePatternList(PatternRecord* head) {
  while (head != nullptr) {
    // The link has to be read before the record that holds it is deleted. A null head is accepted
    // and does nothing.
    PatternRecord* next = head->next;
    delete head;
    head = next;
  }
}

// Defined here, beside the pattern records it releases, so that the
// record's own floor needs nothing of the patterns.
void PatternListDeleter::operator()(PatternRecord* head) const { FreePatternList(head); }

// May be called again, for instance with another key table. The old option list is freed while its
// table still exists, then a new table replaces it.
void RegisterPatternKeywordTable(const KeyTable& keys) {
  if (g_keywords) FreeOptionList(g_keywords->list);
  g_keywords = std::make_unique<PatternKeywordTable>();
  Register(*g_keywords, keys);
  // 42 keywords with fixed names and 10 variables make 52. The assertion ties the constant to the
  // variable count; the AddOption calls themselves are not counted by it.
  static_assert(kPatternKeywordCount == 42 + kPatternVariableCount);
}

// Reads one pattern that begins at `start` and fills `record` from it. The caller goes on at the
// position left in `next`, where LoadPatterns takes 0 as the end of the file. False means the file
// could not be read, and the record is then untouched.
bool BuildPattern(const PatternParsing& parsing, const std::string& file_name, int32_t start,
                  int32_t* next, int32_t* line, PatternRecord& record) {
  if (!g_keywords) RegisterPatternKeywordTable(parsing.keys);
  PatternKeywordTable& table = *g_keywords;
  // Must come before the read, which fills the same slots.
  table.Clear();
  if (!ReadOptionFile(file_name, start, next, line, table.list)) return false;
  record.source_file = file_name;
  for (const OptionEntry& entry : table.list.entries) {
    for (const OptionSource& source : entry.sources) {
      if (record.source_line == 0 || source.line < record.source_line) record.source_line = source.line;
    }
  }
  ConvertSlots(parsing, table, record);
  return true;
}

// Returns 0 or the located number of the first rule that fails, so the order of the tests decides
// which message a pattern with several conflicts gets. It also completes the record first:
// once-list, duplicate cache, export kinds and numbers. These are appended, so it should run once
// per record. A bad export path stops inside ClassifyExports instead of returning.
unsigned CheckPattern(const Reporter& report, PatternRecord* list, PatternRecord& record) {
  // Send and once preparation.
  for (int i = 0; i < record.sends.GetSize(); ++i) {
    if (std::string_view(record.sends.GetAt(i)) == "*") record.flags |= kFlagSendSelf;
  }
  ReadOnceList(record);
  OpenDuplicateCache(report, list, record);
  ClassifyExports(report, record);

  // This copy must be taken after the loop over the sends, which may have set kFlagSendSelf.
  const uint16_t f = record.flags;
  const uint16_t f2 = record.flags2;
  const bool loeschen = f & kFlagLoeschen;
  const bool verschieben = f & kFlagVerschieben;
  const bool beziehen = f & kFlagBeziehen;
  const bool send_self = f & kFlagSendSelf;
  const bool amende = f & kFlagAmende;
  const bool original = f2 & kFlag2Original;
  const bool lowprio = f2 & kFlag2Lowprio;
  const int boards = record.boards.GetSize();
  // This counts entries, not exports: two for each export. Hence "exports > 2" below means more
  // than one export, and "exports >= 2" at least one.
  const int exports = record.exports.GetSize();
  const int sends = record.sends.GetSize();

  if ((loeschen && boards > 0) || ((f & kFlagPhys) && (verschieben || beziehen)) ||
      (verschieben && beziehen)) {
    return Located(14);
  }
  // Moving or referring needs a board to go to.
  if ((verschieben || beziehen) && boards == 0) return Located(27);
  if (((f & (kFlagAnhaengen | kFlagSendSelf | kFlagPuffer | kFlagDel)) && exports == 0) ||
      (record.reimport && record.reimport->empty() && exports == 0)) {
    return Located(21);
  }
  if (sends > 0 && record.imports.GetSize() > 0) return Located(48);
  if (send_self && (f & kFlagBinaer)) return Located(13);
  // A pattern that tests nothing would apply to any message, so it is refused unless AMENDE is
  // given.
  if (!HasCondition(record) && !amende) return Located(12);
  if (record.reimport && exports > 2) return Located(32);
  // Entry 1 is the kind of the first export, which is "d" if ClassifyExports found a directory.
  if (record.reimport && exports >= 2 && std::string_view(record.exports.GetAt(1)) == "d") {
    return Located(33);
  }
  if (send_self && sends >= 2) return Located(47);
  if (record.imports.GetSize() > 0 && !record.target) return Located(49);
  if (record.swap != -1 && record.batches.GetSize() == 0) return Located(54);
  if (amende && send_self) return Located(55);
  if (amende && sends > 0 && !record.target) return Located(56);
  if (loeschen && (f2 & kFlag2Erhalten)) return Located(65);
  if (original && sends == 0) return Located(69);
  if (original && send_self) return Located(70);
  if (original && !(f & kFlagBinaer)) return Located(71);
  if (record.new_discussion_in && HasHeaderEdit(record, kKeyDiskussionIn)) return Located(84);
  if (record.new_reply_to && HasHeaderEdit(record, kKeyAntwortAn)) return Located(88);
  // The bits may come from one value, such as "h+l", or from several; keeping and deleting exclude
  // each other either way.
  if ((record.attributes & kAttributeHalten) && (record.attributes & kAttributeLoeschen)) {
    return Located(85);
  }
  if (lowprio && boards == 0) return Located(27);
  if ((lowprio && (loeschen || beziehen)) || (loeschen && record.mark)) return Located(14);
  return 0;
}

// Drops files without patterns from `files` itself, so the caller's list changes. Then it builds
// and checks one record per pattern, in file order, and finally removes the inactive ones. The
// abort flag is read before each pattern.
void LoadPatterns(const PatternParsing& parsing, StrArray& files, bool list_checked_files,
                  const volatile std::sig_atomic_t& abort_requested, LoadedPatterns& loaded) {
  const Reporter& report = parsing.report;
  // Every pattern is read by opening its file anew.
  TextFile::ScanMemo scan_memo;

  // First pass: files without a single pattern line are dropped.
  for (int i = 0; i < files.GetSize();) {
    std::string name = files.GetAt(i);
    if (HoldsPatterns(report, name)) {
      ++i;
    } else {
      report.Warning(kMsgNoPatternsInFile, name.c_str());
      // The next name moves into place i, so i is not advanced.
      files.RemoveAt(i);
    }
  }
  if (files.GetSize() == 0) report.Stop(kMsgNoActivePatterns);

  // Second pass: the list is linked into the record from the start, so
  // that whatever has been built is freed with it after a stop.
  int16_t number = 1;
  // A record is linked into the list before it is filled. That also lets CheckPattern search the
  // earlier records for a shared duplicate cache.
  auto* current = new PatternRecord(number);
  loaded.list.reset(current);
  loaded.count = 0;
  for (int i = 0; i < files.GetSize(); ++i) {
    std::string name = files.GetAt(i);
    // Must precede BuildPattern, because located messages and hints take the file name from the
    // reporter.
    report.EnterPatternFile(name);
    int32_t start = 0;
    for (;;) {
      if (abort_requested) report.Stop(kMsgUserAbort);
      int32_t next = 0;
      if (!BuildPattern(parsing, name, start, &next, report.PatternLine(), *current)) {
        report.Stop(kMsgBanner);
      }
      // The two needs are collected before the inactive test, so an inactive pattern counts
      // towards them too.
      if (current->condition.needs & kNeedsQuote) loaded.quote_statistics_needed = true;
      if (current->condition.needs & kNeedsAddressBook) loaded.address_book_needed = true;
      // An inactive pattern must still be readable, but the rules are not applied to it, and
      // neither its once-file nor its duplicate cache is opened.
      if (!(current->flags2 & kFlag2Inaktiv)) {
        if (unsigned failed = CheckPattern(report, loaded.First(), *current)) {
          MessageHint hint(RuleHint(report, failed));
          report.Stop(failed);
        }
      }
      ++loaded.count;
      // Position 0 means that no further pattern follows. The next record is created after this
      // test, so a file leaves no empty record behind its last pattern.
      if (next == 0) break;
      start = next;
      current->next = new PatternRecord(++number);
      current = current->next;
    }
    current->flags |= kFlagLastInFile;
    if (list_checked_files) {
      ConsoleWrite(ConsoleStream::kOut, FormatMessage(MessageText(kMsgFileOk), name.c_str()));
      ConsoleFlush(ConsoleStream::kOut);
    }
    // A new record is added if another file follows, so the list does not end in an unfilled one.
    if (i + 1 < files.GetSize()) {
      current->next = new PatternRecord(++number);
      current = current->next;
    }
  }

  // Inactive patterns go; their numbers stay with the others.
  PatternRecord* previous = nullptr;
  for (PatternRecord* record = loaded.First(); record != nullptr;) {
    // Read first, since the record may be deleted below.
    PatternRecord* following = record->next;
    if (record->flags2 & kFlag2Inaktiv) {
      if (previous != nullptr) {
        previous->next = following;
        // The mark for the end of a file moves to the pattern before it. If a file holds patterns
        // 1 to 3 and 3 is inactive, 2 becomes the last. If the whole file is inactive, the
        // previous record ends an earlier file and has the mark already.
        if (record->flags & kFlagLastInFile) previous->flags |= kFlagLastInFile;
      } else {
        // The head leaves the list alone; the records behind it stay.
        (void)loaded.list.release();
        loaded.list.reset(following);
      }
      delete record;
      --loaded.count;
    } else {
      // Moves on over kept records alone, so several inactive ones in a row are all unlinked from
      // the same predecessor.
      previous = record;
    }
    record = following;
  }
  // The first pass cannot rule this out: the files may hold patterns that are all inactive.
  if (loaded.First() == nullptr) report.Stop(kMsgNoActivePatterns);
  report.LeavePatternFiles();
}
