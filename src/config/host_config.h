// QP's side of the settings: its directory and AUTOEXEC directory, the
// values read from QPMAIN.CFG, the next free number for generated files and
// the directory of the temporary files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/filter_context.h"

class Reporter;

// Fills `host` once the settings are complete. Without a QP directory
// (check mode) nothing is set. A QPMAIN.CFG that is missing, repeats one of
// its three keys or holds a bad yes/no value stops the run with message 52.
//
// tmpdir: none: no temporary directory (the driver puts the work files
// beside the buffer); empty: the first usable of TMP, TEMP, the current
// directory and the root (FindTempDir), or none; otherwise the value as
// given. With a temporary directory, host.temp_directory ends with a
// separator and host.temp_directory_given is set; the driver appends the
// names of the work files when it creates them.
void ReadHostConfig(const OptionalText& qp_directory, const OptionalText& tmpdir, HostValues& host,
                    const Reporter& report);

// The next free number of a family of numbered files: `pattern` is a
// directory and a file name in which "$" marks the digit positions
// ("C:\\QP\\$$$$$$$$.SWK"). The largest number among the existing files
// whose "$" positions are all digits, plus 1; 0 when there is none or the
// pattern's file name holds no "$".
int32_t NextFreeNumber(std::string_view pattern);

// The first of TMP, TEMP, ".\" and "\" that is an existing directory without
// the read-only attribute, as a full path (without a final separator unless
// it is a root). False when none qualifies.
bool FindTempDir(std::string& directory);

