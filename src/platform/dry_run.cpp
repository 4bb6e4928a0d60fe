// The Probelauf's private picture of the file system: shadows for what the
// run writes and marks for what it removes, kept in one private directory.
#include "platform/dry_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "platform/file.h"

namespace {

enum class Kind { kShadow, kRemoved };

struct Entry {
  Kind kind = Kind::kShadow;
  std::string name;    // the last component as the program formed it
  std::string shadow;  // kShadow: the file standing for it
};

struct DryRun {
  bool active = false;
  std::string directory;  // the private directory, absolute
  int next_shadow = 0;
  // Keyed by the canonical directory, '/', and the name with A-Z in lower
  // case: the lookup of names ignores that case as well.
  std::map<std::string, Entry> entries;
};

DryRun& TheDryRun() {
  static DryRun state;
  return state;
}

std::string CurrentHostDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

// The absolute form with "." and ".." folded, without touching the disk.
std::string Absolute(const std::string& host) {
  // A relative path is joined to the current directory first. With /home/u current, "a/../b.txt"
  // becomes /home/u/a/../b.txt and folds to /home/u/b.txt.
  std::string joined = !host.empty() && host[0] == '/' ? host : CurrentHostDirectory() + "/" + host;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < joined.size()) {
    size_t end = joined.find('/', i);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(i, end - i);
    if (part == "..") {
      // At the root there is nothing left to go up from, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

// Resolves symbolic links, so that two routes to one directory give the same key. A directory that
// cannot be resolved, for instance because it does not exist, keeps the spelling it came with.
std::string CanonicalDirectory(const std::string& absolute_directory) {
  char resolved[PATH_MAX];
  if (::realpath(absolute_directory.c_str(), resolved) != nullptr) return resolved;
  return absolute_directory;
}

struct Split {
  std::string directory;  // canonical
  std::string name;
  std::string key;
};

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Links are resolved in the directory part but not in the last component, so the key stands for a
// name and not for what it may point to. Without links, /data/Sub/Report.TXT gives the directory
// /data/Sub, the name Report.TXT and the key /data/Sub/report.txt.
Split SplitPath(const std::string& host) {
  std::string absolute = Absolute(host);
  size_t slash = absolute.find_last_of('/');
  Split split;
  split.directory = CanonicalDirectory(slash == 0 ? "/" : absolute.substr(0, slash));
  split.name = absolute.substr(slash + 1);
  // The root adds nothing before the slash, so a file there gets "/name" and not "//name".
  // DryRunEntriesIn builds its prefix by the same rule; the two must agree or entries in the root
  // would not be listed.
  split.key = (split.directory == "/" ? "" : split.directory) + "/" + LowerAscii(split.name);
  return split;
}

// The slash after the prefix is checked too, so that a neighbour whose name merely begins with the
// private directory's name does not count as lying inside it.
bool InPrivateDirectory(const std::string& host) {
  const std::string& own = TheDryRun().directory;
  std::string absolute = Absolute(host);
  return absolute.size() > own.size() && absolute.compare(0, own.size(), own) == 0 &&
         absolute[own.size()] == '/';
}

// The pointer leads into the map. Adding other entries leaves it valid, but clearing the map at
// the end of the run does not.
Entry* Find(const std::string& key) {
  auto& entries = TheDryRun().entries;
  auto it = entries.find(key);
  return it == entries.end() ? nullptr : &it->second;
}

// Whether the directory exists for the run: a real one it did not remove or
// write a file over.
bool DirectoryThere(const std::string& directory) {
  Split split = SplitPath(directory);
  if (Find(split.key) != nullptr) return false;
  struct stat info;
  return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the real run could create or replace a file in the directory.
bool CanWriteIn(const Split& split) {
  if (!DirectoryThere(split.directory)) {
    errno = ENOENT;
    return false;
  }
  return ::access(split.directory.c_str(), W_OK) == 0;
}

// The number keeps counting when a shadow is removed, when an operation fails and when a new run
// starts, so a name is not handed out twice.
std::string NewShadow() {
  DryRun& run = TheDryRun();
  return run.directory + "/f" + std::to_string(++run.next_shadow);
}

bool CopyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = CopyDescriptorBytes(in, out);
  ::close(in);
  // Some write errors show up only when the file is closed, so a failed close makes the copy a
  // failed one.
  if (::close(out) != 0) ok = false;
  return ok;
}

bool RealFileThere(const std::string& host) {
  struct stat info;
  return ::stat(host.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void RemovePrivateDirectory() {
  DryRun& run = TheDryRun();
  if (!run.active) return;
  // Cleared first, so that the call at exit returns at once after EndDryRun has done the work.
  run.active = false;
  if (DIR* handle = ::opendir(run.directory.c_str())) {
    // Shadows lie directly in the directory, so one flat pass empties it; rmdir refuses a
    // directory that still has entries.
    while (dirent* entry = ::readdir(handle)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      ::unlink((run.directory + "/" + name).c_str());
    }
    ::closedir(handle);
  }
  ::rmdir(run.directory.c_str());
  run.entries.clear();
}

}  // namespace

bool StartDryRun() {
  DryRun& run = TheDryRun();
  if (run.active) return true;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sortwerk-probe-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp replaces the X characters in place and so needs a writable, terminated buffer.
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return false;
  // Made absolute now, so that a relative TMPDIR still names the same place after the current
  // directory changes.
  run.directory = CanonicalDirectory(name.data());
  run.active = true;
  // One registration serves later runs as well, because the handler does nothing when no run is
  // active.
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(RemovePrivateDirectory);
  }
  return true;
}

void EndDryRun() { RemovePrivateDirectory(); }

bool DryRunActive() { return TheDryRun().active; }

std::optional<std::string> DryRunPath(const std::string& host, DryAccess access) {
  // Without the second test, a shadow opened by its own path would be given a shadow in turn.
  if (!DryRunActive() || InPrivateDirectory(host)) return host;
  Split split = SplitPath(host);
  Entry* entry = Find(split.key);
  if (access == DryAccess::kRead) {
    if (entry == nullptr) return host;
    if (entry->kind == Kind::kShadow) return entry->shadow;
    errno = ENOENT;
    return std::nullopt;
  }
  if (entry != nullptr && entry->kind == Kind::kShadow) return entry->shadow;
  if (!CanWriteIn(split)) return std::nullopt;
  struct stat info;
  // After a removal the real file counts as gone even though it is still on disk. An append then
  // starts an empty file instead of copying the old content.
  const bool there = entry == nullptr && ::stat(host.c_str(), &info) == 0;
  if (there && S_ISDIR(info.st_mode)) {
    errno = EISDIR;  // a directory is not opened for writing
    return std::nullopt;
  }
  const bool real = there;  // a file of the real tree, not a directory
  if (real && ::access(host.c_str(), W_OK) != 0) return std::nullopt;
  std::string shadow = NewShadow();
  // For kWrite just the name is chosen here, and the caller's open creates the file. The map is
  // changed after the copy has succeeded, so a failed copy leaves the run's picture as it was.
  if (access == DryAccess::kModify && real && !CopyFile(host, shadow)) return std::nullopt;
  Entry& made = TheDryRun().entries[split.key];
  made.kind = Kind::kShadow;
  made.name = split.name;
  made.shadow = shadow;
  return shadow;
}

bool DryRunRename(const std::string& from, const std::string& to) {
  Split source = SplitPath(from);
  Split target = SplitPath(to);
  Entry* entry = Find(source.key);
  std::string shadow = NewShadow();
  if (entry != nullptr) {
    if (entry->kind != Kind::kShadow) {
      errno = ENOENT;
      return false;
    }
    if (!CanWriteIn(target) || ::rename(entry->shadow.c_str(), shadow.c_str()) != 0) return false;
  } else {
    if (!RealFileThere(from)) {
      errno = ENOENT;
      return false;
    }
    // A real file is copied rather than moved. Both directories must be writable, because a rename
    // takes a name out of one and puts it into the other.
    if (!CanWriteIn(source) || !CanWriteIn(target) || !CopyFile(from, shadow)) return false;
  }
  if (source.key != target.key) {
    Entry& gone = TheDryRun().entries[source.key];
    gone.kind = Kind::kRemoved;
    gone.name = source.name;
    gone.shadow.clear();
  }
  Entry& made = TheDryRun().entries[target.key];
  made.kind = Kind::kShadow;
  made.name = target.name;
  made.shadow = shadow;
  return true;
}

bool DryRunRemove(const std::string& host) {
  Split split = SplitPath(host);
  Entry* entry = Find(split.key);
  if (entry != nullptr) {
    if (entry->kind != Kind::kShadow) {
      errno = ENOENT;
      return false;
    }
    bool removed = ::unlink(entry->shadow.c_str()) == 0;
    // The entry becomes a mark instead of being erased: without the mark, a real file of the same
    // name would show again.
    entry->kind = Kind::kRemoved;
    entry->shadow.clear();
    return removed;
  }
  if (!RealFileThere(host)) {
    errno = ENOENT;
    return false;
  }
  if (!CanWriteIn(split)) return false;
  Entry& gone = TheDryRun().entries[split.key];
  gone.kind = Kind::kRemoved;
  gone.name = split.name;
  return true;
}

std::vector<DryRunEntry> DryRunEntriesIn(const std::string& host_directory) {
  std::vector<DryRunEntry> result;
  if (!DryRunActive()) return result;
  std::string directory = CanonicalDirectory(Absolute(host_directory.empty() ? "." : host_directory));
  std::string prefix = (directory == "/" ? "" : directory) + "/";
  for (const auto& [key, entry] : TheDryRun().entries) {
    // Keeps the direct children. For /data the prefix is "/data/": the key "/data/a.txt" passes,
    // while "/data/sub/b.txt" has another slash after the prefix and is skipped.
    if (key.compare(0, prefix.size(), prefix) != 0 || key.find('/', prefix.size()) != std::string::npos) continue;
    result.push_back({entry.name, entry.shadow});
  }
  return result;
}

unsigned DryRunStartFailure(const std::string& program) {
  // A program that does not exist gives ENOENT, which is 2 on Linux, and so 0x302.
  if (::access(program.c_str(), X_OK) != 0) return 0x300 + static_cast<unsigned>(errno & 0xFF);
  int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0x300 + static_cast<unsigned>(errno & 0xFF);
  char start[4] = {};
  ssize_t n = ::read(fd, start, sizeof start);
  ::close(fd);
  // What the kernel starts: an ELF file or a script naming its interpreter.
  bool elf = n == 4 && start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F';
  bool script = n >= 2 && start[0] == '#' && start[1] == '!';
  return elf || script ? 0 : 0x300 + ENOEXEC;
}
