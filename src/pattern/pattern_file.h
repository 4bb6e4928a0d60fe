// Pattern files and pattern records.
//
// A pattern file holds patterns, each a section of keyword=value lines
// read by the option-file reader with the pattern keyword table. The
// loader turns every pattern into one PatternRecord, checks it, links all
// records into one list in file order and drops the inactive ones. After
// loading, the records are read-only except for the per-message state
// (condition results, match state, variable values), the statistics and
// the two debug-prompt flags.
//
// Every error in a pattern file stops the run with a message that names
// the file and the line of the pattern being read; a file is never loaded
// in part.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pattern/condition.h"
#include "run/loaded_patterns.h"
#include "util/arrays.h"

class KeyTable;
class Reporter;
struct DuplicateCache;
struct PatternParsing;
struct SearchPattern;

// Bits of PatternRecord::flags.
constexpr uint16_t kFlagOder = 0x0001;
constexpr uint16_t kFlagGrund = 0x0002;
constexpr uint16_t kFlagLoeschen = 0x0004;
constexpr uint16_t kFlagVerschieben = 0x0008;
constexpr uint16_t kFlagPhys = 0x0010;
constexpr uint16_t kFlagAnhaengen = 0x0020;
constexpr uint16_t kFlagStop = 0x0040;
constexpr uint16_t kFlagBeziehen = 0x0080;
constexpr uint16_t kFlagBinaer = 0x0100;
constexpr uint16_t kFlagSendSelf = 0x0200;
constexpr uint16_t kFlagPuffer = 0x0400;
constexpr uint16_t kFlagAusgabe = 0x0800;
constexpr uint16_t kFlagDel = 0x1000;
constexpr uint16_t kFlagAmende = 0x2000;
constexpr uint16_t kFlagArchiv = 0x4000;
constexpr uint16_t kFlagLastInFile = 0x8000;

// Bits of PatternRecord::flags2.
constexpr uint16_t kFlag2HasVariables = 0x0001;
constexpr uint16_t kFlag2Erhalten = 0x0002;
constexpr uint16_t kFlag2Abbruch = 0x0004;
constexpr uint16_t kFlag2Original = 0x0008;
constexpr uint16_t kFlag2Lowprio = 0x0010;
constexpr uint16_t kFlag2Debug = 0x0020;
constexpr uint16_t kFlag2Inaktiv = 0x0040;
constexpr uint16_t kFlag2DebugAlways = 0x0080;
constexpr uint16_t kFlag2SwitchedOff = 0x0100;
constexpr uint16_t kFlag2DeleteMessage = 0x0200;
constexpr uint16_t kFlag2OnceTilde = 0x0400;
constexpr uint16_t kFlag2Persoenlich = 0x0800;  // PERSOENLICH: acts on personal mail only

// Bits of PatternRecord::attributes.
constexpr uint8_t kAttributeHalten = 0x01;
constexpr uint8_t kAttributeLoeschen = 0x02;
constexpr uint8_t kAttributeGelesen = 0x04;
constexpr uint8_t kAttributeFarbig = 0x08;

// Bit of PatternRecord::match_state.
constexpr uint8_t kMatchRuledOut = 0x01;  // the header pre-check ruled the pattern out

// Number of variables of a pattern ($0 to $9).
constexpr int kPatternVariableCount = 10;

// One variable $0 to $9 of a pattern.
struct PatternVariable {
  PatternVariable() = default;
  PatternVariable(const PatternVariable&) = delete;
  PatternVariable& operator=(const PatternVariable&) = delete;
  ~PatternVariable();

  int16_t key = -1;  // -1: not defined
  // The compiled expression (owned), or null: the variable takes the whole
  // value of its key.
  SearchPattern* expression = nullptr;
  uint8_t subexpression = 0;  // register whose text becomes the value
  std::optional<std::string> value;  // set per message
};

// One loaded pattern.
struct PatternRecord {
  explicit PatternRecord(int16_t sequence_number) : number(sequence_number) {}
  PatternRecord(const PatternRecord&) = delete;
  PatternRecord& operator=(const PatternRecord&) = delete;
  ~PatternRecord();

