// Child processes through posix_spawn, and the directory queries of the
// program search.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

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
    do {
      fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    return fd_ < 0 ? errno : 0;
  }
  int fd() const { return fd_; }

 private:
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

std::string_view EntryName(std::string_view entry) {
  size_t equals = entry.find('=');
  return entry.substr(0, equals == std::string_view::npos ? entry.size() : equals);
}

}  // namespace

EntryFacts ProbeEntry(const std::string& host_path) {
  EntryFacts facts;
  struct stat info;
  if (host_path.empty() || ::stat(host_path.c_str(), &info) != 0) return facts;
  facts.exists = true;
  facts.directory = S_ISDIR(info.st_mode);
  facts.regular = S_ISREG(info.st_mode);
  facts.read_only = ::access(host_path.c_str(), W_OK) != 0;
  facts.executable = facts.regular && ::access(host_path.c_str(), X_OK) == 0;
  return facts;
}

std::string CurrentHostDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return std::string(buffer);
}

std::string MatchEntryName(const std::string& host_directory, std::string_view name) {
  if (name.empty()) return std::string();
  std::string exact = host_directory;
  if (exact.empty() || exact.back() != '/') exact += '/';
  exact += name;
  struct stat info;
  if (::lstat(exact.c_str(), &info) == 0) return std::string(name);
  DIR* directory = ::opendir(host_directory.empty() ? "." : host_directory.c_str());
  if (directory == nullptr) return std::string();
  std::string best;
  while (struct dirent* entry = ::readdir(directory)) {
    std::string_view candidate(entry->d_name);
    if (!SameIgnoringAsciiCase(candidate, name)) continue;
    if (best.empty() || candidate < std::string_view(best)) best = std::string(candidate);
  }
  ::closedir(directory);
  return best;
}

unsigned StartChild(const ChildStart& child) {
  ScopedDescriptor input, output, error;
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

  SpawnAttributes spawn;
  if (input.fd() >= 0) posix_spawn_file_actions_adddup2(spawn.actions(), input.fd(), 0);
  if (output.fd() >= 0) posix_spawn_file_actions_adddup2(spawn.actions(), output.fd(), 1);
  if (error.fd() >= 0) posix_spawn_file_actions_adddup2(spawn.actions(), error.fd(), 2);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(spawn.attributes(), &defaults);
  posix_spawnattr_setflags(spawn.attributes(), POSIX_SPAWN_SETSIGDEF);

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
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Whatever the program has buffered for the console goes out before the
  // child writes to the same handles.
  std::fflush(nullptr);
  pid_t pid;
  int e = posix_spawn(&pid, child.program.c_str(), spawn.actions(), spawn.attributes(), argv.data(),
                      envp.data());
  if (e != 0) return 0x300 + static_cast<unsigned>(e & 0xFF);
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return 0x300 + static_cast<unsigned>(errno & 0xFF);
  }
  if (WIFEXITED(status)) return static_cast<unsigned>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 0x300 + static_cast<unsigned>(WTERMSIG(status));
  return 0x300;
}
