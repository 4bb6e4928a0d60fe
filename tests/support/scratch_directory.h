// A fixture for tests that work with files: a fresh directory that is the
// current directory while the test runs (removed afterwards, also when the
// test fails), helpers that write files and small shell scripts into it,
// and environment variables restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/file_text.h"
#include "support/temporary_directory.h"

class ScratchDirectory : public ::testing::Test {
 protected:
  // The directory is made below the system's temporary directory under
  // `prefix` and a random number.
  explicit ScratchDirectory(std::string prefix = "swk-scratch-") : prefix_(std::move(prefix)) {}

  void SetUp() override {
    // A death test of the "threadsafe" style runs the test anew in a fresh
    // process that ends without TearDown: its directory lies inside the one
    // of the test that started it, which removes both.
    const char* parent = std::getenv(kParentVariable);
    const bool death_test_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    directory_ = death_test_child && parent != nullptr
                     ? std::make_unique<TemporaryDirectory>(prefix_, parent)
                     : std::make_unique<TemporaryDirectory>(prefix_);
    root_ = directory_->Path();
    if (!death_test_child) SetVariable(kParentVariable, root_.string());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }

  void TearDown() override {
    std::filesystem::current_path(previous_);
    directory_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // Sets (or with none, removes) an environment variable for this test.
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

  // A directory bin/ searched first for programs and no COMSPEC, so that
  // the scripts written into bin/ are what a command finds and runs.
  void SearchOwnProgramsFirst() {
    SetVariable("COMSPEC", std::nullopt);
    const char* path = std::getenv("PATH");
    SetVariable("PATH", MakeDirectory("bin") + ":" + (path ? path : "/usr/bin:/bin"));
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

  // A shell script; executable unless told otherwise.
  void WriteScript(const std::string& relative, const std::string& body, bool executable = true) {
    WriteFile(relative, "#!/bin/sh\n" + body);
    if (executable) {
      std::filesystem::permissions(root_ / relative,
                                   std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec,
                                   std::filesystem::perm_options::add);
    }
  }

  // A script that writes each of its arguments on a line of `record`.
  void WriteRecorder(const std::string& relative, const std::string& record) {
    WriteScript(relative, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + Path(record) + "'\n");
  }

  std::string ReadFile(const std::string& relative) const { return ReadWholeFile(root_ / relative); }

  std::vector<std::string> ReadLines(const std::string& relative) const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / relative, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  bool Exists(const std::string& relative) const { return std::filesystem::exists(root_ / relative); }

  // Permission bits do not bind this user (root).
  bool Privileged() {
    WriteFile(".probe", "");
    std::filesystem::permissions(root_ / ".probe", std::filesystem::perms::owner_read);
    bool writable = static_cast<bool>(std::ofstream(root_ / ".probe", std::ios::app));
    std::filesystem::remove(root_ / ".probe");
    return writable;
  }

 private:
  static constexpr const char* kParentVariable = "SORTWERK_TEST_SCRATCH_PARENT";

  std::string prefix_;
  std::unique_ptr<TemporaryDirectory> directory_;
  std::filesystem::path root_;
  std::filesystem::path previous_;
  std::map<std::string, std::optional<std::string>> saved_;
};
