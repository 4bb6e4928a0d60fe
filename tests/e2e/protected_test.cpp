// Runs whose actions name a file of the run itself: the buffer being read,
// the new buffer being written, a lock or another work file. Whatever name
// a hostile message or a careless pattern gives, no action opens one of
// them: the action fails with warning 3 and the run ends with every
// message in place.
#include <string>
#include <vector>

#include "e2e/buffer_checker.h"
#include "e2e/case_builders.h"
#include "e2e/harness.h"

namespace {

// Seven messages; the fourth names a file with FILE:.
std::string Buffer(const std::string& file_name) {
  std::string text;
  for (int i = 1; i <= 7; ++i) {
    std::vector<std::string> extra;
    if (i == 4) extra.push_back("FILE: " + file_name);
    text += Message({"/A"}, i == 4 ? "export" : "text", std::to_string(i) + "@host",
                    "Zeile der Nachricht " + std::to_string(i) + "\r\n", extra);
  }
  return text;
}

struct Collision {
  std::string name;
  std::string file_name;  // what FILE: names
  std::vector<std::string> pattern;
  std::vector<std::string> options = {};
};

E2eCase Case(const Collision& k) {
  E2eCase c;
  c.name = k.name;
  c.args = QuietBufferRun(k.options, {"{dir}/m.mus"});
  c.env = {{"QPDIR", "{dir}/qp"}};
  c.files = {{"qp/QPMAIN.CFG", ""}, {"buf.zer", Buffer(k.file_name)}, {"m.mus", Pattern(k.pattern)}};
  c.exit_status = 0;
  c.out_contains = {" - ID <4@host>\nWarnung: [3] Datei '"};
  c.check = [](const E2eResult& result) {
    std::optional<std::string> buffer = result.ReadFile("buf.zer");
    ASSERT_TRUE(buffer);
    std::vector<std::string> mids;
    for (const ParsedMessage& message : ParseZconnectBuffer(*buffer, "buf.zer")) {
      for (const std::string& mid : message.Values("MID")) mids.push_back(mid);
    }
    EXPECT_EQ(mids, (std::vector<std::string>{"1@host", "2@host", "3@host", "4@host", "5@host",
                                              "6@host", "7@host"}));
  };
  return c;
}

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;
  for (const Collision& k : std::vector<Collision>{
           // The export directory is the buffer's: FILE: names the buffer.
           {"ExportOntoTheBuffer", "buf.zer", {"BET=export", "EXPORT={dir}"}},
           {"ExportOntoTheBufferInOtherCase", "BUF.ZER", {"BET=export", "EXPORT={dir}"}},
           // Appending the whole message to the buffer while it is read.
           {"AppendingExportOntoTheBuffer",
            "buf.zer",
            {"BET=export", "EXPORT={dir}", "ANHAENGEN=j", "PUFFER=j"}},
           // The export directory is the temporary one: the new buffer,
           // the lock of the temporary files.
           {"ExportOntoTheNewBuffer", "swkout.tmp", {"BET=export", "EXPORT={dir}/t"}, {"-t{dir}/t"}},
           {"ExportOntoTheLock", "swklock.tmp", {"BET=export", "EXPORT={dir}/t"}, {"-t{dir}/t"}},
           // A name given outright: the export file and an import of the
           // buffer into itself.
           {"NamedExportOfTheBuffer", "x", {"BET=export", "EXPORT={dir}/buf.zer"}},
           {"ImportOfTheBuffer", "x", {"BET=export", "IMPORT={dir}/buf.zer", "ZIEL=/B", "BINAER=j"}},
       }) {
    E2eCase c = Case(k);
    if (k.options.size() == 1) c.files.push_back({"t/.keep", ""});
    cases.push_back(c);
  }
  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(Protected, kCases);
