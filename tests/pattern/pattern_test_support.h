// Helpers shared by the pattern tests: the context with the built-in key
// table (and one key as SORTWERK.DEF would add it), a runner for code that
// must stop the run, temporary pattern files and a readable dump of a
// condition.
#pragma once

#include <functional>
#include <string>

#include "support/console_text.h"  // Shown: code page 437 text as the console shows it
#include "support/stop_output.h"    // StopOutput, NormalOutput

struct Condition;
struct FilterContext;

// Number of the key that the test key table adds after the built-in ones.
constexpr int kTestExtraKey = 45;  // X-FOO

// The program's context, reset for a pattern test: built-in keys plus
// X-FOO, no error wait, a pattern file "TEST.MUS" being read at line 7.
FilterContext& PatternTestContext();

// The last message number in brackets of the output ("[37]"): the one
// that stopped the run. "" when the output holds none.
std::string ReportedNumber(const std::string& output);

// A fresh empty directory for the calling test, ending with "/" (below the
// temporary directory; removed when the test process ends).
std::string TestDirectory();
// Writes `content` to directory + name and returns the full path.
std::string WriteTestFile(const std::string& directory, const std::string& name,
                          const std::string& content);

// The leaves and steps of a condition, one item per blank: a leaf as its key
// name, comparison (= ~ > <) and frequency when it is not 1-65535
// ("BET=", "BET=h0-0", "LEN>"), a step as left, operator (| &) and right
// in brackets ("(0|1)").
std::string Dump(Condition& condition);
