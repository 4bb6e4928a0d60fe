// Child processes through posix_spawn.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/dry_run.h"
#include "platform/fs.h"

// Runs one child program to its end and turns the outcome into a single number. StartChild opens
// the redirection files first, then describes the child's handles, signal defaults, environment
// and arguments to posix_spawn, and finally blocks in waitpid. Two small owner classes release the
// descriptors and spawn objects on every return path. A dry run goes as far as opening the
// redirections and leaves before anything is spawned.
extern char** environ;

namespace {

// A descriptor opened for one redirection, closed again when the start is
// over whatever happened.
class ScopedDescriptor {
 public:
  ScopedDescriptor() = default;
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  ~ScopedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Opens path; returns 0 or errno.
  int Open(const std::string& path, int flags) {
    // O_APPEND is tested apart from the access mode because an appended file keeps its old
    // content, while a truncated one does not.
    DryAccess access = (flags & O_ACCMODE) == O_RDONLY ? DryAccess::kRead
                       : (flags & O_APPEND)             ? DryAccess::kModify
                                                        : DryAccess::kWrite;
    std::optional<std::string> target = DryRunPath(path, access);
    // The result must not be 0 here, since the caller reads 0 as success; ENOENT stands in when
    // errno holds nothing.
    if (!target) return errno != 0 ? errno : ENOENT;
    do {
      // Close-on-exec keeps this descriptor out of the child, which sees only the duplicates made
      // on handles 0 to 2.
      fd_ = ::open(target->c_str(), flags | O_CLOEXEC, kUserFileMode);
    } while (fd_ < 0 && errno == EINTR);
    return fd_ < 0 ? errno : 0;
  }
  int fd() const { return fd_; }

 private:
  // Stays -1 when no redirection was asked for; StartChild then leaves that handle as inherited.
  int fd_ = -1;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// "PATH=/bin" gives "PATH"; an entry without '=' is its own name. The view points into the entry
// passed in.
std::string_view EntryName(std::string_view entry) {
  size_t equals = entry.find('=');
  return entry.substr(0, equals == std::string_view::npos ? entry.size() : equals);
}

}  // namespace

// The regular-file test is needed because directories usually carry the execute bit too. stat
// follows symbolic links, so a link to a program counts.
bool IsExecutableFile(const std::string& host_path) {
  struct stat info;
  return !host_path.empty() && ::stat(host_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(host_path.c_str(), X_OK) == 0;
}

unsigned StartChild(const ChildStart& child) {
  ScopedDescriptor input, output, error;
  // Input comes first, so a missing input file (ENOENT, 2, gives 0x602) returns before the output
  // file is created or truncated.
  if (!child.input.empty()) {
    if (int e = input.Open(child.input, O_RDONLY)) return 0x600 + static_cast<unsigned>(e & 0xFF);
  }
  if (!child.output.empty()) {
    int flags = O_WRONLY | O_CREAT | (child.output_append ? O_APPEND : O_TRUNC);
    if (int e = output.Open(child.output, flags)) return 0x600 + static_cast<unsigned>(e & 0xFF);
  }
  if (!child.error.empty()) {
    int flags = O_WRONLY | O_CREAT | (child.error_append ? O_APPEND : O_TRUNC);
    if (int e = error.Open(child.error, flags)) return 0x600 + static_cast<unsigned>(e & 0xFF);
  }

  // A dry run starts nothing: the redirection files are there as they would
  // be, and a program the system could not start fails as it would.
  if (DryRunActive()) return DryRunStartFailure(child.program);

  SpawnAttributes spawn;
  if (input.fd() >= 0) posix_spawn_file_actions_adddup2(spawn.actions(), input.fd(), 0);
  if (output.fd() >= 0) posix_spawn_file_actions_adddup2(spawn.actions(), output.fd(), 1);
  if (error.fd() >= 0) posix_spawn_file_actions_adddup2(spawn.actions(), error.fd(), 2);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  // The program's own handling of these ends here: a child gets the
  // default back, the size limit's signal included.
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(spawn.attributes(), &defaults);
  // Without this flag posix_spawn ignores the signal set above, and signals this process ignores
  // would stay ignored in the child.
  posix_spawnattr_setflags(spawn.attributes(), POSIX_SPAWN_SETSIGDEF);

  // An inherited entry is dropped when an addition has the same name: with LANG=C inherited and
  // LANG=de added, the child sees only LANG=de.
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view name = EntryName(*entry);
    bool replaced = false;
    for (const std::string& addition : child.environment_additions) {
      if (EntryName(addition) == name) replaced = true;
    }
    if (!replaced) environment.emplace_back(*entry);
  }
  for (const std::string& addition : child.environment_additions) environment.push_back(addition);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(child.program.c_str()));
  for (const std::string& argument : child.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // These pointers lead into `environment`, which must not grow or change from here until the
  // spawn.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Whatever the program has buffered for the console goes out before the
  // child writes to the same handles.
  std::fflush(nullptr);
  pid_t pid;
  // The error comes back as the return value, not in errno. The program path is used as given,
  // without a PATH search.
  int e = posix_spawn(&pid, child.program.c_str(), spawn.actions(), spawn.attributes(), argv.data(),
                      envp.data());
  if (e != 0) return 0x300 + static_cast<unsigned>(e & 0xFF);
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, 0);
    if (done == pid) break;
    // A handled Ctrl-C interrupts waitpid; the loop then waits on, so the child is still reaped.
    if (done < 0 && errno != EINTR) return 0x300 + static_cast<unsigned>(errno & 0xFF);
  }
  if (WIFEXITED(status)) return static_cast<unsigned>(WEXITSTATUS(status));
  // A child ended by SIGINT (2) gives 0x302, the same value as a start that failed with ENOENT.
  if (WIFSIGNALED(status)) return 0x300 + static_cast<unsigned>(WTERMSIG(status));
  return 0x300;
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

// std::exit runs the atexit handlers, among them the one that restores the terminal, but not the
// destructors of local objects still in scope.
void EndProcess(int status) { std::exit(status); }
