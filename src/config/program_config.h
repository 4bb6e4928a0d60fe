// The program's own configuration files (SORTWERK.CFG or any file named
// with -n): the same settings as the command line, as keyword=value lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/filter_context.h"
#include "util/arrays.h"

class Reporter;

// One variable per configuration key, with its built-in default. The
// command-line letters write the same variables after all configuration
// files are read, so that the command line wins.
struct ConfigSettings {
  bool abort = false;
  bool quiet = false;
  bool check = false;
  bool nokop = false;
  bool followup = false;
  OptionalText keep;  // given even empty: keep the buffer; a name gets the result
  bool verbose = false;
  int16_t error = -2;  // -2: unset; settled by the command line
  OptionalText log;
  OptionalText verbosemail;
  bool selectoutput = false;
  OptionalText server;
  bool verbosescreen = false;
  StrArray pattern;  // lower-cased, ahead of the command line's files
  OptionalText qpdir;
  bool init = false;
  bool checkdisc = false;
  bool delre = false;
  OptionalText quote;
  bool ignoresig = false;
  OptionalText prefix;
  bool keepmails = false;
  bool savemem = false;
  OptionalText tmpdir;
  OptionalText domain;
  OptionalText workdir;  // lower-cased
  bool pentium = false;
  OptionalText probelauf;  // given even empty: a dry run; a value picks the message

  // Set after each file from keep, logx and verbosemailx.
  bool keep_flag = false;
  bool log_only_when_acted = false;
  bool report_only_when_acted = false;
};

// Reads one configuration file into `settings`; an empty name means
// SORTWERK.CFG. The name is tried as given (relative to the current
// directory) and then in the directory of `program_path`. Several files may
// be read one after the other with the same settings: a later file
// overrides an earlier one, pattern values accumulate.
//
// Returns only on success. A file missing in both places, or one holding an
// unknown key, a repeated key or a bad value, stops the program after the
// reader's message and the error wait (42 seconds while no wait is set),
// with exit status 1.
void ReadConfigFile(std::string_view file_name, std::string_view program_path,
                    ConfigSettings& settings, const Reporter& report);

// The settings in the form the run uses, once all options are in: the
// values of log and verbosemail ("board[:directory]") split into their
// board and directory, and the domain cut before its first "!" (leading
// blanks skipped; an empty value is no domain).
void SplitReportSettings(Settings& settings);
