// Whole runs over buffers made here: unmatched messages come out byte for
// byte, -k keeps the buffer, the working directory finds relative buffers,
// a temporary directory on another file system goes through SWKMOVE.TMP,
// and every stop leaves the buffer unchanged and no work file behind.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;

// QP's configuration, enough for a run.
const E2eFile kQpMain = {"qp/QPMAIN.CFG", "sendfiledir=C:\\QP\\SEND\r\ntimezone=W+1\r\n"};
// One pattern that matches none of the messages below.
const E2eFile kPatterns = {"nie.mus", "BET=diesen Betreff gibt es nicht\r\nBRETT=/NIRGENDS\r\nend\r\n"};

std::string Message(int number, const std::string& body, const std::string& extra = "") {
  return "EMP: /TEST/BRETT\r\nABS: user@example.org (A User)\r\nBET: " +
         Cp437("Grüße Nr. ") + std::to_string(number) + "\r\nEDA: 20261220120000W+0\r\n" +
         "ROT: box!hub\r\nMID: " + std::to_string(number) + "@e2e.example\r\n" + extra +
         "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string SmallBuffer() {
  return Message(1, "Hallo\r\n> zitiert\r\n-- \r\nSig\r\n") + Message(2, "") +
         Message(3, std::string(10000, 'x') + "\r\nkein Zeilenende", "X-Kaputt\r\n") +
         Message(4, std::string(300, '\x01'), "TYP: BIN\r\n");
}

