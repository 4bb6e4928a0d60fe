// Helpers shared by the pattern tests.
#include "pattern/pattern_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run/filter_context.h"
#include "run/key_table.h"
#include "pattern/condition.h"
#include "support/temporary_directory.h"

// Changes the one context that TheContext() hands out, so code under test and Dump see the same
// state. Settings not assigned here keep what an earlier test left in them.
FilterContext& PatternTestContext() {
  FilterContext& context = TheContext();
  // X-FOO must come directly after the built-in keys to get the number kTestExtraKey, 45. Without
  // the clearing, a second call would add to a filled table.
  context.key_table.Clear();
  context.key_table.AddBuiltinKeys();
  context.key_table.AddOrChange("X-FOO", kKindOnce);
  context.key_table.BuildIndex();
  context.settings.error_wait = 0;
  context.settings.quiet = false;
  context.settings.check = false;
  context.reading_pattern_file = true;
  // The syntax error tests look for this name and line in the message text.
  context.pattern_file_name = "TEST.MUS";
  context.pattern_line = 7;
  return context;
}

std::string ReportedNumber(const std::string& output) {
  std::string last;
  // The search resumes one character behind each "[", so in "[[37]" the first try fails on "[37"
  // and the second finds 37.
  for (size_t open = output.find('['); open != std::string::npos;
       open = output.find('[', open + 1)) {
    size_t close = output.find(']', open);
    // With no "]" behind this bracket there is none behind a later one either.
    if (close == std::string::npos) break;
    std::string inner = output.substr(open + 1, close - open - 1);
    // An empty "[]" has no character outside the digits, so it needs its own check.
    if (!inner.empty() && inner.find_first_not_of("0123456789") == std::string::npos) {
      last = "[" + inner + "]";
    }
  }
  return last;
}

std::string TestDirectory() {
  // One directory per test process, removed when it ends; test processes
  // run side by side.
  static const TemporaryDirectory tests("swk-pattern-");
  // GoogleTest returns null here when no test is running, so call this only from within a test.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path dir =
      tests.Path() / (std::string(info->test_suite_name()) + "." + info->name());
  // A repeated run of the same test in one process gets the same path, so leftovers go first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

std::string WriteTestFile(const std::string& directory, const std::string& name,
                          const std::string& content) {
  // The parts are joined as they are; `directory` has to bring its own "/".
  std::string path = directory + name;
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

std::string Dump(Condition& condition) {
  FilterContext& context = TheContext();
  std::string dump;
  for (int i = 0; i < condition.LeafCount(); ++i) {
    ConditionLeaf& leaf = condition.Leaf(i);
    if (!dump.empty()) dump += ' ';
    dump += context.key_table.Name(leaf.key);
    switch (leaf.comparison) {
      case Comparison::Match: dump += '='; break;
      case Comparison::NoMatch: dump += '~'; break;
      case Comparison::Greater: dump += '>'; break;
      case Comparison::Less: dump += '<'; break;
    }
    // The range tells a negated text match from a plain one: `abs != "b"` dumps as "ABS=h0-0",
    // while a number gives "LEN~".
    if (leaf.frequency_low != 1 || leaf.frequency_high != 65535) {
      dump += "h" + std::to_string(leaf.frequency_low) + "-" + std::to_string(leaf.frequency_high);
    }
  }
  for (int i = 0; i < condition.StepCount(); ++i) {
    ConditionStep& step = condition.Step(i);
    // A step's result takes over its left number: in "(1&2) (0|1)" the second 1 means the result
    // of the first step.
    const char* op = step.op == StepOperator::Or ? "|" : step.op == StepOperator::And ? "&" : "!";
    dump += " (" + std::to_string(step.left) + op + std::to_string(step.right) + ")";
  }
  return dump;
}
