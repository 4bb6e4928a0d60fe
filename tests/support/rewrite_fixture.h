// A fixture for the stages that work on one message of a buffer: it writes
// a buffer file, opens the input and output streams of a fresh context,
// runs the first pass over a message (header pass and unchanged body copy)
// and reads back what the output holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run/filter_context.h"
#include "run/key_table.h"
#include "message/header.h"
#include "message/rewrite.h"

// A ZConnect message: the header lines in order, "LEN: *" standing for the
// body's length, then the empty line and the body.
inline std::string ZcMessage(const std::vector<std::string>& headers, const std::string& body) {
  std::string text;
  for (const std::string& line : headers) {
    text += line == "LEN: *" ? "LEN: " + std::to_string(body.size()) : line;
    text += "\r\n";
  }
  text += "\r\n";
  text += body;
  return text;
}

// The usual header of a board message to /A.
inline std::vector<std::string> BoardHeader(const std::string& mid = "12345@host") {
  return {"EMP: /A", "ABS: hans@host (Hans Muster)", "BET: Betreff", "EDA: 19970325140500W+1",
          "ROT: host", "MID: " + mid, "LEN: *"};
}

class RewriteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ = std::filesystem::temp_directory_path() /
                 ("swk_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                  std::to_string(std::random_device{}()));
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    context_ = std::make_unique<FilterContext>();
    context_->key_table.AddBuiltinKeys();
    context_->key_table.BuildIndex();
    context_->pending_values.Resize(context_->key_table.Count());
  }

  void TearDown() override {
    context_.reset();
    std::filesystem::remove_all(directory_);
  }

  std::string PathOf(const std::string& name) const { return (directory_ / name).string(); }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary);
    out << bytes;
  }

  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  void OpenBuffer(const std::string& bytes) {
    WriteFile("buffer.zer", bytes);
    ASSERT_TRUE(context_->input.Open(PathOf("buffer.zer"), File::Mode::kRead));
    ASSERT_TRUE(context_->output.Open(PathOf("SWKOUT.TMP"), File::Mode::kReadWrite, true));
    context_->host.swkout_path = PathOf("SWKOUT.TMP");
  }

  // The first pass over the next message: header pass, then the body copied
  // unchanged. Returns whether the message has every required header.
  bool FirstPass() {
    FilterContext& context = *context_;
    ResetCurrentMessage(context, context.current);
    context.current.message_start = context.input.Tell();
    context.current.output_start = context.output.Tell();
    RequiredHeaders required = ReadHeader(context, context.current, nullptr);
    std::string body(static_cast<size_t>(std::max<int64_t>(context.current.len, 0)), '\0');
    size_t got = context.input.Read(body.data(), body.size());
    context.output.Write(body.data(), got);
    context.changes.Reset();
    return required.All();
  }

  // Moves the output back and writes the message rewritten.
  void Rewrite() {
    FilterContext& context = *context_;
    ASSERT_TRUE(context.output.Seek(context.current.output_start));
    MessageChanges& changes = context.changes;
    WriteMessage(context, context.current, &changes.insert, changes.recipients_changed,
                 changes.new_discussion_values, changes.new_reply_to);
  }

  // What the output holds up to its current position.
  std::string Output() {
    File& output = context_->output;
    int64_t end = output.Tell();
    output.Flush();
    std::string bytes = ReadFile("SWKOUT.TMP");
    bytes.resize(static_cast<size_t>(end));
    return bytes;
  }

  RecipientList& Recipients() { return context_->current.recipients; }

  std::filesystem::path directory_;
  std::unique_ptr<FilterContext> context_;
};