std::string RealCorpus() {
  std::ifstream in(SORTWERK_CORPUS, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Many small messages (about 30 MB): a run over them takes long enough to
// be interrupted.
const std::string& ManyMessages() {
  static const std::string buffer = [] {
    std::string bytes;
    for (int i = 0; i < 1000000; ++i) {
      bytes += "EMP: /A\r\nABS: a@b\r\nBET: s\r\nEDA: 1\r\nROT: r\r\nMID: " + std::to_string(i) +
               "@t\r\nLEN: 3\r\n\r\nx\r\n";
    }
    return bytes;
  }();
  return buffer;
}

const std::string kNoLen = "EMP: /A\r\nABS: a@b\r\nBET: s\r\nEDA: 1\r\nROT: r\r\nMID: ohne-len@t\r\n\r\n";

std::vector<E2eCase> Cases() {
  const std::string small = SmallBuffer();
  const std::string stopped = Message(1, "eins\r\n") + Message(2, "zwei\r\n") + kNoLen +
                              Message(4, "vier\r\n");
  const std::vector<std::string> args = {"-uPUFFER.ZER", "{dir}/nie.mus"};
  const std::vector<std::pair<std::string, std::string>> env = {{"QPDIR", "{dir}/qp"}};
  std::vector<E2eCase> cases = {
      {.name = "UnmatchedBufferIsUnchanged",
       .args = args,
       .env = env,
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", small}},
       .exit_status = 0,
       .out_contains = {"Nr.:     1 (", "Nr.:     4 (100%)\r", "[6] Fehlerhafte Headerzeile"},
       .expect_files = {{"qp/PUFFER.ZER", small}},
       .no_other_files = true},
      {.name = "EmptyBufferStaysEmptyWithoutProgressLine",
       .args = args,
       .env = env,
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", ""}},
       .exit_status = 0,
       .out_lacks = {"Nr.:"},
       .expect_files = {{"qp/PUFFER.ZER", ""}},
       .no_other_files = true},
      {.name = "KeepWithoutFileDiscardsTheResult",
       .args = {"-k", "-uPUFFER.ZER", "{dir}/nie.mus"},
       .env = env,
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", small}},
       .exit_status = 0,
       .expect_files = {{"qp/PUFFER.ZER", small}},
       .no_other_files = true},
      {.name = "KeepWithFileWritesTheResultThere",
       .args = {"-k{dir}/ERGEBNIS.ZER", "-uPUFFER.ZER", "{dir}/nie.mus"},
       .env = env,
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", small}},
       .exit_status = 0,
       .expect_files = {{"qp/PUFFER.ZER", small}, {"ERGEBNIS.ZER", small}},
       .no_other_files = true},
      {.name = "RelativeBufferIsFoundInTheWorkingDirectory",
       .args = {"-@{dir}/arbeit", "-uPUFFER.ZER", "{dir}/nie.mus"},
       .env = env,
       .files = {kQpMain, kPatterns, {"arbeit/PUFFER.ZER", small}},
       .exit_status = 0,
       .out_contains = {"Nr.:     4 (100%)"},
       .expect_files = {{"arbeit/PUFFER.ZER", small}},
       .no_other_files = true},
      {.name = "BufferNameIsFoundWithoutRegardToCase",
       .args = {"-upuffer.zer", "{dir}/nie.mus"},
       .env = env,
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", small}},
       .exit_status = 0,
       .expect_files = {{"qp/PUFFER.ZER", small}},
       .no_other_files = true},
      {.name = "DosPathsWithDriveLettersInEitherCase",
       .args = {"-uc:\\QP\\puffer.zer", "C:\\nie.mus"},
       .env = {{"QPDIR", "C:\\qp"}, {"SWKDRIVE_C", "{dir}"}},
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", small}},
       .exit_status = 0,
       .out_contains = {"Nr.:     4 (100%)"},
       .expect_files = {{"qp/PUFFER.ZER", small}},
       .no_other_files = true},
      {.name = "MissingBufferStops",
       .args = args,
       .env = env,
       .files = {kQpMain, kPatterns},
       .exit_status = 1,
       .out_contains = {"[3] Datei '", "PUFFER.ZER' kann nicht geöffnet werden"},
       .no_other_files = true},
      // A temporary directory that is not there: the first work file the
      // run would open cannot be.
      {.name = "TemporaryDirectoryThatDoesNotExistStops",
       .args = {"-q", "-t{dir}/fehlt", "-uPUFFER.ZER", "{dir}/nie.mus"},
       .env = env,
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", small}},
       .exit_status = 1,
       .out = "[3] Datei '{dir}/fehlt/SWKOUT.TMP' kann nicht geöffnet werden\n",
       .expect_files = {{"qp/PUFFER.ZER", small}},
       .no_other_files = true},
      {.name = "TemporaryDirectoryThatIsAFileStops",
       .args = {"-q", "-t{dir}/datei", "-uPUFFER.ZER", "{dir}/nie.mus"},
       .env = env,
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", small}, {"datei", "x"}},
       .exit_status = 1,
       .out = "[3] Datei '{dir}/datei/SWKOUT.TMP' kann nicht geöffnet werden\n",
       .expect_files = {{"qp/PUFFER.ZER", small}, {"datei", "x"}},
       .no_other_files = true},
      {.name = "TemporaryDirectoryThatDoesNotExistStopsOnTheReportFile",
       .args = {"-q", "-t{dir}/fehlt", "-v/Bericht", "-uPUFFER.ZER", "{dir}/nie.mus"},
       .env = env,
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", small}},
       .exit_status = 1,
       .out = "[3] Datei '{dir}/fehlt/SWKTMP.TMP' kann nicht geöffnet werden\n",
       .expect_files = {{"qp/PUFFER.ZER", small}},
       .no_other_files = true},
      {.name = "BufferInADirectoryThatDoesNotExistStops",
       .args = {"-q", "-u{dir}/fehlt/PUFFER.ZER", "{dir}/nie.mus"},
       .env = env,
       .files = {kQpMain, kPatterns},
       .exit_status = 1,
       .out = "[3] Datei '{dir}/fehlt/PUFFER.ZER' kann nicht geöffnet werden\n",
       .no_other_files = true},
      {.name = "KeptBufferInADirectoryThatDoesNotExistStops",
       .args = {"-q", "-k", "-u{dir}/fehlt/PUFFER.ZER", "{dir}/nie.mus"},
       .env = env,
       .files = {kQpMain, kPatterns},
       .exit_status = 1,
       .out = "[3] Datei '{dir}/fehlt/PUFFER.ZER' kann nicht geöffnet werden\n",
       .no_other_files = true},
      {.name = "MissingLenInTheThirdMessageLeavesTheBuffer",
       .args = args,
       .env = env,
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", stopped}},
       .exit_status = 1,
       .out_contains = {"Nr.:     3 (", " - ID <ohne-len@t>\n[43] Nachrichtenheader ohne LEN"},
       .expect_files = {{"qp/PUFFER.ZER", stopped}},
       .no_other_files = true},
      {.name = "StrayEmptyLineBetweenMessagesStops",
       .args = args,
       .env = env,
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", Message(1, "a\r\n") + "\r\n" + Message(2, "b\r\n")}},
       .exit_status = 1,
       .out_contains = {"[43]"},
       .expect_files = {{"qp/PUFFER.ZER", Message(1, "a\r\n") + "\r\n" + Message(2, "b\r\n")}},
       .no_other_files = true},
  };
  // The corpus of real mail is kept in tests/data. Should it be missing,
  // the case still runs, over an empty buffer, and fails on the count.
  const std::string corpus = RealCorpus();
  cases.push_back(E2eCase{.name = "RealCorpusIsUnchanged",
                          .args = args,
                          .env = env,
                          .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", corpus}},
                          .exit_status = 0,
                          .out_contains = {"Nr.:   779 (100%)"},
                          .expect_files = {{"qp/PUFFER.ZER", corpus}},
                          .no_other_files = true});
  return cases;
}

const std::vector<E2eCase> kCases = Cases();

// A directory on another file system than the run directory: tmpfs in
// /dev/shm where there is one.
std::string OtherFileSystemDirectory(const std::string& near) {
  struct stat here, there;
  if (::stat("/dev/shm", &there) != 0 || ::stat(near.c_str(), &here) != 0) return "";
  if (here.st_dev == there.st_dev) return "";
  std::random_device seed;
  for (int attempt = 0; attempt < 10; ++attempt) {
    fs::path candidate = fs::path("/dev/shm") / ("swk-e2e-" + std::to_string(seed()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate.string();
  }
  return "";
}

TEST(BufferAcrossFileSystems, GoesThroughTheMoveFile) {
  std::string temp = OtherFileSystemDirectory(fs::temp_directory_path().string());
  if (temp.empty()) {
    GTEST_SKIP() << "no directory on another file system than " << fs::temp_directory_path()
                 << " (a tmpfs at /dev/shm is used where there is one)";
  }
  const std::string small = SmallBuffer();
  E2eCase c{.name = "AcrossFileSystems",
            .args = {"-t" + temp, "-uPUFFER.ZER", "{dir}/nie.mus"},
            .env = {{"QPDIR", "{dir}/qp"}},
            .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", small}},
            .exit_status = 0,
            .out_contains = {"\nUmkopieren des Puffers...\n"},
            .expect_files = {{"qp/PUFFER.ZER", small}},
            .expect_absent = {"qp/SWKMOVE.TMP", "qp/SWKOUT.TMP"},
            .no_other_files = true};
  CheckE2eCase(c);
  std::error_code error;
  EXPECT_TRUE(fs::is_empty(temp, error)) << "work files left in " << temp;
  fs::remove_all(temp, error);
}

TEST(BufferReplacement, KeepsThePermissionBitsOfTheBuffer) {
  E2eCase c{.name = "Permissions",
            .args = {"-uPUFFER.ZER", "{dir}/nie.mus"},
            .env = {{"QPDIR", "{dir}/qp"}},
            .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", SmallBuffer()}},
            .exit_status = 0};
  c.check = [](const E2eResult& result) {
    struct stat buffer, other;
    ASSERT_EQ(::stat((result.dir + "/qp/PUFFER.ZER").c_str(), &buffer), 0);
    ASSERT_EQ(::stat((result.dir + "/nie.mus").c_str(), &other), 0);
    // Both were written with the same mode; the work file that replaced the
    // buffer was created for its owner only.
    EXPECT_EQ(buffer.st_mode & 07777, other.st_mode & 07777) << std::oct << (buffer.st_mode & 07777);
  };
  CheckE2eCase(c);
}

// ---- Full file systems -----------------------------------------------------

// Runs `script` with sh in a mount namespace of its own, where it may
// mount a small tmpfs that vanishes with it. Arguments: $1 the run
// directory, $2 the program. Returns the shell's status, or -1 when no
// mount namespace can be made here.
int RunWithPrivateMounts(const std::string& dir, const std::string& script) {
  if (std::system("unshare -m sh -c 'mount -t tmpfs -o size=4k tmpfs /mnt' >/dev/null 2>&1") != 0) {
    return -1;
  }
  std::ofstream(dir + "/run.sh") << script;
  std::string command = "unshare -m sh '" + dir + "/run.sh' '" + dir + "' '" SORTWERK_BINARY "'";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FullFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    dir_ = (fs::temp_directory_path() / ("swk-e2e-full-" + std::to_string(seed()))).string();
    fs::create_directories(dir_ + "/qp");
    fs::create_directories(dir_ + "/klein");
    std::ofstream(dir_ + "/qp/QPMAIN.CFG") << kQpMain.content;
    std::ofstream(dir_ + "/nie.mus") << kPatterns.content;
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(dir_, error);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // A buffer of about `kilobytes` KB.
  void MakeBuffer(int kilobytes) {
    std::string buffer;
    for (int i = 1; static_cast<int>(buffer.size()) < kilobytes * 1024; ++i) {
      buffer += Message(i, std::string(900, 'x') + "\r\n");
    }
    std::ofstream(dir_ + "/PUFFER.ZER", std::ios::binary) << buffer;
  }

  std::string dir_;
};

// The buffer lies on a 64 KB file system; the work files on another one.
TEST_F(FullFileSystem, TooLittleRoomBesideTheBufferStopsBeforeTheCopy) {
  MakeBuffer(40);
  int status = RunWithPrivateMounts(dir_, R"(
    mount -t tmpfs -o size=64k tmpfs "$1/klein" || exit 99
    cp "$1/PUFFER.ZER" "$1/klein/PUFFER.ZER"
    LANG=C.UTF-8 "$2" -r"$1/qp" -t"$1" -u"$1/klein/PUFFER.ZER" "$1/nie.mus" > "$1/out.txt" 2>&1
    echo $? > "$1/status"
    cmp -s "$1/PUFFER.ZER" "$1/klein/PUFFER.ZER" && echo unchanged > "$1/cmp"
    ls -A "$1/klein" > "$1/left"
  )");
  if (status < 0) GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
  ASSERT_EQ(status, 0) << Read("out.txt");
  EXPECT_EQ(Read("status"), "1\n");
  EXPECT_NE(Read("out.txt").find("[106] Nicht gen\xC3\xBCgend Platz auf Laufwerk"), std::string::npos)
      << Read("out.txt");
  EXPECT_EQ(Read("cmp"), "unchanged\n");
  EXPECT_EQ(Read("left"), "PUFFER.ZER\n");  // no SWKMOVE.TMP
  EXPECT_FALSE(fs::exists(dir_ + "/SWKOUT.TMP"));
}

// The work files lie on a 64 KB file system that fills up while the
// messages are written.
TEST_F(FullFileSystem, WriteErrorOfTheOutputStopsWithTheBufferUnchanged) {
  MakeBuffer(600);
  int status = RunWithPrivateMounts(dir_, R"(
    mount -t tmpfs -o size=64k tmpfs "$1/klein" || exit 99
    cp "$1/PUFFER.ZER" "$1/qp/PUFFER.ZER"
    LANG=C.UTF-8 "$2" -r"$1/qp" -t"$1/klein" -uPUFFER.ZER "$1/nie.mus" > "$1/out.txt" 2>&1
    echo $? > "$1/status"
    find "$1/klein" -type f > "$1/left"
  )");
  if (status < 0) GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
  ASSERT_EQ(status, 0) << Read("out.txt");
  EXPECT_EQ(Read("status"), "1\n");
  EXPECT_NE(Read("out.txt").find("[5] Schreibfehler bei Datei '"), std::string::npos)
      << Read("out.txt");
  EXPECT_TRUE(Read("qp/PUFFER.ZER") == Read("PUFFER.ZER"));
  // SWKOUT.TMP deleted (the tmpfs is open to all: the work files lay in
  // the user's own directory there, which stays)
  EXPECT_EQ(Read("left"), "");
}

}  // namespace

// Built at run time rather than in the case table, so that the 75 MB buffer
// is made only by the process that runs this test.
TEST(BufferInterrupt, CtrlCDuringALargeBufferLeavesItUnchanged) {
  const std::vector<std::string> args = {"-uPUFFER.ZER", "{dir}/nie.mus"};
  const std::vector<std::pair<std::string, std::string>> env = {{"QPDIR", "{dir}/qp"}};
  E2eCase c{.name = "CtrlCDuringALargeBufferLeavesItUnchanged",
       .args = args,
       .env = env,
       .stdin_never_ends = true,
       .interrupt_after_ms = 0,
       .interrupt_when_out_contains = "Nr.:    10 (",
       .files = {kQpMain, kPatterns, {"qp/PUFFER.ZER", ManyMessages()}},
       .exit_status = 1,
       .out_contains = {"[100] Abbruch durch User - Schade eigentlich..."},
       .expect_files = {{"qp/PUFFER.ZER", ManyMessages()}},
       .no_other_files = true,
       // A guard against a hang: the whole test took 81 s under the
       // sanitizers on a loaded machine.
       .timeout_seconds = 900};
  CheckE2eCase(c);
}

SORTWERK_E2E_CASES(Buffer, kCases);
