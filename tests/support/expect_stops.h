// Watching a routine stop the program: the routine runs in a process of its
// own, and its complaint is read back from a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/filter_context.h"

// Runs `statement` in a process of its own with standard input at its end
// (so that no wait hangs) and standard output going to `capture`; expects it
// to end the program with exit status 1. Read the capture afterwards. A
// context of the test's own must have its error wait off before this.
#define EXPECT_STOPS(statement, capture)                                  \
  EXPECT_EXIT(                                                            \
      {                                                                   \
        std::freopen("/dev/null", "r", stdin);                            \
        std::freopen((capture).c_str(), "w", stdout);                     \
        TheContext().settings.error_wait = 0;                             \
        statement;                                                        \
        std::fflush(stdout);                                              \
        std::_Exit(7);                                                    \
      },                                                                  \
      ::testing::ExitedWithCode(1), "")
