// The single processing-state object of a run.
//
// Exactly one FilterContext exists (TheContext()); nearly every routine of
// the program receives it. Settings come from the command line and the
// configuration files, host values from QP's configuration, and the run
// state from the driver and the stages it calls. The records it composes
// (the key table, the current message, its change lists, the loaded
// patterns, the report counters) are defined beside it on this floor; the
// stages that fill and use them sit above and keep their routines to
// themselves.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/lock.h"
#include "platform/staging.h"
#include "run/action_results.h"
#include "run/current_message.h"
#include "run/key_table.h"
#include "run/loaded_patterns.h"
#include "run/message_changes.h"
#include "run/report_counters.h"
#include "util/arrays.h"

struct SearchPattern;
// Frees a compiled search text (match/search_text.cpp).
struct SearchPatternDeleter {
  void operator()(SearchPattern* pattern) const;
};
using SearchPatternPointer = std::unique_ptr<SearchPattern, SearchPatternDeleter>;

struct ConditionIndex;
// Frees the condition index (pattern/evaluation.cpp).
struct ConditionIndexDeleter {
  void operator()(ConditionIndex* index) const;
};

// A text setting: none (not given) or a text, possibly empty.
using OptionalText = std::optional<std::string>;

struct PatternRecord;  // pattern/pattern_file.h

// Effective settings, one per configuration key (the names are the keys).
struct Settings {
  bool quiet = false;
  int32_t error_wait = -2;  // -2 unset until settled, then -1 key, 0 none, N seconds
  bool check = false;
  bool nokop = false;
  bool followup = false;
  bool keep = false;
  OptionalText keep_file;  // with keep: where the result goes; none = discard
  bool verbose = false;
  bool verbosescreen = false;
  bool abort = false;
  bool init = false;
  bool checkdisc = false;
  bool delre = false;
  bool selectoutput = false;
  bool ignoresig = false;
  bool keepmails = false;
  bool savemem = false;
  bool log_only_when_acted = false;     // logx, -L
  bool report_only_when_acted = false;  // verbosemailx, -V
  OptionalText log_board;  // summary report wanted when present (even empty)
  OptionalText log_directory;
  OptionalText report_board;  // detailed report message wanted when present
  OptionalText report_directory;
  OptionalText server;
  OptionalText workdir;  // ends with a separator; none only in check mode
  OptionalText prefix;
  bool pentium = false;
  OptionalText domain;
  // -P / probelauf: a dry run; with a message number or a MID only that
  // message is listed, with the patterns that did not act on it.
  bool probelauf = false;
  OptionalText probelauf_message;

  // Values as given, before the start-up splits or uses them.
  OptionalText log;          // board[:directory] of the summary report
  OptionalText verbosemail;  // board[:directory] of the detailed report
  OptionalText qpdir;        // QP's directory (found at start, or given)
  OptionalText tmpdir;       // directory for the temporary files; empty: search
  OptionalText quote;        // expression recognising quoted lines
  StrArray pattern;          // pattern files: the key's, then the command line's
};

// Values taken from QP's configuration.
struct HostValues {
  std::string send_file_directory;
  std::string time_zone;
  std::string qp_directory;  // ends with a separator
  std::string autoexec_directory;
  uint32_t next_file_number = 0;
  uint8_t mark_width = 25;
  bool temp_directory_given = false;
  std::string temp_directory;  // ends with a separator when given
  std::string swkout_path;     // SWKOUT.TMP
  std::string swktmp_path;     // SWKTMP.TMP
  std::string swktmpii_path;   // SWKTMPII.TMP
};

struct FilterContext {
  FilterContext() = default;
  FilterContext(const FilterContext&) = delete;
  FilterContext& operator=(const FilterContext&) = delete;

  Settings settings;
  HostValues host;
  KeyTable key_table;

