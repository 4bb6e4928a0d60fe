// The Probelauf (-P) as a user meets it, over the bundled example and over
// a pattern file that uses every kind of action: the QP directory (also the
// working directory, the place of the export targets and of the run's work
// files) is listed with every entry's contents, size, mode and times before
// and after the dry run, and the two listings must be the same; the dry
// run's private directory is gone afterwards. The same runs done for real
// afterwards show that the dry run went the same way: the same messages on
// the console, and effects that the dry run would have had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/file_text.h"
#include "support/fixed_clock.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) { return ReadWholeFile(path); }

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Every entry below root (the root itself included): kind, mode, size,
// modification and status-change times to the nanosecond, and the bytes
// of a file.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  auto note = [&](const fs::path& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return;
    std::ostringstream line;
    line << std::oct << info.st_mode << std::dec << " " << info.st_size << " " << info.st_mtim.tv_sec << "."
         << info.st_mtim.tv_nsec << " " << info.st_ctim.tv_sec << "." << info.st_ctim.tv_nsec;
    if (S_ISREG(info.st_mode)) line << "\n" << ReadFile(path);
    entries[fs::relative(path, root.parent_path()).generic_string()] = line.str();
  };
  note(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) note(entry.path());
  return entries;
}

// Names the first entry that differs.
std::string FirstDifference(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
  for (const auto& [path, state] : before) {
    auto it = after.find(path);
    if (it == after.end()) return path + " is gone";
    if (it->second != state) return path + " changed";
  }
  for (const auto& [path, state] : after) {
    if (!before.count(path)) return path + " is new";
  }
  return "";
}

// The numbered messages and warnings of a run's error output (the banner
// comes again after each cleared screen of a DEBUG prompt).
std::string Messages(const std::string& output) {
  std::istringstream lines(output);
  std::string line, result;
  while (std::getline(lines, line)) {
    if (line.find("] ") != std::string::npos || line.find("Warnung") != std::string::npos) result += line + "\n";
  }
  return result;
}

// A message of a buffer: its header lines, sorted, without the recipient
// lines and LEN (the listing shows where a message goes in its own lines,
// and LEN follows the body), and its body.
struct BufferMessage {
  std::vector<std::string> header;
  std::string body;
};