  int16_t number;  // over all files, from 1, in reading order
  std::string source_file;  // the pattern file, as named
  int32_t source_line = 0;  // the line of its first keyword
  Condition condition;
  StrArray boards;   // BRETT
  StrArray batches;  // BATCH
  StrArray exports;  // pairs: path (upper case), kind "f" (file) or "d" (directory)
  StrArray sends;    // SENDEN (upper case)
  StrArray texts;    // TEXT
  StrArray imports;  // IMPORT
  std::optional<std::string> target;     // ZIEL
  std::optional<std::string> title;      // TITEL, only when the pattern sends or imports
  std::optional<std::string> name;       // NAME
  std::optional<std::string> reimport;   // REIMPORT (may be empty)
  std::optional<std::string> once_file;  // EINMAL without the "~"
  std::optional<std::string> duplicate_file;  // DOPPELT without its size
  uint32_t duplicate_capacity = 0;            // DOPPELT size in bytes
  std::optional<std::string> mark;       // MARKIEREN ("*" for an empty value)
  int16_t swap = -1;                     // SWAP, -1 when absent
  std::optional<std::string> new_discussion_in;  // N-DISKUSSION-IN
  std::optional<std::string> new_reply_to;       // N-ANTWORT-AN
  std::optional<std::string> server;             // SERVER
  uint8_t attributes = 0;  // kAttribute... bits
  uint16_t flags = 0;      // kFlag... bits
  uint16_t flags2 = 0;     // kFlag2... bits
  uint8_t match_state = 0;  // kMatchRuledOut; cleared at every message
  // Why PERSOENLICH kept the pattern from acting on the current message
  // (NotPersonalReason); empty when it did not. Cleared at every message.
  std::string not_personal;
  // The first leaf that did not hold on the current message, or -1.
  int16_t first_failed_leaf = -1;
  // Kept by the condition index. at_rest: no value of the current message
  // has reached the conditions, so they stand as StartMessage and PreCheck
  // left them; refused_at_rest: in that state Evaluate is sure to say no.
  bool at_rest = false;
  bool refused_at_rest = false;
  // Messages on which the pattern's actions were carried out, and the total
  // size of the messages it deleted.
  uint32_t acted_count = 0;
  uint32_t deleted_bytes = 0;
  PatternRecord* next = nullptr;  // the list owns its records (see FreePatternList)
  StrArray once_list;        // the non-empty lines of the once-file
  IntArray export_numbers;   // per export pair: 0 or the first free number
  IntArray header_edit_keys;    // key number per header edit
  StrArray header_edit_values;  // new value per header edit ("" for a removal)
  StrArray delete_texts;        // non-empty LOESCHEN values
  // Created at the first VAR0 to VAR9 keyword; null otherwise.
  std::unique_ptr<PatternVariable[]> variables;
  // The DOPPELT cache, read during the check; shared by all patterns
  // naming the same file.
  std::shared_ptr<DuplicateCache> duplicates;
};

// Registers the pattern keywords as an option list: one list keyword per
// key of the key table, in key-number order, then the pattern keywords.
// Called once, after the key table is complete and before LoadPatterns.
void RegisterPatternKeywordTable(const KeyTable& keys);

// Builds `loaded` from the pattern files `files`: reads, builds and checks
// every pattern of every file, drops the inactive ones (and the files
// without a pattern line from `files`). Returns when all files are loaded;
// every error, and an abort request between two patterns, stops the run
// through the parser's reporter, which names the file and line while they
// are read. With list_checked_files (check mode, not quiet) prints
// "Datei '...' ist in Ordnung" per file.
void LoadPatterns(const PatternParsing& parsing, StrArray& files, bool list_checked_files,
                  const volatile std::sig_atomic_t& abort_requested, LoadedPatterns& loaded);

// Reads one pattern of `file_name` from byte `start` into `record`. On
// return `*next` is where the next pattern starts (0: none follows) and
// `*line` the number of the last line read (it supplies the line before
// the first one on entry). Returns false when the option-file reader
// failed (it has reported why); conversion errors stop the run.
bool BuildPattern(const PatternParsing& parsing, const std::string& file_name, int32_t start,
                  int32_t* next, int32_t* line, PatternRecord& record);

// The consistency check of one built record, after the send and once
// preparation and the export classification it performs itself. `list` is
// the pattern list `record` belongs to: a DOPPELT cache is shared with the
// first pattern before `record` that names the same file. Returns 0 or the
// number of the first failed rule's message (with the pattern-location
// flag).
unsigned CheckPattern(const Reporter& report, PatternRecord* list, PatternRecord& record);

// Destroys a pattern list from its head.
void FreePatternList(PatternRecord* head);