  // Run state.
  std::string program_path;  // the executable's real location
  std::string work_drive;
  int saved_drive = 0;
  std::string saved_directory;
  std::string buffer_path;
  int64_t buffer_time = 0;
  StrArray* pattern_files = nullptr;
  File input;
  File output;
  File* report_stream = nullptr;  // standard output, the report work file, or none
  File report_work;               // SWKTMP.TMP
  File export_file;
  // What the acting pattern's actions did to the current message.
  ActionResults action_results;
  int64_t buffer_size = 0;
  // Where the last message starts when it is shorter than its LEN (it is
  // copied behind the reports), else -1; and how much of the buffer the
  // run has taken in (what a growth during the run is measured against).
  int64_t tail_start = -1;
  int64_t buffer_read_end = 0;
  // A stop leaves the output in place (the buffer changed under the run).
  bool keep_output_on_stop = false;
  uint32_t messages_read = 0;
  uint32_t messages_acted_on = 0;
  bool probelauf_found = false;  // the one message of -P<Nr>/-P<MID> was met
  // The board tally of the summary report (messages read and acted on are
  // the two fields above).
  ReportCounters counters;
  StrArray board_list;
  StrArray address_book;
  volatile std::sig_atomic_t abort_requested = 0;
  bool banner_pending = false;
  // The work files this run created (only these does a stop remove: a
  // file it found may belong to another run).
  std::vector<std::string> own_work_files;
  // Held from before the buffer is opened until it has been replaced: the
  // buffer's own lock keeps every other run off the buffer, whatever its
  // temporary directory; the lock beside the temporary files keeps runs
  // over other buffers off the same work files. Taken in this order.
  RunLock buffer_lock;
  RunLock run_lock;
  // What the run leaves for QP and for later runs, staged until the buffer
  // has been replaced (platform/staging.h); the journal of the commit lies
  // beside the buffer. commit_pending: the journal is written and the
  // buffer may be replaced, so a stop keeps the staged files for the next
  // run to put in place.
  Staging staging;
  std::string journal_path;
  bool commit_pending = false;
  bool stopping = false;  // a stopping error has begun its clean-up
  bool error_wait_settled = false;  // settings.error_wait holds its final form

  // The message ID of the message being processed, for reports.
  std::string current_message_id;
  // The loaded patterns (pattern/pattern_file.h), with what their
  // conditions need computed.
  LoadedPatterns patterns;
  // The compiled quote expression (none until set) and the reply-prefix
  // expression of delre (match/search_text.h); the memory mode in which
  // search texts are compiled: plain texts allowed, fast maps built.
  SearchPatternPointer quote_expression;
  SearchPatternPointer reply_prefix_expression;
  bool search_plain_texts = true;
  bool search_fast_maps = false;

  // While a pattern file is read: its name and the line of the pattern.
  std::string pattern_file_name;
  int pattern_line = 0;
  bool reading_pattern_file = false;

  // The message being processed (with its header index) and the line
  // buffers its header is read through. The message loop hands `current`
  // down to the routines that work on it.
  CurrentMessage current;
  LineBuffers line_buffers;
  // The origin system name for generated messages: the domain setting, or
  // the first ROT line of the run; none until one is known.
  std::optional<std::string> origin_system;
  // The 36 text macro values of the last text send or import
  // (actions/send_import.h).
  StrArray template_values;
  // What the actions ask of the rewrite of the current message: the pending
  // header values (one slot per key) and the other collected changes.
  PendingHeaderValues pending_values;
  MessageChanges changes;
  // The patterns that take the body lines of the current message when the
  // condition index is not used (chosen after the pre-check).
  std::vector<PatternRecord*> body_line_patterns;
  // Whether one of them looks at the lower-cased body line (body-i or a
  // variable); the body pass saves lower-casing every line when none does.
  bool body_lower_wanted = true;
  // The conditions of the patterns indexed by key and by literal
  // (pattern/evaluation.h), and whether the message loop uses it; without it
  // every value and every body line is handed to every pattern that takes
  // it.
  std::unique_ptr<ConditionIndex, ConditionIndexDeleter> condition_index;
  bool condition_index_used = true;
  // Per key number, whether a condition or variable of some pattern takes
  // the key's values: the index fills it when it is built, and the header
  // pass hands on (and lower-cases) only those. Empty: every key's.
  std::vector<uint8_t> keys_taken;

  // The run's random numbers, seeded from the clock once.
  std::minstd_rand random_generator{SeedFromClock()};

  static unsigned SeedFromClock();
};

// Opens one of the run's work files (created anew for the running user,
// mode 0600, see File::Open), notes it as the run's own and protects it
// from every action. False when it cannot be opened.
bool OpenWorkFile(FilterContext& context, File& file, const std::string& path, File::Mode mode);
// Removes a work file of the run and forgets it; false when that fails.
bool RemoveWorkFile(FilterContext& context, const std::string& path);

// A random number from 0 to 32767 from the run's generator.
int RandomNumber(FilterContext& context);

// The one context of the program.
FilterContext& TheContext();
