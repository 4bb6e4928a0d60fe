// The command line: SWKOPT merged in front of the arguments, the pass that
// collects the configuration files, the pass that applies the option
// letters, the settling of the values and the checks of their combination.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/filter_context.h"
#include "config/program_config.h"
#include "util/arrays.h"

// The longest SWKOPT text accepted.
constexpr size_t kSwkoptMaxLength = 126;

// Splits a text into words by the DOS command-line rules: blanks and tabs
// separate words; double quotes group and are removed; before a double
// quote, 2n backslashes give n backslashes and 2n+1 give n and a literal
// quote; any other backslash is an ordinary character.
StrArray SplitCommandWords(std::string_view text);

// The argument list with SWKOPT merged in: the program name, the words of
// swkopt (none: not set), then argv[1..]. Stops with message 102 when
// swkopt is longer than kSwkoptMaxLength.
StrArray MergeArguments(FilterContext& context, int argc, const char* const* argv,
                        const char* swkopt);

// First pass: the files named with -n (in order) and with -!n.
void CollectConfigFiles(StrArray& arguments, StrArray& files, StrArray& excluded);
// The entries of files that are not in excluded (ignoring the case of A-Z),
// in order: the configuration files to read.
StrArray ConfigFilesToRead(StrArray& files, StrArray& excluded);

// The values read from the configuration files become the settings that
// the command line then overrides. QP's directory found at start is kept
// unless a file names one.
void AdoptConfigSettings(ConfigSettings& config, Settings& settings);

// Second pass: pattern-file names go to settings.pattern, option letters
// into the settings; -u into buffer. Stops with message 1 for an unknown
// letter, 35 for a missing argument and 36 for a non-numeric -e.
void ApplyOptions(FilterContext& context, StrArray& arguments, OptionalText& buffer);

// The error wait as it is used: -2 (unset) becomes 0 (no wait), 0 becomes
// -1 (wait for a key); every other value stays.
int32_t SettleErrorWait(int32_t stored);
// Settles the error wait, the working directory (ending with a separator)
// and verbosescreen's implied verbose; QP's, the temporary and the working
// directory given relative become absolute against the current directory.
void SettleSettings(FilterContext& context);
// Stops with message 1, 57, 28, 31 or 81 when the combination cannot run.
void CheckSettings(FilterContext& context, const OptionalText& buffer);

// A dry run (-P, probelauf): checks what picks the one message (digits or
// a MID, with or without its angle brackets; message 122) and starts the
// dry run of the platform layer (message 121 when it cannot).
void StartProbelauf(FilterContext& context);

// QP's directory as found at start: QPDIR, the program's own directory when
// QP.EXE is there, or the directory of QP.EXE along PATH; none otherwise.
// Ends with a separator when it comes from a search.
OptionalText FindQpDirectory(const std::string& program_path);
