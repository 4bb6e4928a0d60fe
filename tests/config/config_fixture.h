// A fixture for the configuration and host-data tests: a fresh directory
// that is current while the test runs, file helpers, environment variables
// restored afterwards, and a way to watch a routine stop the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "app/filter_context.h"
#include "platform/console.h"
#include "util/cp437.h"

class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      root_ = base / ("swk-config-" + std::to_string(seed()));
      if (std::filesystem::create_directory(root_)) break;
    }
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }

  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(root_, ignored);
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  void SetVariable(const std::string& name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  std::string Root() const { return root_.string(); }

  std::string MakeDirectory(const std::string& relative) {
    std::filesystem::create_directories(root_ / relative);
    return Path(relative);
  }

  void WriteFile(const std::string& relative, const std::string& content) {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
  }

  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Permission bits do not bind this user (root).
  bool Privileged() {
    WriteFile(".probe", "");
    std::filesystem::permissions(root_ / ".probe", std::filesystem::perms::owner_read);
    bool writable = static_cast<bool>(std::ofstream(root_ / ".probe", std::ios::app));
    std::filesystem::remove(root_ / ".probe");
    return writable;
  }

  // What the console shows for a code page 437 text.
  static std::string Shown(const std::string& cp437) {
    return ConsoleUsesUtf8() ? Cp437ToUtf8(cp437) : cp437;
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Runs `statement` in a process of its own with standard input at its end
// (so that no wait hangs) and standard output going to `capture`; expects it
// to end the program with exit status 1. Read the capture afterwards.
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