std::map<std::string, BufferMessage> MessagesByMid(const std::string& buffer) {
  std::map<std::string, BufferMessage> messages;
  size_t at = 0;
  while (at < buffer.size()) {
    std::vector<std::string> lines;
    std::string mid;
    long long length = 0;
    for (;;) {
      size_t end = buffer.find("\r\n", at);
      if (end == std::string::npos) return messages;
      std::string line = buffer.substr(at, end - at);
      at = end + 2;
      if (line.empty()) break;
      std::string key = line.substr(0, line.find(':'));
      std::string value = line.substr(std::min(line.size(), key.size() + 1));
      value.erase(0, value.find_first_not_of(' '));
      if (key == "LEN") length = std::stoll(value);
      if (key == "MID") mid = value;
      if (key != "EMP" && key != "KOP" && key != "LEN") lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    messages[mid] = {lines, buffer.substr(at, static_cast<size_t>(length))};
    at += static_cast<size_t>(length);
  }
  return messages;
}

// What is in `from` and not in `minus`, both sorted (as multisets).
std::vector<std::string> Without(const std::vector<std::string>& from, const std::vector<std::string>& minus) {
  std::vector<std::string> rest;
  std::set_difference(from.begin(), from.end(), minus.begin(), minus.end(), std::back_inserter(rest));
  return rest;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The header lines the listing says the rewrite drops and adds, by the MID
// of the listed message, and the senders it says EINMAL enters, by list.
struct ListedEffects {
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> header_lines;
  std::map<std::string, std::string> inserts;  // what the body begins with
  std::set<std::string> reimported;
  std::map<std::string, std::vector<std::string>> once_entries;
};

ListedEffects EffectsOf(const std::string& listing) {
  ListedEffects effects;
  std::istringstream lines(listing);
  std::string line, mid;
  auto after = [&line](const std::string& head) {
    return line.compare(0, head.size(), head) == 0 ? line.substr(head.size()) : std::string();
  };
  const std::string once_head = "     EINMAL: ", once_mid = " stand noch nicht in ", once_tail = ", kommt jetzt hinein";
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::string value = after("  MID: "); !value.empty()) mid = value;
    auto& [dropped, added] = effects.header_lines[mid];
    if (std::string old_line = after("     Kopfzeile alt: "); !old_line.empty()) dropped.push_back(old_line);
    if (std::string gone = after("     Kopfzeile gel\x94scht: "); !gone.empty()) dropped.push_back(gone);
    if (std::string new_line = after("     Kopfzeile neu: "); !new_line.empty()) added.push_back(new_line);
    if (std::string new_line = after("               neu: "); !new_line.empty()) added.push_back(new_line);
    if (line.compare(0, 9, "       | ") == 0) effects.inserts[mid] += line.substr(9) + "\r\n";
    if (line == "     Reimportiert") effects.reimported.insert(mid);
    std::string once = after(once_head);
    size_t split = once.find(once_mid);
    if (split != std::string::npos && once.size() > once_tail.size() &&
        once.compare(once.size() - once_tail.size(), once_tail.size(), once_tail) == 0) {
      std::string list = once.substr(split + once_mid.size());
      effects.once_entries[list.substr(0, list.size() - once_tail.size())].push_back(once.substr(0, split));
    }
  }
  for (auto& [listed_mid, change] : effects.header_lines) {
    std::sort(change.first.begin(), change.first.end());
    std::sort(change.second.begin(), change.second.end());
  }
  return effects;
}

// Every kind of action, over the example's messages: copy with header
// edits (one added line, one removed), a marking, an attribute and a DEBUG
// prompt; exports (a numbered one and one written again for every message)
// with a batch script and a new subject; an export appended to an existing
// file; a send job under
// EINMAL; a duplicate cache; an import; a body reimport; deletion (once kept
// with ERHALTEN); a move kept with ERHALTEN; the unpacking of a file; a
// binary send; an end-of-run send.
constexpr const char* kEveryAction =
    "NAME=Kopie\r\nEMP=/de/rec/fahrrad\r\nBRETT=/KOPIE/RAD\r\nN-HEADER=Org: Probe\r\nN-HEADER=~Mailer\r\n"
    "MARKIEREN=Probe\r\nATTRIBUT=gelesen\r\nDEBUG=j\r\nend\r\n"
    "NAME=Export\r\nEMP=/de/rec/fahrrad\r\nEXPORT=RAD$$$.TXT\r\nEXPORT=NEU.TXT\r\nBATCH=sammle.bat\r\n"
    "VAR1=bet\r\nTITEL=[Rad] $1\r\nend\r\n"
    "NAME=Sammeln\r\nEMP=/comp/lang/c\r\nEXPORT=SAMMEL.TXT\r\nANHAENGEN=j\r\nend\r\n"
    "NAME=Senden\r\nEMP=/comp/lang/c\r\nVAR1=bet\r\nSENDEN=urlaub.txt\r\nTITEL=Antwort: $1\r\n"
    "EINMAL=probe.lst\r\nend\r\n"
    "NAME=Doppelt\r\nDOPPELT=doppelt.mid\r\nMARKIEREN=doppelt\r\nend\r\n"
    "NAME=Binaer\r\nMID=^1@box1\\.\r\nSENDEN=notiz.txt\r\nBINAER=j\r\nZIEL=hans.mueller@example.de\r\nend\r\n"
    "NAME=Import\r\nEMP=/comp/lang/c\r\nIMPORT=notiz.txt\r\nZIEL=/IMPORT\r\nTITEL=Notiz\r\nend\r\n"
    "NAME=Neuer Text\r\nLAST-BEZ=@box1\\.example\\.de$\r\nREIMPORT=notiz.txt\r\nend\r\n"
    "NAME=Behalten\r\nMID=^4@spam\\.\r\nERHALTEN=j\r\nMARKIEREN=behalten\r\nend\r\n"
    "NAME=Weg\r\nABS=werbung@angebote\\.example\\.com\r\nLOESCHEN=\r\nend\r\n"
    "NAME=Halten\r\nGRUPPEN=>3\r\nBRETT=/SPAM\r\nVERSCHIEBEN=j\r\nERHALTEN=j\r\nend\r\n"
    "NAME=Dateien\r\nTYP=bin\r\nEXPORT=DATEIEN\r\nend\r\n"
    "NAME=Ende\r\nAMENDE=j\r\nSENDEN=notiz.txt\r\nZIEL=hans.mueller@example.de\r\nTITEL=Ende\r\nend\r\n";

class ProbelaufTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/swk-probe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    qp_ = root_ / "qp";
    private_tmp_ = root_ / "tmp";
    fs::create_directories(private_tmp_);
    fs::create_directories(root_ / "out");
    // The answer to the DEBUG prompt of a real run: always act.
    WriteFile(root_ / "out/keys", "iiii");
    std::string command = std::string("'") + QPSTUB_BINARY + "' create '" + qp_.string() +
                          "' --key timezone=W+1 --board /DE/REC/FAHRRAD --board /COMP/LANG/C --board /SPAM"
                          " --user erika.schmidt@example.org --user petra@box.example.de >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::create_directories(qp_ / "DATEIEN");
    for (const char* name : {"PUFFER.ZER", "urlaub.txt", "notiz.txt", "sammle.bat", "beispiel.mus"}) {
      fs::copy_file(fs::path(SORTWERK_SOURCE_DIR) / "examples" / name, qp_ / name);
    }
    WriteFile(qp_ / "alles.mus", kEveryAction);
    // A once-list and an export target that exist already: the dry run
    // must read them and leave them alone.
    WriteFile(qp_ / "probe.lst", "jemand@example.org\r\n");
    WriteFile(qp_ / "SAMMEL.TXT", "alt\r\n");
  }

  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // Runs sortwerk in the QP directory; keeps standard output and error
  // outside the listed tree.
  int Run(const std::string& options, const std::string& prefix = "") {
    std::string command = "cd '" + qp_.string() + "' && TMPDIR='" + private_tmp_.string() + "' " + prefix + " '" +
                          SORTWERK_BINARY + "' " + options + " >'" + (root_ / "out/stdout").string() +
                          "' 2>'" + (root_ / "out/stderr").string() + "' <'" + (root_ / "out/keys").string() + "'";
    int status = std::system(command.c_str());
    stdout_ = ReadFile(root_ / "out/stdout");
    stderr_ = ReadFile(root_ / "out/stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root_, qp_, private_tmp_;
  std::string stdout_, stderr_;
};

struct Scenario {
  const char* name;
  const char* options;
  const char* once_list;  // the EINMAL list of the pattern file
  size_t binary_jobs;     // send jobs of a binary file it makes
};

class ProbelaufScenarioTest : public ProbelaufTest, public testing::WithParamInterface<Scenario> {};

TEST_P(ProbelaufScenarioTest, ChangesNothingAndGoesTheWayTheRealRunGoes) {
  const std::string options = std::string("-r. -uPUFFER.ZER -l -v -i ") + GetParam().options;
  auto before = Snapshot(qp_);
  const std::string buffer_before = ReadFile(qp_ / "PUFFER.ZER");
  const std::string once_before = fs::exists(qp_ / GetParam().once_list) ? ReadFile(qp_ / GetParam().once_list) : "";
  // In code page 437, as the buffer holds the header lines.
  ASSERT_EQ(Run("-P " + options, "LC_ALL=C"), 0) << stderr_;
  const std::string dry_messages = Messages(stderr_);
  const std::string listing = stdout_;
  EXPECT_EQ(FirstDifference(before, Snapshot(qp_)), "");
  EXPECT_TRUE(fs::is_empty(private_tmp_)) << "the private directory was left behind";

  // The same run for real changes the directory and reports the same
  // messages.
  ASSERT_EQ(Run(options), 0) << stderr_;
  EXPECT_NE(FirstDifference(before, Snapshot(qp_)), "");
  EXPECT_EQ(Messages(stderr_), dry_messages);

  // What the listing shows is what the real run did: its counts are the
  // real summary report's, one block per message acted on, and every
  // export it names is there.
  const std::string buffer = ReadFile(qp_ / "PUFFER.ZER");
  size_t totals = listing.find("=== Probelauf beendet");
  ASSERT_NE(totals, std::string::npos) << listing;
  std::istringstream count_lines(listing.substr(totals, listing.find("Treffer je Muster") - totals));
  std::string line;
  int compared = 0;
  while (std::getline(count_lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; });
    if (line.find("Nachr.") == std::string::npos || !ascii) continue;
    EXPECT_NE(buffer.find(line + "\r\n"), std::string::npos) << "not in the real report: " << line;
    ++compared;
  }
  EXPECT_GT(compared, 5);
  size_t blocks = 0;
  for (size_t at = listing.find("=== Nachricht Nr."); at != std::string::npos; at = listing.find("=== Nachricht Nr.", at + 1)) {
    ++blocks;
  }
  EXPECT_NE(buffer.find(std::string(blocks < 10 ? "    " : "   ") + std::to_string(blocks) + " Nachr. insgesamt bearbeitet"),
            std::string::npos)
      << blocks;
  // Every export and every send job the listing names is there after the
  // real run, and the real run made no send job the listing missed.
  // (Snapshot keys are relative to the test's root.)
  std::istringstream lines(listing);
  size_t jobs_listed = 0;
  size_t binary_jobs_listed = 0;
  int exports_listed = 0;
  std::set<std::string> exported;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string name;
    if (line.compare(0, 17, "     Exportdatei ") == 0) {
      // The host path and what becomes of the file: new (neither there
      // before the run nor written earlier in it), written over, or
      // appended to (then it still begins with what it held).
      size_t how = line.rfind(" (");
      ASSERT_NE(how, std::string::npos) << line;
      const fs::path path = line.substr(17, how - 17);
      const std::string state = line.substr(how);
      const std::string key = fs::relative(path, root_).generic_string();
      EXPECT_TRUE(fs::exists(path)) << line;
      const bool there = before.count(key) > 0 || !exported.insert(key).second;
      if (state == " (neu)") {
        EXPECT_FALSE(there) << line;
      } else if (state == " (\x81" "berschrieben)") {
        EXPECT_TRUE(there) << line;
      } else {
        ASSERT_EQ(state, " (angeh\x84ngt)") << line;
        ASSERT_EQ(before.count(key), 1u) << line;
        const std::string held = before.at(key).substr(before.at(key).find('\n') + 1);
        EXPECT_EQ(ReadFile(path).compare(0, held.size(), held), 0) << line;
      }
      ++exports_listed;
      continue;
    }
    if (size_t at = line.find("Exportiert nach "); at != std::string::npos) {
      name = line.substr(at + 16);
      if (name.find(" *Fehler*") != std::string::npos) continue;  // failed in both runs
    } else if (size_t job = line.find(", Auftrag "); line.find("Sendeauftrag an ") != std::string::npos &&
                                                     job != std::string::npos) {
      name = line.substr(job + 10);
      ++jobs_listed;
      // A binary job also names the file QP sends; the real job says the same.
      if (size_t file = name.find(", Datei "); file != std::string::npos) {
        const std::string sent = name.substr(file + 8);
        name.resize(file);
        std::string job_path = name;
        std::replace(job_path.begin(), job_path.end(), '\\', '/');
        EXPECT_NE(ReadFile(job_path).find("Datei:      " + sent + "\r\n"), std::string::npos) << line;
        ++binary_jobs_listed;
      }
    } else {
      continue;
    }
    std::replace(name.begin(), name.end(), '\\', '/');
    fs::path path = fs::path(name).is_absolute() ? fs::path(name) : qp_ / name;
    EXPECT_TRUE(fs::exists(path)) << name;
  }
  size_t jobs_made = 0;
  std::string made;
  if (fs::exists(qp_ / "AUTOEXEC")) {
    for (const auto& entry : fs::directory_iterator(qp_ / "AUTOEXEC")) {
      if (!entry.is_regular_file()) continue;
      ++jobs_made;
      made += entry.path().filename().string() + " ";
    }
  }
  EXPECT_EQ(jobs_listed, jobs_made) << "in AUTOEXEC: " << made;
  EXPECT_EQ(binary_jobs_listed, GetParam().binary_jobs);
  EXPECT_GT(exports_listed, 3);

  // Every header line the listing says a message loses or gets is what the
  // real run changed in it, and the real run changed no other line.
  const ListedEffects effects = EffectsOf(listing);
  // So is the text the listing says goes in front of a body.
  const auto old_messages = MessagesByMid(buffer_before);
  const auto new_messages = MessagesByMid(buffer);
  int changed_messages = 0;
  for (const auto& [mid, old_message] : old_messages) {
    auto written = new_messages.find(mid);
    if (written == new_messages.end()) continue;  // deleted
    const std::vector<std::string>& old_lines = old_message.header;
    const std::vector<std::string>& new_lines = written->second.header;
    auto listed = effects.header_lines.find(mid);
    std::vector<std::string> none;
    const auto& listed_dropped = listed != effects.header_lines.end() ? listed->second.first : none;
    const auto& listed_added = listed != effects.header_lines.end() ? listed->second.second : none;
    EXPECT_EQ(Joined(listed_dropped), Joined(Without(old_lines, new_lines))) << "lines dropped from " << mid;
    EXPECT_EQ(Joined(listed_added), Joined(Without(new_lines, old_lines))) << "lines added to " << mid;
    if (!listed_added.empty() || !listed_dropped.empty()) ++changed_messages;
    auto insert = effects.inserts.find(mid);
    const std::string listed_insert = insert != effects.inserts.end() ? insert->second : "";
    if (effects.reimported.count(mid)) {
      EXPECT_NE(written->second.body, old_message.body) << mid;  // replaced by the file
    } else {
      EXPECT_EQ(written->second.body, listed_insert + old_message.body) << mid;
    }
  }
  EXPECT_GT(changed_messages, 3);

  // The senders the listing says EINMAL enters are the ones the real run
  // added to the list.
  std::vector<std::string> entered;
  std::istringstream once_after(ReadFile(qp_ / GetParam().once_list));
  while (std::getline(once_after, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (once_before.find(line + "\r\n") == std::string::npos) entered.push_back(line);
  }
  auto listed_once = effects.once_entries.find(GetParam().once_list);
  ASSERT_NE(listed_once, effects.once_entries.end()) << listing;
  EXPECT_EQ(Joined(listed_once->second), Joined(entered));
  EXPECT_EQ(effects.once_entries.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Runs, ProbelaufScenarioTest,
                         testing::Values(Scenario{"Example", "beispiel.mus", "urlaub.lst", 0},
                                         Scenario{"EveryAction", "alles.mus", "probe.lst", 1}),
                         [](const testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// The listing of the example, with a fixed clock (libfaketime, as for the
// example run), against tests/system/expected/probelauf.txt; the run
// directory is shown as RUNDIR. SORTWERK_UPDATE_EXPECTED=1 rewrites it.
TEST_F(ProbelaufTest, ListingOfTheExample) {
  const std::string library = FakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed (.ci/run installs it)";
  ASSERT_EQ(Run("-P -r. -uPUFFER.ZER -l beispiel.mus",
                "LANG=C.UTF-8 TZ='CET-1CEST,M3.5.0,M10.5.0/3' ASAN_OPTIONS='" + PreloadAsanOptions() + "' LD_PRELOAD='" + library +
                    "' FAKETIME='2026-12-21 10:00:00'"),
            0)
      << stderr_;
  std::string listing = stdout_;
  const std::string root = root_.string();
  for (size_t at = listing.find(root); at != std::string::npos; at = listing.find(root, at)) {
    listing.replace(at, root.size(), "RUNDIR");
  }
  fs::path expected = fs::path(SORTWERK_SOURCE_DIR) / "tests/system/expected/probelauf.txt";
  if (std::getenv("SORTWERK_UPDATE_EXPECTED") != nullptr) {
    WriteFile(expected, listing);
    return;
  }
  EXPECT_EQ(listing, ReadFile(expected));
}

// -P with a number or a MID lists that one message, and for every pattern
// that did not act the reason: the condition that failed (here the
// second one written), EINMAL, or the STOP of an earlier pattern of the file.
// A pattern whose "~" list holds the sender acts, and says why; one whose
// reply cannot be sent leaves the sender out of its list, and says so.
TEST_F(ProbelaufTest, OneMessageWithTheReasonsWhyNot) {
  WriteFile(qp_ / "wahl.mus",
            "NAME=Gelistet\r\nEMP=/de/rec/fahrrad\r\nEINMAL=~probe.lst\r\nMARKIEREN=v\r\nend\r\n"
            "NAME=Antwort\r\nEMP=/de/rec/fahrrad\r\nSENDEN=fehlt.txt\r\nEINMAL=neu.lst\r\nend\r\n"
            "NAME=Zweite\r\nEMP=/de/rec/fahrrad\r\nBET=gibtsnicht\r\nMARKIEREN=x\r\nend\r\n"
            "NAME=Einmal\r\nEMP=/de/rec/fahrrad\r\nEINMAL=probe.lst\r\nMARKIEREN=y\r\nend\r\n"
            "NAME=Halt\r\nEMP=/de/rec/fahrrad\r\nSTOP=j\r\nMARKIEREN=z\r\nend\r\n"
            "NAME=Danach\r\nEMP=/de/rec/fahrrad\r\nMARKIEREN=w\r\nend\r\n");
  WriteFile(qp_ / "probe.lst", "hans.mueller@example.de\r\n");
  auto before = Snapshot(qp_);
  ASSERT_EQ(Run("-P1 -r. -uPUFFER.ZER wahl.mus"), 0) << stderr_;
  const std::string by_number = stdout_;
  for (const char* expected :
       {"=== Nachricht Nr. 1\r\n  MID: 1@box1.example.de\r\n",
        "> Muster *Zweite* (wahl.mus, Zeile 11) wirkt nicht: Bedingung BET = \"gibtsnicht\" nicht erf\xC3\xBCllt; "
        "gepr\xC3\xBC" "ft an \"Kettenschaltung rostet\"\r\n",
        "> Muster *Einmal* (wahl.mus, Zeile 16) wirkt nicht: EINMAL: hans.mueller@example.de steht schon in probe.lst\r\n",
        "> Muster *Gelistet* (wahl.mus, Zeile 1)\r\n",
        "     EINMAL: hans.mueller@example.de steht in probe.lst (die Liste wird nur gelesen)\r\n",
        "     EINMAL: hans.mueller@example.de kommt nicht in neu.lst (kein Sendeauftrag geschrieben)\r\n",
        "> Muster *Halt* (wahl.mus, Zeile 21)\r\n",
        "     Markiert mit \"z\"\r\n",
        "> Muster *Danach* (wahl.mus, Zeile 26) wirkt nicht: \xC3\xBC" "bersprungen nach STOP in Muster *Halt*\r\n"}) {
    EXPECT_NE(by_number.find(expected), std::string::npos) << expected << "\nin:\n" << by_number;
  }
  EXPECT_EQ(by_number.find("=== Nachricht Nr. 2"), std::string::npos) << by_number;
  ASSERT_EQ(Run("'-P<1@box1.example.de>' -r. -uPUFFER.ZER wahl.mus"), 0) << stderr_;
  EXPECT_EQ(stdout_, by_number);
  ASSERT_EQ(Run("-P1@box1.example.de -r. -uPUFFER.ZER wahl.mus"), 0) << stderr_;
  EXPECT_EQ(stdout_, by_number);
  // Leading zeros name the same message.
  ASSERT_EQ(Run("-P0001 -r. -uPUFFER.ZER wahl.mus"), 0) << stderr_;
  EXPECT_EQ(stdout_, by_number);
  // A message the buffer does not hold is named; nothing is listed. A
  // number beyond any count is such a message too.
  for (const char* pick : {"'-P<nirgends@example.org>'", "-P99999999999999999999999", "-P0"}) {
    ASSERT_EQ(Run(std::string(pick) + " -r. -uPUFFER.ZER wahl.mus"), 0) << pick << stderr_;
    EXPECT_NE((stdout_ + stderr_).find("Warnung: [123]"), std::string::npos) << pick << stdout_ << stderr_;
    EXPECT_EQ(stdout_.find("=== Nachricht"), std::string::npos) << pick << stdout_;
  }
  EXPECT_EQ(FirstDifference(before, Snapshot(qp_)), "");
  // Neither a number nor a MID stops before anything is read.
  EXPECT_NE(Run("-Pxyz -r. -uPUFFER.ZER wahl.mus"), 0);
  EXPECT_NE((stdout_ + stderr_).find("[122]"), std::string::npos) << stdout_ << stderr_;
}

// A batch line whose program is not found is tried again through the
// interpreter: the listing shows that call with the values inserted, and
// the real run makes it (only the shell's exit gives return code 3, which
// the detailed report in the buffer shows).
TEST_F(ProbelaufTest, ListsTheInterpreterRetryOfABatchLine) {
  WriteFile(qp_ / "retry.mus", "NAME=Retry\r\nMID=^1@box1\\.\r\nVAR1=bet\r\nBATCH=exit 3 # $1\r\nend\r\n");
  auto before = Snapshot(qp_);
  ASSERT_EQ(Run("-P -r. -uPUFFER.ZER retry.mus", "env -u COMSPEC"), 0) << stderr_;
  EXPECT_NE(stdout_.find("     Batch gestartet: exit 3 # Kettenschaltung rostet \r\n     Batch wiederholt "),
            std::string::npos)
      << stdout_;
  EXPECT_NE(stdout_.find(" den Interpreter: /bin/sh -c exit 3 # Kettenschaltung rostet\r\n"), std::string::npos)
      << stdout_;
  EXPECT_EQ(FirstDifference(before, Snapshot(qp_)), "");
  ASSERT_EQ(Run("-v -r. -uPUFFER.ZER retry.mus", "env -u COMSPEC"), 0) << stderr_;
  const std::string buffer = ReadFile(qp_ / "PUFFER.ZER");  // with the detailed report
  EXPECT_NE(buffer.find("exit 3 # Kettenschaltung rostet \r\n                      => Returncode: 3"),
            std::string::npos);
}

// The end-of-run block of an AMENDE pattern that also acts on messages
// lists only what it does at the end: not the export it made for the last
// message, nor what another pattern did to that message.
TEST_F(ProbelaufTest, EndOfRunBlockListsOnlyTheEndOfRunActions) {
  WriteFile(qp_ / "ende.mus",
            "NAME=Alle\r\nBET=.\r\nEXPORT=ALLE.TXT\r\nANHAENGEN=j\r\nend\r\n"
            "NAME=Ende\r\nBET=.\r\nEXPORT=ENDE.TXT\r\nAMENDE=j\r\nSENDEN=notiz.txt\r\n"
            "ZIEL=hans.mueller@example.de\r\nTITEL=Ende\r\nend\r\n");
  ASSERT_EQ(Run("-P -r. -uPUFFER.ZER ende.mus"), 0) << stderr_;
  const size_t end_block = stdout_.find("=== Am Ende des Laufs (AMENDE)\r\n");
  ASSERT_NE(end_block, std::string::npos) << stdout_;
  const std::string block = stdout_.substr(end_block, stdout_.find("=== Probelauf beendet", end_block) - end_block);
  EXPECT_NE(block.find("Datei verschickt notiz.txt"), std::string::npos) << block;
  EXPECT_EQ(block.find("Exportiert"), std::string::npos) << block;
}

// A commit an earlier run could not finish is finished by the next run
// before it reads the buffer. A dry run leaves it to the real run and says
// so (warning 124): the journal, the staged file and AUTOEXEC stay as they
// are; the real run afterwards finishes it (warning 113).
TEST_F(ProbelaufTest, LeavesThePendingCommitOfAnEarlierRunToTheRealRun) {
  const fs::path staged = qp_ / "SWKSTAGE.TMP/S0001.TMP";
  fs::create_directories(staged.parent_path());
  WriteFile(staged, "Empfaenger: a@b\r\nBetreff:    x\r\n\r\nText\r\n");
  const fs::path buffer = qp_ / "PUFFER.ZER";
  struct stat info;
  ASSERT_EQ(::stat(buffer.c_str(), &info), 0);
  const fs::path job = qp_ / "AUTOEXEC/00000007.MSG";
  WriteFile(qp_ / "PUFFER.ZER.SWJ", "SWKJOURNAL\t" + std::to_string(info.st_dev) + "\t" +
                                        std::to_string(info.st_ino) + "\t" + buffer.string() + "\nN\t" +
                                        staged.string() + "\t" + job.string() + "\n");
  auto before = Snapshot(qp_);
  ASSERT_EQ(Run("-P -r. -uPUFFER.ZER beispiel.mus"), 0) << stderr_;
  EXPECT_NE((stdout_ + stderr_).find("[124]"), std::string::npos) << stderr_;
  EXPECT_EQ((stdout_ + stderr_).find("[113]"), std::string::npos) << stderr_;
  EXPECT_EQ(FirstDifference(before, Snapshot(qp_)), "");
  ASSERT_EQ(Run("-r. -uPUFFER.ZER beispiel.mus"), 0) << stderr_;
  EXPECT_NE((stdout_ + stderr_).find("[113]"), std::string::npos) << stderr_;
  EXPECT_EQ(ReadFile(job), "Empfaenger: a@b\r\nBetreff:    x\r\n\r\nText\r\n");
}

// A dry run takes no lock a real run would wait for: it goes through while
// another run holds the lock (a real run would wait for it; the time-out
// only keeps a fault from hanging the test).
TEST_F(ProbelaufTest, TakesNoLock) {
  int fd = ::open((qp_ / "SWKLOCK.TMP").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto before = Snapshot(qp_);
  EXPECT_EQ(Run("-P -r. -uPUFFER.ZER beispiel.mus", "timeout 120"), 0) << stderr_;
  EXPECT_EQ(stderr_.find("warte"), std::string::npos) << stderr_;
  EXPECT_EQ(FirstDifference(before, Snapshot(qp_)), "");
  ::close(fd);
}

}  // namespace
