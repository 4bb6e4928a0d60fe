// SORTWERK.DEF, the key definitions beside the program: further header keys
// and changed kinds of built-in ones, read into the run's key table.
#pragma once

#include <string_view>

class KeyTable;
class Reporter;

// Builds `table` from the built-in keys and SORTWERK.DEF in the directory of
// `program_path` (the path up to its last separator). A line of SORTWERK.DEF
// with a kind other than 0 or 1 stops the run with message 79, one with an
// empty name with message 80.
void BuildKeyTable(std::string_view program_path, KeyTable& table, const Reporter& report);
