// A fixture for the tests of the header pass and the message loop: a fresh
// context with the built-in key table, an input file holding the bytes a
// test gives and an output file whose bytes the test reads back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "run/filter_context.h"

class MessageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    for (;;) {
      root_ = std::filesystem::temp_directory_path() / ("swk-message-" + std::to_string(seed()));
      if (std::filesystem::create_directory(root_)) break;
    }
    context_ = std::make_unique<FilterContext>();
    context().settings.error_wait = 0;
    context().settings.quiet = true;
    context().key_table.AddBuiltinKeys();
    context().key_table.BuildIndex();
  }

  void TearDown() override {
    context_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  FilterContext& context() { return *context_; }
  CurrentMessage& message() { return context_->current; }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // Makes `bytes` the input stream and opens an empty output stream.
  void Open(const std::string& bytes) {
    WriteFile(Path("input.zer"), bytes);
    ASSERT_TRUE(context().input.Open(Path("input.zer"), File::Mode::kRead));
    ASSERT_TRUE(context().output.Open(Path("output.zer"), File::Mode::kWrite));
  }

  // What the output holds so far.
  std::string Output() {
    context().output.Flush();
    return ReadFile(Path("output.zer"));
  }

 private:
  std::filesystem::path root_;
  std::unique_ptr<FilterContext> context_;
};

// A complete, well-formed message with the given extra header lines (each
// ended by CR LF) and body.
inline std::string Message(const std::string& extra_lines, const std::string& body,
                           const std::string& mid = "1@test") {
  return "EMP: /TEST/BRETT\r\nABS: user@example.org (A User)\r\nBET: Betreff\r\n"
         "EDA: 20261220120000W+0\r\nROT: sys1!sys2\r\nMID: " +
         mid + "\r\n" + extra_lines + "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
