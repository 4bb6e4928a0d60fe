// Watching a routine stop the program: the routine runs in a process of its
// own, and what it printed is read back from a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "run/filter_context.h"
#include "support/file_text.h"

// Runs `action` in a process of its own with standard input at its end and
// the error wait of the program's context off (so that no wait hangs), and
// standard output going to a file; expects the process to end with
// `expected_status` and returns what it printed. An action that returns
// ends the process with status 0.
inline std::string ChildOutput(const std::function<void()>& action, int expected_status) {
  // Test processes run side by side; each capture gets a name of its own.
  static std::random_device seed;
  const std::string path =
      (std::filesystem::path(testing::TempDir()) / ("swk-child-" + std::to_string(seed()) + ".txt")).string();
  EXPECT_EXIT(
      {
        std::freopen("/dev/null", "r", stdin);
        if (std::freopen(path.c_str(), "wb", stdout) == nullptr) std::_Exit(99);
        TheContext().settings.error_wait = 0;
        action();
        std::fflush(stdout);
        std::exit(0);
      },
      testing::ExitedWithCode(expected_status), "");
  std::string output = ReadWholeFile(path);
  std::remove(path.c_str());
  return output;
}

// What `action` printed before it stopped the run (exit status 1). An
// action that returns fails the calling test. A context of the test's own
// must have its error wait off before this.
inline std::string StopOutput(const std::function<void()>& action) { return ChildOutput(action, 1); }

// What `action` printed in a process of its own that must end normally.
inline std::string NormalOutput(const std::function<void()>& action) { return ChildOutput(action, 0); }
