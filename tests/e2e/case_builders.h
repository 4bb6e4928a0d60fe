// Builders shared by the end-to-end tables that filter a buffer: the
// usual test message, pattern files, the frozen clock, the run's random
// numbers, the QP stand-in's boards and the well-formedness check of the
// buffer a run leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "e2e/buffer_checker.h"
#include "e2e/harness.h"

inline const std::string kLibFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The EDA of every test message.
inline const std::string kDate = "19970325140500W+1";

// The environment that freezes the clock at `when` (libfaketime).
inline std::vector<std::pair<std::string, std::string>> FrozenClock(const std::string& when) {
  return {{"LD_PRELOAD", kLibFaketime},
          {"FAKETIME", when},
          // File times stay real: some cases set a file's time stamp.
          {"NO_FAKE_STAT", "1"},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          // The sanitizer runtime would refuse a library loaded before it.
          {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1"}};
}

// The n-th number (from 1) of the run's generator, seeded from the frozen
// clock `seed`.
inline int NthDraw(int64_t seed, int n) {
  std::minstd_rand generator(static_cast<unsigned>(seed));
  unsigned value = 0;
  for (int i = 0; i < n; ++i) value = generator() % 32768u;
  return static_cast<int>(value);
}

// A message: the recipients, the sender, subject, date, route and MID, any
// extra lines, LEN, the empty line and the body.
inline std::string Message(const std::vector<std::string>& recipients, const std::string& subject,
                           const std::string& mid, const std::string& body,
                           const std::vector<std::string>& extra = {},
                           const std::string& sender = "hans@host (Hans)") {
  std::string text;
  for (const std::string& r : recipients) text += "EMP: " + r + "\r\n";
  text += "ABS: " + sender + "\r\nBET: " + subject + "\r\nEDA: " + kDate + "\r\nROT: host\r\nMID: " +
          mid + "\r\n";
  for (const std::string& line : extra) text += line + "\r\n";
  text += "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}

// Pattern lines, each ended by CR LF, closed by "end".
// The arguments of a quiet run over {dir}/buf.zer: "-q", the case's own
// options, the buffer and then the pattern files.
inline std::vector<std::string> QuietBufferRun(const std::vector<std::string>& options,
                                               const std::vector<std::string>& pattern_files = {}) {
  std::vector<std::string> args = {"-q"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("-u{dir}/buf.zer");
  args.insert(args.end(), pattern_files.begin(), pattern_files.end());
  return args;
}

inline std::string Pattern(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "end\r\n";
}

// The QP stand-in's options for a QP directory with these boards.
inline std::vector<std::string> BoardStub(const std::vector<std::string>& boards) {
  std::vector<std::string> stub;
  for (const std::string& board : boards) {
    stub.push_back("--board");
    stub.push_back(board);
  }
  return stub;
}

// The run's buffer must still be there; parsed (`well_formed`) it must
// pass the buffer checker. False when it is missing, so the caller can
// stop its further checks.
inline bool CheckBufferLeft(const E2eResult& result, bool well_formed = true) {
  std::optional<std::string> buffer = result.ReadFile("buf.zer");
  if (!buffer) {
    ADD_FAILURE() << "buf.zer is missing";
    return false;
  }
  if (well_formed) ParseZconnectBuffer(*buffer, "buf.zer");
  return true;
}
