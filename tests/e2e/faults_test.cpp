// Runs under faults and side by side: write errors, full disks, missing
// permissions, Ctrl-C and SIGKILL at many points of a large run, and two
// runs started at the same moment. Whatever happens, the buffer afterwards
// is either byte for byte the old one or completely the new one, and no
// temporary file is left (except after SIGKILL, where the next run must
// cope with what is left).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/buffer_checker.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

std::string Message(int number, const std::string& subject) {
  std::string body;
  for (int line = 0; line < 4; ++line) {
    body += "Zeile " + std::to_string(line) + " der Nachricht " + std::to_string(number) + "\r\n";
  }
  return "EMP: /A\r\nABS: hans@host (Hans)\r\nBET: " + subject +
         "\r\nEDA: 19970325140500W+1\r\nROT: host\r\nMID: " + std::to_string(number) +
         "@host\r\nLEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Every second message is moved by the pattern file, so the result differs
// from the input all through.
std::string Buffer(int messages) {
  std::string text;
  for (int i = 0; i < messages; ++i) text += Message(i, i % 2 ? "x" : "y");
  return text;
}

const char kPatterns[] = "BET=x\r\nBRETT=/B\r\nend\r\n";

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The work files of a run left in a directory.
std::vector<std::string> Leftovers(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("SWK", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".TMP") {
      names.push_back(name);
    }
  }
  return names;
}

// The MIDs of a buffer, in order.
std::vector<std::string> Mids(const std::string& buffer) {
  std::vector<std::string> mids;
  for (const ParsedMessage& message : ParseZconnectBuffer(buffer)) {
    for (const std::string& mid : message.Values("MID")) mids.push_back(mid);
  }
  return mids;
}

struct RunOptions {
  rlim_t file_size_limit = RLIM_INFINITY;
  bool as_nobody = false;  // when the test runs as root: give up root first
  // Standard output is a pipe of one page that the test reads (ReadOutput):
  // the run cannot write more than the pipe holds beyond what was read, so
  // it stops at a point the test chooses, however fast the machine is.
  bool piped_output = false;
};

