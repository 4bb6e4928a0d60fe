// The end-to-end harness: a fresh directory, a fresh environment, one run
// of the built program, and the comparison of its outputs.
#include "e2e/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "run/messages.h"
#include "util/cp437.h"

namespace {

// The search resumes behind the inserted text, so a replacement that itself holds `from` is not
// expanded again. `from` must not be empty: it would be found at every position and the loop would
// not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string WithDir(const std::string& text, const std::string& dir) {
  return Replace(text, kRunDirPlaceholder, dir);
}

// The search starts at index 1, so the leading slash gives no empty name. For "/a/b/c.txt" it
// makes "/a" and "/a/b" and leaves the last part to the caller. A mkdir on a directory that is
// already there fails, and that result is ignored on purpose.
void MakeParents(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    ::mkdir(path.substr(0, at).c_str(), 0777);
  }
}

// Replaces a file that is already there. The mode is set by chmod after writing, so it comes out
// exact whatever umask the test runs under.
void WriteBytes(const std::string& path, const std::string& content, mode_t mode = 0644) {
  MakeParents(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  ::chmod(path.c_str(), mode);
}

void SetModificationTime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  // Entry 0 is the access time, entry 1 the modification time; both get the same whole second.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // None means the file could not be opened, which callers keep apart from an empty file.
  if (!in) return std::nullopt;
  std::ostringstream content;
  // An empty file inserts nothing and sets the failbit of `content`, but str() still gives the
  // empty string.
  content << in.rdbuf();
  return content.str();
}

