// Every text of the message table, character for character, against the
// golden file message_texts.golden beside this test: callers and users see
// these words, and a stray blank or umlaut is a visible fault. The file is
// the table rendered whole (UTF-8, hidden texts as they are written), so a
// wording change is made in the table and then in the file, never retyped.
//
// After a deliberate change, rewrite the file from the table with
//   SORTWERK_UPDATE_GOLDEN=1 build/tests/test_run --gtest_filter='MessageTable.*Golden*'
// and read the diff before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "run/messages.h"
#include "util/cp437.h"

namespace {

const std::string kGoldenPath = SORTWERK_SOURCE_DIR "/tests/run/message_texts.golden";

// The texts stored with every code one higher.
const std::set<int> kHidden = {kMsgKobalt, kMsgPentiumTag, kMsgFarewell};

// Each text behind a line "== N ==", ended by a line feed of its own.
std::string RenderTable() {
  std::string out;
  for (int number = 0; number < kMessageCount; ++number) {
    std::string text = kHidden.count(number) ? HiddenText(number) : std::string(MessageText(number));
    out += "== " + std::to_string(number) + " ==\n" + Cp437ToUtf8(text) + "\n";
  }
  return out;
}

TEST(MessageTable, EveryTextMatchesTheGoldenFile) {
  const std::string actual = RenderTable();
  const char* update = std::getenv("SORTWERK_UPDATE_GOLDEN");
  if (update != nullptr && *update != '\0') {
    std::ofstream(kGoldenPath, std::ios::binary) << actual;
  }
  std::ifstream in(kGoldenPath, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << kGoldenPath;
  std::ostringstream golden;
  golden << in.rdbuf();
  const std::string expected = golden.str();
  if (actual == expected) return;
  // Name the first line that differs, with the message it belongs to.
  std::istringstream is(actual), want(expected);
  std::string a, e, message = "?";
  for (int line = 1;; ++line) {
    bool more_a = static_cast<bool>(std::getline(is, a));
    bool more_e = static_cast<bool>(std::getline(want, e));
    if (!more_a && !more_e) break;
    if (more_a && a.rfind("== ", 0) == 0) message = a;
    if (more_a != more_e || a != e) {
      ADD_FAILURE() << "the table differs from message_texts.golden at line " << line << " (in " << message
                    << "):\n  table  \"" << (more_a ? a : "<end>") << "\"\n  golden \"" << (more_e ? e : "<end>")
                    << "\"";
      break;
    }
  }
}

}  // namespace