struct Finished {
  int exit_status = -1;  // -1: ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "swk-faults-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);
    WriteFile(dir_ + "/qp/QPMAIN.CFG", "");
    WriteFile(dir_ + "/m.mus", kPatterns);
  }

  void TearDown() override {
    for (auto& [tag, fd] : pipes_) ::close(fd);
    for (const std::string& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
    std::error_code error;
    MakeWritable(dir_);
    if (HasFailure()) {
      std::cerr << "run directory kept: " << dir_ << "\n";
    } else {
      fs::remove_all(dir_, error);
    }
  }

  static void MakeWritable(const std::string& path) {
    std::error_code error;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    if (!fs::is_directory(path, error) || fs::is_symlink(path, error)) return;
    for (const auto& entry : fs::directory_iterator(path, error)) MakeWritable(entry.path().string());
  }

  static bool Root() { return ::geteuid() == 0; }

  // Every directory above `path` lets others pass (as /tmp does), so that
  // a run as nobody reaches the run directory.
  static bool SearchableByAll(const fs::path& path) {
    for (fs::path at = path.parent_path(); !at.empty(); at = at.parent_path()) {
      struct stat info;
      if (::stat(at.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
      if (at == at.root_path()) break;
    }
    return true;
  }

  // Mounts a tmpfs of `kilobytes` on dir_/name (root only).
  bool MountSmallDisk(const std::string& name, int kilobytes) {
    const std::string path = dir_ + "/" + name;
    fs::create_directories(path);
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounts_.push_back(path);
    return true;
  }

  pid_t Start(const std::vector<std::string>& args, const RunOptions& options = {},
              const std::string& tag = "run") {
    const std::string out = dir_ + "/" + tag + ".out";
    const std::string err = dir_ + "/" + tag + ".err";
    outputs_[tag] = {out, err};
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TZ=UTC",
                                    "HOME=" + dir_, "QPDIR=" + dir_ + "/qp"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
    }
    if (options.as_nobody && Root()) {
      EXPECT_TRUE(SearchableByAll(dir_))
          << "the run as nobody cannot reach " << dir_
          << ": the temporary directory (TMPDIR) must be searchable by all users, as /tmp is";
    }
    std::vector<std::string> argv = {SORTWERK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    int piped[2] = {-1, -1};
    if (options.piped_output) {
      EXPECT_EQ(::pipe2(piped, O_CLOEXEC), 0);
      // One page, the least a pipe holds; the capacity is asked back.
      ::fcntl(piped[1], F_SETPIPE_SZ, 4096);
      pipe_capacity_ = static_cast<size_t>(::fcntl(piped[1], F_GETPIPE_SZ));
    }
    pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      int in = ::open("/dev/null", O_RDONLY);
      int o = options.piped_output ? piped[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::signal(SIGXFSZ, SIG_IGN);
      ::signal(SIGINT, SIG_DFL);
      if (options.file_size_limit != RLIM_INFINITY) {
        struct rlimit limit = {options.file_size_limit, options.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (options.as_nobody && ::geteuid() == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
      }
      std::vector<char*> a, v;
      for (std::string& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      for (std::string& s : env) v.push_back(s.data());
      v.push_back(nullptr);
      ::execve(a[0], a.data(), v.data());
      ::_exit(127);
    }
    if (options.piped_output) {
      ::close(piped[1]);
      pipes_[tag] = piped[0];
      piped_out_[tag].clear();
    }
    return child;
  }

  // Reads standard output of a piped run until `count` bytes have been read
  // in all; false when it ended before.
  bool ReadOutput(const std::string& tag, size_t count) {
    std::string& out = piped_out_[tag];
    char chunk[512];
    while (out.size() < count) {
      ssize_t n = ::read(pipes_[tag], chunk, std::min(sizeof chunk, count - out.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  // Reads what a piped run has written so far, waiting up to `ms` for it.
  void ReadAvailableOutput(const std::string& tag, int ms) {
    struct pollfd ready = {pipes_[tag], POLLIN, 0};
    if (::poll(&ready, 1, ms) <= 0 || !(ready.revents & POLLIN)) {
      if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    char chunk[4096];
    ssize_t n = ::read(pipes_[tag], chunk, sizeof chunk);
    if (n > 0) piped_out_[tag].append(chunk, static_cast<size_t>(n));
  }

  Finished Wait(pid_t child, const std::string& tag = "run", int timeout_seconds = 120) {
    Finished result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    const bool piped = pipes_.count(tag) != 0;
    for (;;) {
      pid_t done = ::waitpid(child, &status, WNOHANG);
      if (done == child) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "run did not end within " << timeout_seconds << " s";
        break;
      }
      if (piped) {
        ReadAvailableOutput(tag, 5);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (piped) {
      // The run is over and with it the pipe's only writer: read to its end.
      ReadOutput(tag, std::string::npos);
      ::close(pipes_[tag]);
      pipes_.erase(tag);
      result.out = piped_out_[tag];
    } else {
      result.out = ReadFile(outputs_[tag].first).value_or("");
    }
    result.err = ReadFile(outputs_[tag].second).value_or("");
    fs::remove(outputs_[tag].first);
    fs::remove(outputs_[tag].second);
    return result;
  }

  Finished Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return Wait(Start(args, options));
  }

  // The arguments of a run over `buffer` with the pattern file.
  std::vector<std::string> Args(const std::string& buffer, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-q", "-u" + buffer, dir_ + "/m.mus"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // What one undisturbed run makes of `content` (run on a copy).
  std::string Filtered(const std::string& content) {
    const std::string copy = dir_ + "/reference/buf.zer";
    WriteFile(copy, content);
    Finished finished = Run(Args(copy));
    EXPECT_EQ(finished.exit_status, 0) << finished.out << finished.err;
    std::string result = ReadFile(copy).value_or("");
    fs::remove_all(dir_ + "/reference");
    return result;
  }

  // Where a run over `buffer` shows its progress (standard output as a
  // pipe), the points at which the test stops reading: the run waits there
  // for the pipe, inside its message loop, until the test reads on. An
  // undisturbed run over a copy gives the amount of output; no point lets
  // the run write as far as its last progress line, which comes before the
  // buffer is replaced.
  std::vector<size_t> ProgressPoints(const std::string& content, int points) {
    const std::string copy = dir_ + "/reference/buf.zer";
    WriteFile(copy, content);
    const Finished finished = Wait(Start(ProgressArgs(copy), {.piped_output = true}));
    EXPECT_EQ(finished.exit_status, 0) << finished.out << finished.err;
    fs::remove_all(dir_ + "/reference");
    const size_t last_line = finished.out.rfind("Nr.:");
    EXPECT_NE(last_line, std::string::npos) << finished.out;
    EXPECT_GT(last_line, pipe_capacity_ + static_cast<size_t>(points) * 100)
        << "too little progress output for " << points << " points beyond a pipe of "
        << pipe_capacity_ << " bytes";
    if (last_line == std::string::npos || last_line <= pipe_capacity_) return {};
    std::vector<size_t> read_until;
    const size_t room = last_line - pipe_capacity_ - 1;
    for (int point = 1; point <= points; ++point) read_until.push_back(room * point / points);
    return read_until;
  }

  // A run that shows its progress line (every tenth message).
  std::vector<std::string> ProgressArgs(const std::string& buffer) {
    return {"-u" + buffer, dir_ + "/m.mus"};
  }

  // Starts a run over `buffer` and lets it go as far as `read_until` bytes
  // of its progress output (and the pipe beyond them).
  pid_t StartAndHoldAt(const std::string& buffer, size_t read_until) {
    const pid_t child = Start(ProgressArgs(buffer), {.piped_output = true});
    EXPECT_TRUE(ReadOutput("run", read_until)) << "the run ended before the point";
    return child;
  }

  // A pattern file whose first match runs a batch program that holds the
  // run in its action phase (SWKOUT.TMP open, the locks held) until
  // Release(); WaitUntilHeld() returns once a run has got there. The place
  // is set by what the run has done, never by timing.
  // at_end: held at the end of the run instead, after the last message was
  // read (AMENDE runs the program then, matched or not).
  std::string HoldingPatterns(bool at_end = false) {
    WriteFile(dir_ + "/hold.sh",
              "[ -e '" + dir_ + "/held' ] && exit 0\n"
              "touch '" + dir_ + "/held'\n"
              "while [ ! -e '" + dir_ + "/release' ]; do sleep 0.01; done\n");
    WriteFile(dir_ + "/hold.mus", std::string(at_end ? "BET=nirgends\r\nAMENDE=j\r\n" : "BET=x\r\n") +
                                      "BATCH=sh " + dir_ + "/hold.sh\r\nend\r\n" + kPatterns);
    return dir_ + "/hold.mus";
  }
  bool WaitUntilHeld() { return WaitForFile(dir_ + "/held"); }
  void Release() { WriteFile(dir_ + "/release", ""); }

  static bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 12000; ++i) {
      if (fs::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits until the standard error of the run `tag` holds `text`.
  bool WaitForErr(const std::string& tag, const std::string& text) {
    for (int i = 0; i < 12000; ++i) {
      if (ReadFile(outputs_[tag].second).value_or("").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::string dir_;
  std::vector<std::string> mounts_;
  std::map<std::string, std::pair<std::string, std::string>> outputs_;
  std::map<std::string, int> pipes_;  // read ends of piped runs
  std::map<std::string, std::string> piped_out_;  // what was read from them
  size_t pipe_capacity_ = 0;
};

// ---- Concurrent runs -------------------------------------------------------

TEST_F(FaultTest, TwoRunsOverOneBufferBothFinishWithEveryMessage) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(6000);
  WriteFile(buffer, input);
  const pid_t first = Start(Args(buffer), {}, "first");
  const pid_t second = Start(Args(buffer), {}, "second");
  const Finished a = Wait(first, "first");
  const Finished b = Wait(second, "second");
  EXPECT_EQ(a.exit_status, 0) << a.out << a.err;
  EXPECT_EQ(b.exit_status, 0) << b.out << b.err;
  // One of them found the other at work and waited for it.
  const std::string waiting = "Ein anderer Lauf arbeitet mit '" + buffer + ".LCK' - warte";
  EXPECT_TRUE(a.err.find(waiting) != std::string::npos || b.err.find(waiting) != std::string::npos)
      << a.err << b.err;

  // The second run worked on the result of the first: every message of
  // the input is there exactly once, in its order, and the buffer is what
  // two runs one after the other make of it.
  const std::string result = ReadFile(buffer).value_or("");
  EXPECT_EQ(Mids(result), Mids(input));
  EXPECT_EQ(result, Filtered(Filtered(input)));
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

TEST_F(FaultTest, RunsOverBuffersInOneDirectoryTakeTurns) {
  std::vector<std::string> inputs;
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    inputs.push_back(Buffer(1500 + i));
    WriteFile(dir_ + "/b" + std::to_string(i) + ".zer", inputs.back());
  }
  for (int i = 0; i < 4; ++i) {
    children.push_back(
        Start(Args(dir_ + "/b" + std::to_string(i) + ".zer"), {}, "run" + std::to_string(i)));
  }
  for (int i = 0; i < 4; ++i) {
    const Finished f = Wait(children[i], "run" + std::to_string(i));
    EXPECT_EQ(f.exit_status, 0) << f.out << f.err;
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ReadFile(dir_ + "/b" + std::to_string(i) + ".zer").value_or(""), Filtered(inputs[i]))
        << "buffer " << i;
  }
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

TEST_F(FaultTest, ARunWaitingForTheLockGoesOnWhenFreedAndStopsOnCtrlC) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(20);
  WriteFile(buffer, input);
  // Another run holds the lock.
  const int held = ::open((dir_ + "/SWKLOCK.TMP").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const std::string waits = "- warte auf sein Ende...";
  const pid_t stopped = Start(Args(buffer), {}, "stopped");
  ASSERT_TRUE(WaitForErr("stopped", waits));
  ::kill(stopped, SIGINT);
  const Finished a = Wait(stopped, "stopped");
  EXPECT_EQ(a.exit_status, 1) << a.out << a.err;
  EXPECT_NE(a.err.find(waits), std::string::npos) << a.err;
  EXPECT_NE(a.out.find("[100] Abbruch durch User"), std::string::npos) << a.out;
  EXPECT_EQ(ReadFile(buffer).value_or(""), input);
  // The lock it never had stays with its holder.
  EXPECT_TRUE(fs::exists(dir_ + "/SWKLOCK.TMP"));

  const pid_t waiting = Start(Args(buffer), {}, "waiting");
  ASSERT_TRUE(WaitForErr("waiting", waits));
  EXPECT_EQ(ReadFile(buffer).value_or(""), input);  // still waiting
  // The holder finishes as a run does: removes the file, then lets go.
  ::unlink((dir_ + "/SWKLOCK.TMP").c_str());
  ::close(held);
  const Finished b = Wait(waiting, "waiting");
  EXPECT_EQ(b.exit_status, 0) << b.out << b.err;
  EXPECT_EQ(ReadFile(buffer).value_or(""), Filtered(input));
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

// ---- Write errors, full disks, permissions ----------------------------------

// What every stopped run must leave: the buffer as it was, no work file.
#define EXPECT_STOPPED_CLEANLY(finished, buffer, input, number_text)            \
  do {                                                                           \
    EXPECT_EQ((finished).exit_status, 1) << (finished).out << (finished).err;   \
    EXPECT_NE((finished).out.find(number_text), std::string::npos) << (finished).out; \
    EXPECT_EQ(ReadFile(buffer).value_or("<missing>"), input);                   \
  } while (false)

TEST_F(FaultTest, WriteErrorOnTheOutputIsMessage5) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(3000);
  WriteFile(buffer, input);
  WriteFile(dir_ + "/none.mus", "BET=nirgends\r\nBRETT=/B\r\nend\r\n");
  // The write fails before the output buffer is first written out, while
  // it is written out in the middle, and at the very end; with patterns
  // that act (the output is moved back for the rewrite) and with patterns
  // that never do.
  const rlim_t limits[] = {64 * 1024, 300 * 1024, input.size() - 1};
  for (const std::string& patterns : {dir_ + "/m.mus", dir_ + "/none.mus"}) {
    for (rlim_t limit : limits) {
      SCOPED_TRACE(patterns + ", limit " + std::to_string(limit));
      // SIGXFSZ ignored: a write past the limit fails with EFBIG.
      const Finished finished =
          Run({"-q", "-u" + buffer, patterns}, {.file_size_limit = limit});
      EXPECT_STOPPED_CLEANLY(finished, buffer, input,
                             "[5] Schreibfehler bei Datei '" + dir_ + "/SWKOUT.TMP'");
      EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
    }
  }
}

TEST_F(FaultTest, FullTemporaryDirectory) {
  if (!Root()) GTEST_SKIP() << "mounting a small tmpfs needs root; full-disk case not run";
  if (!MountSmallDisk("small", 128)) GTEST_SKIP() << "no tmpfs can be mounted here; full-disk case not run";
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(3000);
  WriteFile(buffer, input);
  const Finished finished = Run(Args(buffer, {"-t" + dir_ + "/small"}));
  EXPECT_STOPPED_CLEANLY(finished, buffer, input,
                         "[5] Schreibfehler bei Datei '" + dir_ + "/small/SWKOUT.TMP'");
  EXPECT_EQ(Leftovers(dir_ + "/small"), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

TEST_F(FaultTest, FullDiskOfTheBuffer) {
  if (!Root()) GTEST_SKIP() << "mounting a small tmpfs needs root; full-disk case not run";
  if (!MountSmallDisk("small", 512)) GTEST_SKIP() << "no tmpfs can be mounted here; full-disk case not run";
  const std::string buffer = dir_ + "/small/buf.zer";
  const std::string input = Buffer(1400);  // a little over half the disk
  ASSERT_GT(input.size(), 256u * 1024);
  WriteFile(buffer, input);
  // The output beside the buffer does not fit.
  const Finished beside = Run(Args(buffer));
  EXPECT_STOPPED_CLEANLY(beside, buffer, input,
                         "[5] Schreibfehler bei Datei '" + dir_ + "/small/SWKOUT.TMP'");
  EXPECT_EQ(Leftovers(dir_ + "/small"), std::vector<std::string>{});

  // With the temporary directory elsewhere, the copy through SWKMOVE.TMP
  // does not fit: the free-space check stops the run before it begins.
  const Finished moved = Run(Args(buffer, {"-t" + dir_}));
  const std::string drive_message = "[106] Nicht genügend Platz auf Laufwerk";
  EXPECT_STOPPED_CLEANLY(moved, buffer, input, drive_message);
  EXPECT_EQ(Leftovers(dir_ + "/small"), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

TEST_F(FaultTest, ReadOnlyWorkingDirectory) {
  const std::string work = dir_ + "/work";
  const std::string input = Buffer(50);
  WriteFile(work + "/buf.zer", input);
  ::chmod(work.c_str(), 0555);
  if (Root()) ::chown(dir_.c_str(), kNobody, kNobody);
  // As root the run gives up root first, so that the mode counts.
  const Finished finished = Run({"-q", "-@" + work, "-ubuf.zer", dir_ + "/m.mus"}, {.as_nobody = true});
  // The buffer cannot be replaced there: the run stops before it writes
  // anything, its lock included.
  EXPECT_STOPPED_CLEANLY(finished, work + "/buf.zer", input,
                         "[17] Fehler beim Umbennen von '" + work + "/buf.zer'");
  EXPECT_EQ(Leftovers(work), std::vector<std::string>{});
}

TEST_F(FaultTest, ReadOnlyBufferDirectoryWithTheTemporaryFilesElsewhere) {
  // The buffer could not be replaced: the run says so before it writes
  // anything, and the buffer stays as it was.
  const std::string work = dir_ + "/work";
  const std::string input = Buffer(50);
  WriteFile(work + "/buf.zer", input);
  ::chmod(work.c_str(), 0555);
  if (Root()) ::chown(dir_.c_str(), kNobody, kNobody);
  const Finished finished = Run(Args(work + "/buf.zer", {"-t" + dir_}), {.as_nobody = true});
  EXPECT_STOPPED_CLEANLY(finished, work + "/buf.zer", input,
                         "[17] Fehler beim Umbennen von '" + work + "/buf.zer'");
  EXPECT_EQ(Leftovers(work), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

TEST_F(FaultTest, ReadOnlyBufferDirectoryWithKeepAndEverythingElsewhere) {
  // -k only reads the buffer: with the temporary files, the result and a
  // report file elsewhere, a directory the user may not write is no
  // obstacle, and nothing is put beside the buffer.
  const std::string work = dir_ + "/work";
  const std::string input = Buffer(50);
  const std::string expected = Filtered(input);
  WriteFile(work + "/buf.zer", input);
  fs::create_directories(dir_ + "/reports");
  ::chmod(work.c_str(), 0555);
  if (Root()) {
    ::chown(dir_.c_str(), kNobody, kNobody);
    ::chown((dir_ + "/reports").c_str(), kNobody, kNobody);
  }
  const Finished finished = Run(Args(work + "/buf.zer", {"-t" + dir_, "-k" + dir_ + "/out.zer",
                                                         "-l/Log:" + dir_ + "/reports"}),
                                {.as_nobody = true});
  EXPECT_EQ(finished.exit_status, 0) << finished.out << finished.err;
  EXPECT_TRUE(ReadFile(work + "/buf.zer") == input) << "the buffer changed";
  EXPECT_TRUE(ReadFile(dir_ + "/out.zer") == expected) << "the kept result is not the filtered buffer";
  std::error_code error;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/reports", error), fs::directory_iterator()), 1)
      << "one report file";
  std::vector<std::string> beside_the_buffer;
  for (const auto& entry : fs::directory_iterator(work, error)) {
    beside_the_buffer.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside_the_buffer, std::vector<std::string>{"buf.zer"});
  // The lock of the work files may stay; nothing else of the run does.
  std::vector<std::string> left = Leftovers(dir_);
  std::erase(left, "SWKLOCK.TMP");
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(FaultTest, UnreadableBuffer) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(50);
  WriteFile(buffer, input);
  ::chmod(buffer.c_str(), 0);
  if (Root()) ::chown(dir_.c_str(), kNobody, kNobody);
  const Finished finished = Run(Args(buffer), {.as_nobody = true});
  ::chmod(buffer.c_str(), 0644);
  EXPECT_STOPPED_CLEANLY(finished, buffer, input,
                         "[3] Datei '" + buffer + "' kann nicht geöffnet werden");
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

TEST_F(FaultTest, BufferThatIsADirectory) {
  const std::string buffer = dir_ + "/buf.zer";
  fs::create_directories(buffer + "/inside");
  const Finished finished = Run(Args(buffer));
  EXPECT_EQ(finished.exit_status, 1) << finished.out << finished.err;
  EXPECT_NE(finished.out.find("[3] Datei '" + buffer + "' kann nicht geöffnet werden"),
            std::string::npos)
      << finished.out;
  EXPECT_TRUE(fs::is_directory(buffer + "/inside"));
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

// ---- Signals at many points --------------------------------------------------

constexpr int kPoints = 20;

// Every point lies inside the message loop, where the handler has long been
// installed: each of the twenty runs is interrupted.
TEST_F(FaultTest, CtrlCAtTwentyPointsLeavesTheBufferUnchanged) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(12000);
  const std::vector<size_t> points = ProgressPoints(input, kPoints);
  ASSERT_EQ(points.size(), static_cast<size_t>(kPoints));

  int interrupted = 0;
  for (int point = 0; point < kPoints; ++point) {
    SCOPED_TRACE("point " + std::to_string(point + 1) + ", after " + std::to_string(points[point]) +
                 " bytes of progress");
    WriteFile(buffer, input);
    const pid_t child = StartAndHoldAt(buffer, points[point]);
    ::kill(child, SIGINT);
    const Finished finished = Wait(child);
    EXPECT_EQ(finished.exit_status, 1) << finished.signal << finished.out << finished.err;
    EXPECT_NE(finished.out.find("[100] Abbruch durch User"), std::string::npos) << finished.out;
    if (finished.exit_status == 1) ++interrupted;
    EXPECT_EQ(ReadFile(buffer).value_or("<missing>"), input);
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
  }
  EXPECT_EQ(interrupted, kPoints);
}

TEST_F(FaultTest, SigkillAtTwentyPointsLeavesOldOrNewAndTheNextRunSucceeds) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(12000);
  const std::string output = Filtered(input);
  const std::string output_again = Filtered(output);
  const std::vector<size_t> points = ProgressPoints(input, kPoints);
  ASSERT_EQ(points.size(), static_cast<size_t>(kPoints));

  int killed = 0, leftovers_seen = 0;
  for (int point = 0; point < kPoints; ++point) {
    SCOPED_TRACE("point " + std::to_string(point + 1) + ", after " + std::to_string(points[point]) +
                 " bytes of progress");
    WriteFile(buffer, input);
    const pid_t child = StartAndHoldAt(buffer, points[point]);
    ::kill(child, SIGKILL);
    const Finished finished = Wait(child);
    if (finished.signal == SIGKILL) ++killed;
    const std::string left = ReadFile(buffer).value_or("<missing>");
    const bool old = left == input;
    EXPECT_TRUE(old || left == output) << "buffer is neither the old nor the new one ("
                                       << left.size() << " bytes)";
    if (!Leftovers(dir_).empty()) ++leftovers_seen;

    // The next run copes with whatever the killed one left.
    const Finished next = Run(Args(buffer));
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    EXPECT_EQ(ReadFile(buffer).value_or("<missing>"), old ? output : output_again);
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
  }
  std::cout << "SIGKILL: " << killed << " of " << kPoints << " runs killed, " << leftovers_seen
            << " left work files\n";
  EXPECT_EQ(killed, kPoints);
}

// ---- A stop removes what the run made, and nothing else ------------------

TEST_F(FaultTest, SigtermAndSighupStopLikeCtrlC) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(20);
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    WriteFile(buffer, input);
    fs::remove(dir_ + "/held");
    fs::remove(dir_ + "/release");
    const pid_t child = Start({"-q", "-u" + buffer, HoldingPatterns()});
    ASSERT_TRUE(WaitUntilHeld());
    ::kill(child, signal_number);
    Release();
    const Finished finished = Wait(child);
    EXPECT_STOPPED_CLEANLY(finished, buffer, input, "[100] Abbruch durch User");
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(buffer + ".LCK"));
  }
}

TEST_F(FaultTest, ReadOnlyBufferStopsBeforeAnythingIsWritten) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(20);
  WriteFile(buffer, input);
  ::chmod(buffer.c_str(), 0444);
  if (Root()) {
    ::chown(dir_.c_str(), kNobody, kNobody);
    ::chown(buffer.c_str(), kNobody, kNobody);
  }
  const Finished finished = Run(Args(buffer), {.as_nobody = true});
  EXPECT_STOPPED_CLEANLY(finished, buffer, input, "[17] Fehler beim Umbennen von '" + buffer + "'");
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(buffer + ".LCK"));
  struct stat info;
  ASSERT_EQ(::stat(buffer.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
}

// While one run is at work, a run waiting for it that is stopped by
// Ctrl-C, and a check run (-c) over the same buffer that stops on a
// pattern error, leave every file of the first run alone; it finishes as
// if they had not been there.
TEST_F(FaultTest, StoppedWaitingAndCheckRunsLeaveTheFirstRunsFiles) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(20);
  WriteFile(buffer, input);
  WriteFile(dir_ + "/bad.mus", "BET=(\r\nBRETT=/B\r\nend\r\n");
  const pid_t first = Start({"-q", "-u" + buffer, HoldingPatterns()}, {}, "first");
  ASSERT_TRUE(WaitUntilHeld());
  ASSERT_TRUE(fs::exists(dir_ + "/SWKOUT.TMP"));

  const pid_t waiting = Start(Args(buffer), {}, "waiting");
  ASSERT_TRUE(WaitForErr("waiting", "warte auf sein Ende"));
  ::kill(waiting, SIGINT);
  const Finished stopped = Wait(waiting, "waiting");
  EXPECT_EQ(stopped.exit_status, 1) << stopped.out << stopped.err;
  EXPECT_TRUE(fs::exists(dir_ + "/SWKOUT.TMP"));
  EXPECT_TRUE(fs::exists(buffer + ".LCK"));

  const Finished check = Run({"-q", "-c", "-u" + buffer, dir_ + "/bad.mus"});
  EXPECT_EQ(check.exit_status, 1) << check.out << check.err;
  EXPECT_TRUE(fs::exists(dir_ + "/SWKOUT.TMP"));

  Release();
  const Finished done = Wait(first, "first");
  EXPECT_EQ(done.exit_status, 0) << done.out << done.err;
  EXPECT_EQ(ReadFile(buffer).value_or(""), Filtered(input));
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

// The lock belongs to the buffer: a second run with other temporary files
// (-t) waits for the first and then works on its result.
TEST_F(FaultTest, RunsOverOneBufferWithDifferentTemporaryDirectoriesTakeTurns) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(20);
  WriteFile(buffer, input);
  fs::create_directories(dir_ + "/t1");
  fs::create_directories(dir_ + "/t2");
  const pid_t first = Start({"-q", "-t" + dir_ + "/t1", "-u" + buffer, HoldingPatterns()}, {}, "first");
  ASSERT_TRUE(WaitUntilHeld());
  const pid_t second = Start(Args(buffer, {"-t" + dir_ + "/t2"}), {}, "second");
  ASSERT_TRUE(WaitForErr("second", "Ein anderer Lauf arbeitet mit '" + buffer + ".LCK' - warte"));
  EXPECT_EQ(ReadFile(buffer).value_or(""), input);
  Release();
  const Finished a = Wait(first, "first");
  const Finished b = Wait(second, "second");
  EXPECT_EQ(a.exit_status, 0) << a.out << a.err;
  EXPECT_EQ(b.exit_status, 0) << b.out << b.err;
  EXPECT_EQ(ReadFile(buffer).value_or(""), Filtered(Filtered(input)));
  EXPECT_EQ(Leftovers(dir_ + "/t1"), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(dir_ + "/t2"), std::vector<std::string>{});
}

// ---- Outgoing effects: all or nothing ---------------------------------------

// Every file of a directory tree and its bytes.
std::map<std::string, std::string> Contents(const std::string& directory) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(directory, error); !error && it != fs::end(it);
       it.increment(error)) {
    if (it->is_regular_file()) {
      files[fs::relative(it->path(), directory).string()] = ReadFile(it->path().string()).value_or("");
    }
  }
  return files;
}

// Messages from `senders` different senders, each answered once by a
// vacation reply (SENDEN with EINMAL).
std::string VacationBuffer(int senders) {
  std::string text;
  for (int i = 0; i < senders; ++i) {
    std::string body = "Hallo Nummer " + std::to_string(i) + "\r\n";
    text += "EMP: ich@point\r\nABS: s" + std::to_string(i) +
            "@host (S)\r\nBET: Hallo\r\nEDA: 19970325140500W+1\r\nROT: host\r\nMID: v" +
            std::to_string(i) + "@host\r\nLEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  return text;
}

class EffectsTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    WriteFile(dir_ + "/qp/urlaub.txt", "Bin im Urlaub.\r\n");
    WriteFile(dir_ + "/qp/urlaub.lst", "alt@host\r\n");
    fs::create_directories(dir_ + "/qp/AUTOEXEC");
    WriteFile(dir_ + "/urlaub.mus", "BET=hallo\r\nSENDEN=urlaub.txt\r\nEINMAL=urlaub.lst\r\nend\r\n");
  }
  std::vector<std::string> VacationArgs(const std::string& buffer) {
    return {"-q", "-u" + buffer, dir_ + "/urlaub.mus"};
  }
  std::map<std::string, std::string> Qp() { return Contents(dir_ + "/qp"); }
};

// A run that stops leaves nothing of its effects: three runs in a row over
// a buffer that stops each of them leave AUTOEXEC and the once-list as they
// were (no reply is queued three times).
TEST_F(EffectsTest, StoppedRunsLeaveAutoexecAndTheOnceListUnchanged) {
  const std::string buffer = dir_ + "/buf.zer";
  std::string many_lines = "EMP: ich@point\r\nABS: x@host\r\nBET: Hallo\r\n";
  for (int i = 0; i < 32800; ++i) many_lines += "X-Z: " + std::to_string(i) + "\r\n";
  struct Stop {
    std::string name;
    std::string tail;
    std::string message;
  } stops[] = {
      {"missing LEN", "EMP: ich@point\r\nABS: x@host\r\nBET: Hallo\r\n\r\n", "[43]"},
      {"32,768 header lines", many_lines + "LEN: 0\r\n\r\n", "[81]"},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    const std::string input = VacationBuffer(3) + stop.tail;
    WriteFile(buffer, input);
    const auto before = Qp();
    for (int run = 0; run < 3; ++run) {
      const Finished finished = Run(VacationArgs(buffer));
      EXPECT_STOPPED_CLEANLY(finished, buffer, input, stop.message);
      EXPECT_EQ(Qp(), before);
      EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
    }
  }
  // Without the stop the replies go out once, and only once.
  WriteFile(buffer, VacationBuffer(3));
  ASSERT_EQ(Run(VacationArgs(buffer)).exit_status, 0);
  ASSERT_EQ(Run(VacationArgs(buffer)).exit_status, 0);
  const auto after = Qp();
  EXPECT_EQ(after.count("AUTOEXEC/00000000.MSG") + after.count("AUTOEXEC/00000001.MSG") +
                after.count("AUTOEXEC/00000002.MSG"),
            3u);
  EXPECT_EQ(after.count("AUTOEXEC/00000003.MSG"), 0u);
  EXPECT_EQ(after.at("urlaub.lst"), "alt@host\r\ns0@host\r\ns1@host\r\ns2@host\r\n");
}

// Send copies staged on a disk that fills, or beyond the file-size limit:
// the run stops and QP's directory is as it was, without a half-written
// job or copy.
TEST_F(EffectsTest, FullDiskAndSizeLimitWhileStagingLeaveNothing) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = VacationBuffer(3);
  std::string big(300 * 1024, 'B');
  WriteFile(dir_ + "/qp/bild.gif", big);
  WriteFile(dir_ + "/bin.mus", "BET=hallo\r\nSENDEN=bild.gif\r\nBINAER=j\r\nend\r\n");
  const std::vector<std::string> args = {"-q", "-u" + buffer, dir_ + "/bin.mus"};
  const auto before = Qp();
  int checked = 0, unchanged = 0;
  if (Root() && MountSmallDisk("klein", 400)) {
    WriteFile(buffer, input);
    std::vector<std::string> small = args;
    small.push_back("-t" + dir_ + "/klein");
    const Finished finished = Run(small);
    EXPECT_STOPPED_CLEANLY(finished, buffer, input, "[5] Schreibfehler");
    EXPECT_EQ(Qp(), before);
    EXPECT_EQ(Leftovers(dir_ + "/klein"), std::vector<std::string>{});
    ++checked;
    if (Qp() == before) ++unchanged;
  }
  WriteFile(buffer, input);
  const Finished limited = Run(args, {.file_size_limit = 100 * 1024});
  EXPECT_EQ(limited.exit_status, 1) << limited.out << limited.err;
  EXPECT_EQ(ReadFile(buffer).value_or(""), input);
  EXPECT_EQ(Qp(), before);
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
  ++checked;
  if (Qp() == before) ++unchanged;
  std::cout << "full disk and size limit: AUTOEXEC unchanged in " << unchanged << " of " << checked
            << " runs\n";
}

// A commit cut short after the buffer was replaced is finished by the next
// run over the buffer; one whose buffer was never replaced is dropped.
TEST_F(EffectsTest, TheNextRunFinishesOrDropsAPendingCommit) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string staged = dir_ + "/SWKSTAGE.TMP/S0001.TMP";
  const std::string job = "Empfaenger: a@b\r\nBetreff:    x\r\n\r\nText\r\n";
  for (bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "buffer replaced" : "buffer not replaced");
    fs::remove_all(dir_ + "/qp/AUTOEXEC");
    fs::create_directories(dir_ + "/qp/AUTOEXEC");
    WriteFile(buffer, Buffer(3));
    WriteFile(staged, job);
    struct stat info;
    ASSERT_EQ(::stat(buffer.c_str(), &info), 0);
    const uint64_t inode = replaced ? info.st_ino : info.st_ino + 1;
    WriteFile(buffer + ".SWJ", "SWKJOURNAL\t" + std::to_string(info.st_dev) + "\t" +
                                   std::to_string(inode) + "\t" + buffer + "\nN\t" + staged + "\t" +
                                   dir_ + "/qp/AUTOEXEC/00000007.MSG\n");
    const Finished finished = Run(Args(buffer));
    EXPECT_EQ(finished.exit_status, 0) << finished.out << finished.err;
    EXPECT_EQ(finished.out.find("[113]") != std::string::npos, replaced) << finished.out;
    const auto qp = Qp();
    EXPECT_EQ(qp.count("AUTOEXEC/00000007.MSG"), replaced ? 1u : 0u);
    if (replaced) {
      EXPECT_EQ(qp.at("AUTOEXEC/00000007.MSG"), job);
    }
    EXPECT_FALSE(fs::exists(buffer + ".SWJ"));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
  }
}

// SIGKILL at twenty points of a run that queues replies, placed by what
// the run has done (how much of the new buffer is written, then the
// journal, the first job, the new buffer). After each kill AUTOEXEC holds
// no job of the run or all of them; after the next run, every sender has
// exactly one reply and is listed once.
TEST_F(EffectsTest, SigkillAtTwentyPointsNeverLosesOrDoublesAReply) {
  constexpr int kSenders = 40;
  const std::string buffer = dir_ + "/buf.zer";
  std::string input = VacationBuffer(kSenders) + Buffer(8000);
  WriteFile(buffer, input);
  const std::string out = dir_ + "/SWKOUT.TMP";
  const int64_t full_size = static_cast<int64_t>(input.size());
  std::string expected_list = "alt@host\r\n";
  for (int i = 0; i < kSenders; ++i) expected_list += "s" + std::to_string(i) + "@host\r\n";
  int killed = 0, none = 0, all = 0, finished_later = 0, exactly_once = 0;
  for (int point = 1; point <= kPoints; ++point) {
    SCOPED_TRACE("point " + std::to_string(point));
    fs::remove_all(dir_ + "/qp/AUTOEXEC");
    fs::create_directories(dir_ + "/qp/AUTOEXEC");
    WriteFile(dir_ + "/qp/urlaub.lst", "alt@host\r\n");
    WriteFile(buffer, input);
    struct stat old_buffer;
    ASSERT_EQ(::stat(buffer.c_str(), &old_buffer), 0);
    const pid_t child = Start(VacationArgs(buffer));
    for (int wait = 0; wait < 200000; ++wait) {
      struct stat now;
      bool reached = false;
      if (point <= 16) {
        reached = ::stat(out.c_str(), &now) == 0 && now.st_size >= full_size * point / 17;
      } else if (point == 17) {
        reached = fs::exists(buffer + ".SWJ");
      } else if (point == 18) {
        reached = ::stat(buffer.c_str(), &now) == 0 && now.st_ino != old_buffer.st_ino;
      } else if (point == 19) {
        reached = fs::exists(dir_ + "/qp/AUTOEXEC/00000000.MSG");
      } else {
        reached = fs::exists(dir_ + "/qp/AUTOEXEC/00000020.MSG");
      }
      // Ended before the point: left to Wait to collect.
      siginfo_t ended{};
      if (reached || (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                      ended.si_pid == child)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(child, SIGKILL);
    if (Wait(child).signal == SIGKILL) ++killed;
    const size_t jobs = Contents(dir_ + "/qp/AUTOEXEC").size();
    const bool pending = fs::exists(buffer + ".SWJ");
    // Between the journal and the last job, the next run completes them.
    EXPECT_TRUE(jobs == 0 || jobs == static_cast<size_t>(kSenders) || pending) << jobs << " jobs";
    if (jobs == 0) ++none;
    if (jobs == static_cast<size_t>(kSenders)) ++all;
    if (pending) ++finished_later;

    const Finished next = Run(VacationArgs(buffer));
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    EXPECT_EQ(Contents(dir_ + "/qp/AUTOEXEC").size(), static_cast<size_t>(kSenders));
    EXPECT_EQ(ReadFile(dir_ + "/qp/urlaub.lst").value_or(""), expected_list);
    if (Contents(dir_ + "/qp/AUTOEXEC").size() == static_cast<size_t>(kSenders)) ++exactly_once;
    EXPECT_EQ(Mids(ReadFile(buffer).value_or("")), Mids(input));
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(buffer + ".SWJ"));
  }
  std::cout << "SIGKILL with send jobs: " << killed << " of " << kPoints << " runs killed; AUTOEXEC "
            << "held no job " << none << " times, all " << kSenders << " jobs " << all << " times, "
            << "a pending commit " << finished_later << " times; after the next run every sender had "
            << "exactly one reply " << exactly_once << " of " << kPoints << " times\n";
}

// ---- Mail that arrives during a run -------------------------------------------

// A fetcher appends to the buffer while a run is in its action phase: the
// new bytes follow the filtered messages unchanged (the next run filters
// them), with warning 112 giving their size.
TEST_F(FaultTest, MailAppendedDuringTheRunIsKept) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(30);
  const std::string arrived = Message(900, "neu") + Message(901, "x");
  WriteFile(buffer, input);
  const std::string patterns = HoldingPatterns(true);
  const pid_t child = Start({"-q", "-u" + buffer, patterns});
  ASSERT_TRUE(WaitUntilHeld());
  std::ofstream(buffer, std::ios::binary | std::ios::app) << arrived;
  Release();
  const Finished finished = Wait(child);
  EXPECT_EQ(finished.exit_status, 0) << finished.out << finished.err;
  EXPECT_NE(finished.out.find("Warnung: [112] Während der Bearbeitung sind " +
                              std::to_string(arrived.size()) + " Bytes an den Puffer angehängt worden"),
            std::string::npos)
      << finished.out;
  // What the same patterns make of the buffer as it was, then the new mail.
  const std::string copy = dir_ + "/reference.zer";
  WriteFile(copy, input);
  ASSERT_EQ(Run({"-q", "-u" + copy, patterns}).exit_status, 0);
  EXPECT_EQ(ReadFile(buffer).value_or(""), ReadFile(copy).value_or("") + arrived);
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

// A fetcher that puts a new buffer in place during the run: the run stops,
// the new buffer stays and so does the run's output.
TEST_F(FaultTest, BufferReplacedDuringTheRunStaysAndTheRunStops) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(30);
  const std::string fresh = Buffer(5);
  for (bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replaced" : "cut");
    WriteFile(buffer, input);
    fs::remove(dir_ + "/held");
    fs::remove(dir_ + "/release");
    const pid_t child = Start({"-q", "-u" + buffer, HoldingPatterns(true)});
    ASSERT_TRUE(WaitUntilHeld());
    if (replace) {
      WriteFile(dir_ + "/new.zer", fresh);
      fs::rename(dir_ + "/new.zer", buffer);
    } else {
      fs::resize_file(buffer, input.size() / 2);
    }
    Release();
    const Finished finished = Wait(child);
    EXPECT_EQ(finished.exit_status, 1) << finished.out << finished.err;
    EXPECT_NE(finished.out.find("[111] Puffer '" + buffer + "' wurde während der Bearbeitung"),
              std::string::npos)
        << finished.out;
    EXPECT_EQ(ReadFile(buffer).value_or(""), replace ? fresh : input.substr(0, input.size() / 2));
    EXPECT_TRUE(fs::exists(dir_ + "/SWKOUT.TMP"));
    fs::remove(dir_ + "/SWKOUT.TMP");
  }
}

// A SWKOUT.TMP that another user put there first (to read the filtered
// mail through it) is refused with message 3 and left alone.
TEST_F(FaultTest, ForeignLeftoverWorkFileIsRefusedAndLeftAlone) {
  if (!Root()) GTEST_SKIP() << "needs root to make a file of another user";
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(20);
  WriteFile(buffer, input);
  const std::string trap = dir_ + "/SWKOUT.TMP";
  WriteFile(trap, "fremd");
  ::chmod(trap.c_str(), 0666);
  ASSERT_EQ(::chown(trap.c_str(), kNobody, kNobody), 0);
  const Finished finished = Run(Args(buffer));
  EXPECT_STOPPED_CLEANLY(finished, buffer, input, "[3] Datei '" + trap + "' kann nicht geöffnet werden");
  EXPECT_EQ(ReadFile(trap).value_or(""), "fremd");
  struct stat info;
  ASSERT_EQ(::stat(trap.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  fs::remove(trap);
}

// Temporary files in a directory every user may write (like /tmp) go into
// a directory of the user's own; one that is a symbolic link is refused.
TEST_F(FaultTest, SharedTemporaryDirectoryGetsAPrivateOne) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(20);
  const std::string shared = dir_ + "/shared";
  const std::string own = shared + "/sortwerk-" + std::to_string(::geteuid());
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  WriteFile(buffer, input);
  const Finished finished = Run(Args(buffer, {"-t" + shared}));
  EXPECT_EQ(finished.exit_status, 0) << finished.out << finished.err;
  EXPECT_EQ(ReadFile(buffer).value_or(""), Filtered(input));
  struct stat info;
  ASSERT_EQ(::lstat(own.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(Leftovers(shared), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(own), std::vector<std::string>{});

  fs::remove_all(own);
  fs::create_directories(dir_ + "/elsewhere");
  fs::create_directory_symlink(dir_ + "/elsewhere", own);
  const Finished refused = Run(Args(buffer, {"-t" + shared}));
  EXPECT_STOPPED_CLEANLY(refused, buffer, Filtered(input), "[3] Datei '");
  EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere"));
}

TEST_F(FaultTest, LeftoverOutputOfAnEarlierRunIsReplaced) {
  const std::string buffer = dir_ + "/buf.zer";
  const std::string input = Buffer(20);
  WriteFile(buffer, input);
  // Longer than the new output, so that a file not truncated would show.
  WriteFile(dir_ + "/SWKOUT.TMP", std::string(input.size() * 3, 'Z'));
  WriteFile(dir_ + "/SWKLOCK.TMP", "");
  const Finished finished = Run(Args(buffer));
  EXPECT_EQ(finished.exit_status, 0) << finished.out << finished.err;
  EXPECT_EQ(ReadFile(buffer).value_or(""), Filtered(input));
  EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

}  // namespace