// Appends paths relative to `root` in the order readdir gives them; ListFiles sorts afterwards.
// Directories are entered but not listed themselves, so an empty one goes unnoticed by
// no_other_files.
void ListBelow(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
  std::string dir = relative.empty() ? root : root + "/" + relative;
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return;
  while (dirent* entry = ::readdir(handle)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string child = relative.empty() ? name : relative + "/" + name;
    struct stat info;
    // lstat looks at the entry itself: a symbolic link to a directory is listed like a file and
    // not followed, which also rules out endless loops through links.
    if (::lstat((root + "/" + child).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      ListBelow(root, child, out);
    } else {
      out.push_back(child);
    }
  }
  ::closedir(handle);
}

// Deletes depth first, since rmdir takes only empty directories. With lstat a symbolic link is
// unlinked and its target left alone. The chmod lets a directory be opened that a case or the
// program left without permissions.
void RemoveTree(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    ::chmod(path.c_str(), 0700);
    if (DIR* handle = ::opendir(path.c_str())) {
      // The names are collected and the handle closed before anything is deleted, so the directory
      // does not change while it is read and deep trees do not pile up open handles.
      std::vector<std::string> names;
      while (dirent* entry = ::readdir(handle)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(handle);
      for (const auto& name : names) RemoveTree(path + "/" + name);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// A byte string shown so that a mismatch can be read: control characters
// and bytes above 0x7E escaped.
std::string Visible(const std::string& text) {
  std::string out;
  // The loop variable is unsigned: as a signed char, a byte from 0x80 up would be negative and
  // fall into the branch for c < 0x20.
  for (unsigned char c : text) {
    if (c == '\n') {
      // The escape is followed by a real line break, so that a mismatch is shown line by line.
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      // Bytes from 0x80 up pass unchanged too, which keeps UTF-8 text legible in a failure
      // message.
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Builds the whole environment from scratch; of the test's own variables only the sanitizer
// settings get in. The case's entries come last and so override both the defaults and those
// settings, and the map keeps one entry for each name.
std::map<std::string, std::string> Environment(const E2eCase& c, const std::string& dir) {
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"TZ", "UTC"}, {"HOME", dir}};
  // Sanitizer settings of the test run reach the program too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  for (const auto& [name, value] : c.env) {
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = WithDir(value, dir);
    }
  }
  return env;
}

// Standard output through a pipe or a pseudo-terminal: the program writes
// to `slave`, the harness reads `master` into `out`.
struct OutputChannel {
  // -1 means not open; Drain and the destructor test for it.
  int master = -1;
  int slave = -1;
  // Grows with every Drain and is never cleared, so it holds the output since the start.
  std::string out;

  // small: a pipe of one page, the least a pipe holds, so that the program
  // cannot get far beyond what was read.
  bool Open(E2eOutput kind, bool small = false) {
    // Any kind but kPipe opens a pseudo-terminal, so RunE2eCase turns kFile into kPipe before it
    // calls this.
    if (kind == E2eOutput::kPipe) {
      int ends[2];
      if (::pipe(ends) != 0) return false;
      master = ends[0];
      slave = ends[1];
      if (small) ::fcntl(slave, F_SETPIPE_SZ, 4096);
    } else {
      if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
      // Raw mode: no line-end translation, so the bytes compare as written.
      struct termios mode;
      if (::tcgetattr(slave, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
      }
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
  }
  // Takes what is waiting (a terminal gives EIO, a pipe the end, once the
  // program's side is closed).
  void Drain() {
    if (master < 0) return;
    char chunk[4096];
    for (;;) {
      ssize_t got = ::read(master, chunk, sizeof chunk);
      if (got > 0) {
        out.append(chunk, static_cast<size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        // Also reached when nothing is waiting: the master is non-blocking and read then fails
        // with EAGAIN. The polling loop therefore never hangs here, and a later call picks up
        // where this one stopped.
        return;
      }
    }
  }
  ~OutputChannel() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
};

}  // namespace

std::optional<std::string> E2eResult::ReadFile(const std::string& path) const {
  return ReadBytes(dir + "/" + path);
}

// A symbolic link counts as existing even when its target is missing, whereas ReadFile follows the
// link.
bool E2eResult::Exists(const std::string& path) const {
  struct stat info;
  return ::lstat((dir + "/" + path).c_str(), &info) == 0;
}

std::vector<std::string> E2eResult::ListFiles() const {
  std::vector<std::string> files;
  ListBelow(dir, "", files);
  std::sort(files.begin(), files.end());
  return files;
}

std::string Cp437(const std::string& utf8) { return Utf8ToCp437(utf8); }

// The message is turned into UTF-8 because the runs have LANG=C.UTF-8 by default; a case that
// changes LANG may need another text.
std::string BannerErr() { return "\n" + Cp437ToUtf8(MessageText(0)) + "\n\n"; }

std::string UsageOut() { return Cp437ToUtf8(MessageText(1)) + "\n"; }

// Prepares the directory, forks, polls until the program ends or the time is up, then collects the
// outputs. An empty `dir` in the result means that not even the directory could be made. The
// directory is left to the caller, and CheckE2eCase removes it.
E2eResult RunE2eCase(const E2eCase& c) {
  E2eResult result;
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset. mkdtemp writes the final name over the X's,
  // hence the writable, zero-terminated buffer below.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sortwerk-e2e-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return result;
  char real[PATH_MAX];
  // Links in the path are resolved, so that "{dir}" expands to the same path the program sees as
  // its current directory.
  std::string base = ::realpath(buffer.data(), real) ? real : buffer.data();
  // The outputs live beside the run directory, so that they never show up
  // among the files the program left.
  std::string dir = base + "/run";
  ::mkdir(dir.c_str(), 0777);
  result.dir = dir;

  if (c.qpstub_create) {
#ifdef QPSTUB_BINARY
    std::vector<std::string> words = {QPSTUB_BINARY, "create", dir + "/qp"};
    for (const auto& option : *c.qpstub_create) words.push_back(WithDir(option, dir));
    std::vector<char*> stub_argv;
    for (auto& word : words) stub_argv.push_back(word.data());
    stub_argv.push_back(nullptr);
    pid_t stub = ::fork();
    if (stub == 0) {
      int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::execv(stub_argv[0], stub_argv.data());
      ::_exit(127);
    }
    int stub_status = 0;
    // The order matters: waitpid runs only after a successful fork, and the status is read only
    // after a successful waitpid. A failed execv shows up here as exit status 127.
    if (stub < 0 || ::waitpid(stub, &stub_status, 0) != stub || !WIFEXITED(stub_status) ||
        WEXITSTATUS(stub_status) != 0) {
      result.setup_error = "qpstub create failed";
    }
#else
    result.setup_error = "the QP stand-in was not built";
#endif
  }
  for (const auto& file : c.files) {
    if (file.link_to) {
      std::filesystem::create_directories(std::filesystem::path(dir + "/" + file.path).parent_path());
      // The target may be missing, since symlink does not look at it.
      if (::symlink(WithDir(*file.link_to, dir).c_str(), (dir + "/" + file.path).c_str()) != 0) {
        result.setup_error = "cannot make the link " + file.path;
      }
      continue;
    }
    WriteBytes(dir + "/" + file.path, WithDir(file.content, dir));
    // Set after the content is written, because writing would change the time again.
    if (file.mtime) SetModificationTime(dir + "/" + file.path, *file.mtime);
  }

  std::string program = SORTWERK_BINARY;
  if (c.program == "qpstub") {
#ifdef QPSTUB_BINARY
    program = QPSTUB_BINARY;
#else
    result.setup_error = "the QP stand-in was not built";
#endif
  }
  if (!c.program_dir.empty()) {
    // The copy is called sortwerk whichever program runs; CheckE2eCase allows that path under
    // no_other_files.
    std::string copy = dir + "/" + c.program_dir + "/sortwerk";
    WriteBytes(copy, ReadBytes(program).value_or(""), 0755);
    program = copy;
  }

  std::string in_path = base + "/stdin";
  std::string out_path = base + "/stdout";
  std::string err_path = base + "/stderr";
  // Written as it stands: "{dir}" is not expanded in standard input.
  if (c.stdin_text) WriteBytes(in_path, *c.stdin_text);

  std::vector<std::string> args = {program};
  for (const auto& arg : c.args) args.push_back(WithDir(arg, dir));
  std::vector<std::string> env_entries;
  for (const auto& [name, value] : Environment(c, dir)) env_entries.push_back(name + "=" + value);

  // These arrays point into the strings of `args` and `env_entries`, which must stay unchanged
  // until execve. Both need the closing null pointer.
  std::vector<char*> argv, envp;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto& entry : env_entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int never_ending[2] = {-1, -1};
  // The program gets the read end; the harness holds the write end open until the run is over, so
  // a read blocks instead of meeting the end of input.
  if (c.stdin_never_ends && ::pipe(never_ending) != 0) return result;
  // Ctrl-C after a text of standard output: a small pipe, read as the
  // program writes, keeps the program from running far beyond the text.
  const bool interrupt_on_out = !c.interrupt_when_out_contains.empty();
  const bool channel = c.output != E2eOutput::kFile || interrupt_on_out;
  OutputChannel out_channel;
  if (channel && !out_channel.Open(c.output == E2eOutput::kFile ? E2eOutput::kPipe : c.output,
                                   interrupt_on_out)) {
    result.setup_error = "no pipe or pseudo-terminal for standard output";
    return result;
  }

  auto started = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    int in = c.stdin_never_ends ? never_ending[0]
                                : ::open(c.stdin_text ? in_path.c_str() : "/dev/null", O_RDONLY);
    if (c.stdin_never_ends) ::close(never_ending[1]);
    int out = channel ? out_channel.slave : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed preparation ends with 127, the same status as a failed execve below, so a case sees
    // both as a wrong exit status.
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (channel) {
      ::close(out_channel.master);
      ::close(out_channel.slave);
    }
    // Set only after the output files are opened, so it affects just the files the program makes.
    if (c.umask) ::umask(static_cast<mode_t>(*c.umask));
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (c.stdin_never_ends) ::close(never_ending[0]);
  if (channel) {
    ::close(out_channel.slave);
    // Keeps the destructor from closing the number a second time, when it might already belong to
    // another descriptor.
    out_channel.slave = -1;
  }
  // Gives the whole output since the start, not just the new part, so a text that arrives split
  // over two reads is still found.
  auto output_so_far = [&]() {
    if (!channel) return ReadBytes(out_path).value_or("");
    out_channel.Drain();
    return out_channel.out;
  };
  if (child < 0) {
    if (c.stdin_never_ends) ::close(never_ending[1]);
    return result;
  }

  auto deadline = started + std::chrono::seconds(c.timeout_seconds);
  bool interrupted = false;
  int status = 0;
  for (;;) {
    // Returns 0 while the program is still running, so the loop goes round about every 5 ms.
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) break;
    // The cheap tests come first, so the outputs are searched only once the delay has passed. With
    // a delay of 200 and a text, the signal goes out in the first round after 200 ms that finds
    // the text.
    if (c.interrupt_after_ms && !interrupted &&
        std::chrono::steady_clock::now() > started + std::chrono::milliseconds(*c.interrupt_after_ms) &&
        (c.interrupt_when_out_contains.empty() ||
         output_so_far().find(c.interrupt_when_out_contains) != std::string::npos) &&
        (c.interrupt_when_err_contains.empty() ||
         ReadBytes(err_path).value_or("").find(c.interrupt_when_err_contains) != std::string::npos)) {
      ::kill(child, SIGINT);
      interrupted = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The blocking waitpid after the kill fills `status`, so a run that timed out also reports
      // signal 9 and keeps exit status -1.
      result.timed_out = true;
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    // A pipe or terminal holds only a few kilobytes: it is read while the
    // program runs, or the program would block on a full one.
    if (channel) out_channel.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (c.stdin_never_ends) ::close(never_ending[1]);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Drains once more, for what the program wrote between the last round and its end.
  result.out = output_so_far();
  result.err = ReadBytes(err_path).value_or("");
  return result;
}

// A failed setup stops the check at once, as comparing would mean nothing. The later checks are
// EXPECTs, so one run shows all differences together.
void CheckE2eCase(const E2eCase& c) {
  E2eResult result = RunE2eCase(c);
  ASSERT_FALSE(result.dir.empty()) << "no run directory could be made";
  ASSERT_EQ(result.setup_error, "");
  const std::string& dir = result.dir;
  SCOPED_TRACE("run directory " + dir);
  EXPECT_FALSE(result.timed_out) << "the program did not end within " << c.timeout_seconds << " s";
  EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
  if (c.exit_status) {
    EXPECT_EQ(result.exit_status, *c.exit_status) << "standard output:\n"
                                                  << Visible(result.out) << "\nstandard error:\n"
                                                  << Visible(result.err);
  }
  if (c.out) {
    // Both sides are compared in their escaped form, so that a stray "\r" is readable in the
    // failure. The searches below work on the raw bytes and escape only the message.
    EXPECT_EQ(Visible(result.out), Visible(WithDir(*c.out, dir))) << "standard output differs";
  }
  if (c.err) {
    EXPECT_EQ(Visible(result.err), Visible(WithDir(*c.err, dir))) << "standard error differs";
  }
  for (const auto& text : c.out_contains) {
    EXPECT_NE(result.out.find(WithDir(text, dir)), std::string::npos)
        << "standard output lacks [" << Visible(text) << "]:\n"
        << Visible(result.out);
  }
  for (const auto& text : c.err_contains) {
    EXPECT_NE(result.err.find(WithDir(text, dir)), std::string::npos)
        << "standard error lacks [" << Visible(text) << "]:\n"
        << Visible(result.err);
  }
  for (const auto& text : c.out_lacks) {
    EXPECT_EQ(result.out.find(WithDir(text, dir)), std::string::npos)
        << "standard output holds [" << Visible(text) << "]:\n"
        << Visible(result.out);
  }
  for (const auto& file : c.expect_files) {
    auto content = result.ReadFile(file.path);
    if (!content) {
      ADD_FAILURE() << "file " << file.path << " is missing";
      continue;
    }
    EXPECT_EQ(Visible(*content), Visible(WithDir(file.content, dir))) << "file " << file.path;
  }
  for (const auto& path : c.expect_absent) {
    EXPECT_FALSE(result.Exists(path)) << "file " << path << " should not exist";
  }
  if (c.no_other_files) {
    // Lists what may remain, not what must: an input file the program deleted is no failure here.
    // Files made by qpstub_create are not in the list, so a case using both has to name them in
    // expect_files.
    std::vector<std::string> allowed;
    for (const auto& file : c.files) allowed.push_back(file.path);
    for (const auto& file : c.expect_files) allowed.push_back(file.path);
    if (!c.program_dir.empty()) allowed.push_back(c.program_dir + "/sortwerk");
    for (const auto& path : result.ListFiles()) {
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), path), allowed.end())
          << "unexpected file left behind: " << path;
    }
  }
  // Runs before the directory is removed, so it can still read files. An ASSERT that fails in it
  // leaves only the callback, and the failure then counts for `keep`.
  if (c.check) c.check(result);
  // The variable counts as soon as it is set, even to an empty value.
  bool keep = std::getenv("SORTWERK_E2E_KEEP") != nullptr || testing::Test::HasFailure();
  if (keep) {
    std::printf("run directory kept: %s\n", dir.c_str());
  } else {
    // Cuts "/run" off, so the stdin, stdout and stderr files beside the run directory go too:
    // "/tmp/sortwerk-e2e-abc123/run" becomes "/tmp/sortwerk-e2e-abc123".
    RemoveTree(dir.substr(0, dir.size() - std::strlen("/run")));
  }
}

// Only `name`, `output` and, for the terminal, `out` differ; everything else is checked alike in
// both. A case "Help" gives "HelpOnTerminal" and "HelpToPipe".
std::vector<E2eCase> OnTerminalAndPipe(const E2eCase& c, const std::string& terminal_out) {
  E2eCase terminal = c;
  terminal.name += "OnTerminal";
  terminal.output = E2eOutput::kTerminal;
  terminal.out = terminal_out;
  E2eCase pipe = c;
  pipe.name += "ToPipe";
  pipe.output = E2eOutput::kPipe;
  return {terminal, pipe};
}

// Replaces whatever googletest does not take in a test name by '_'. Names must still differ
// afterwards: "a-b" and "a.b" would both become "a_b". A case without a name gets its index, such
// as "case3".
std::string E2eCaseName(const testing::TestParamInfo<E2eCase>& info) {
  std::string name;
  for (char ch : info.param.name) {
    bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    name += plain ? ch : '_';
  }
  return name.empty() ? "case" + std::to_string(info.index) : name;
}

TEST_P(E2eTest, Run) { CheckE2eCase(GetParam()); }
