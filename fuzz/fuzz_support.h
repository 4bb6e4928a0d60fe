// What the fuzz targets over the program's own stages share: a fresh
// context per input, files in a directory of the process's own, and a
// stopping error that returns to the input loop instead of ending the
// process (the clean-up of the stop path has run by then).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "run/filter_context.h"
#include "actions/process.h"
#include "run/messages.h"
#include "pattern/condition.h"
#include "pattern/evaluation.h"
#include "pattern/pattern_file.h"
#include "util/arrays.h"

namespace fuzz_support {

// Thrown by the stop handler; caught by the targets.
struct Stopped {};

[[noreturn]] inline void ThrowStopped() { throw Stopped{}; }

// The process's directory below the temporary directory (TMPDIR), removed
// with its files when the process ends normally.
class OwnDirectory {
 public:
  OwnDirectory() {
    std::random_device seed;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() / ("swk-fuzz-" + std::to_string(seed()));
      if (std::filesystem::create_directory(path_)) break;
    }
    text_ = path_.string() + "/";
  }
  OwnDirectory(const OwnDirectory&) = delete;
  OwnDirectory& operator=(const OwnDirectory&) = delete;
  ~OwnDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Text() const { return text_; }

 private:
  std::filesystem::path path_;
  std::string text_;
};

inline const std::string& Directory() {
  static const OwnDirectory directory;
  return directory.Text();
}

inline std::string WriteFile(const std::string& name, std::string_view bytes) {
  const std::string path = Directory() + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                               static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A context as the start-up leaves it before a run: built-in keys, the
// pattern keywords, no waits, no progress line.
inline std::unique_ptr<FilterContext> NewContext() {
  static const bool installed = (SetStopHandler(ThrowStopped), true);
  (void)installed;
  auto context = std::make_unique<FilterContext>();
  context->settings.error_wait = 0;
  context->settings.quiet = true;
  context->error_wait_settled = true;
  context->key_table.AddBuiltinKeys();
  context->key_table.BuildIndex();
  RegisterPatternKeywordTable(context->key_table);
  return context;
}

// Loads the pattern files of `files` into the context; false when the
// loader stopped the run.
inline bool Load(FilterContext& context, StrArray& files) {
  context.pattern_files = &files;
  try {
    LoadPatterns(PatternParsingOf(context), files, context.settings.check && !context.settings.quiet,
                 context.abort_requested, context.patterns);
    BuildConditionIndex(context);
  } catch (const Stopped&) {
    context.pattern_files = nullptr;
    return false;
  }
  context.pattern_files = nullptr;
  return true;
}

// Runs the message loop over `buffer` (input and output files of their
// own); false when the run stopped.
inline bool Process(FilterContext& context, std::string_view buffer) {
  const std::string input = WriteFile("input.zer", buffer);
  const std::string output = Directory() + "SWKOUT.TMP";
  if (!context.input.Open(input, File::Mode::kRead)) return false;
  if (!context.output.Open(output, File::Mode::kWrite, true)) return false;
  context.buffer_path = input;
  context.buffer_size = static_cast<int64_t>(buffer.size());
  context.host.swkout_path = output;
  bool completed = true;
  try {
    ProcessMessages(context);
  } catch (const Stopped&) {
    completed = false;
  }
  context.input.Close();
  context.output.Close();
  return completed;
}

}  // namespace fuzz_support
