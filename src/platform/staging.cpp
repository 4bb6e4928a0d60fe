// Staged files, the commit journal and the commit itself, on POSIX.
//
// A staged file is put in place by rename(2), which replaces the target in
// one step; a numbered one by link(2), which never replaces. Where the
// staging directory lies on another file system than the target, the file
// is first copied beside the target (SWKCOMIT.TMP, synced). Each step can
// be repeated after a kill: a staged file that is gone was put in place,
// and a numbered target that already holds the same bytes is the one the
// cut-short commit made.
#include "platform/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/dry_run.h"

namespace {

constexpr const char* kJournalTag = "SWKJOURNAL";
constexpr const char* kCommitCopyName = "SWKCOMIT.TMP";
constexpr size_t kCopyPiece = 64 * 1024;

std::string HostDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the target could be written in place now, as the direct write
// would have been: its directory is there and may be written, and what is
// already there under its name is a file that may be written too. A staged
// file that could not be put in place would fail only at the commit, after
// the buffer has been replaced.
bool WritableInPlace(const std::string& target) {
  const std::string directory = HostDirectoryOf(target);
  struct stat info;
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (::access(directory.c_str(), W_OK | X_OK) != 0) return false;
  if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT;
  if (S_ISLNK(info.st_mode) && ::stat(target.c_str(), &info) != 0) return false;
  return !S_ISDIR(info.st_mode) && ::access(target.c_str(), W_OK) == 0;
}

// The entry staged for the host path `target`, or the end.
std::vector<Staging::Entry>::const_iterator FindTarget(const std::vector<Staging::Entry>& entries,
                                                       const std::string& target) {
  return std::find_if(entries.begin(), entries.end(),
                      [&target](const Staging::Entry& entry) { return entry.target == target; });
}

bool SyncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool SyncHostDirectory(const std::string& path) {
  return SyncPath(HostDirectoryOf(path), O_RDONLY | O_DIRECTORY);
}

// Copies a file byte for byte into a new file (mode 0600), synced.
bool CopyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  ::unlink(to.c_str());
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = CopyDescriptorBytes(in, out);
  if (ok && ::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  ::close(in);
  if (!ok) ::unlink(to.c_str());
  return ok;
}

bool SameContent(const std::string& a, const std::string& b) {
  File x, y;
  if (!x.Open(a, File::Mode::kRead, true) || !y.Open(b, File::Mode::kRead, true)) return false;
  if (x.Size() != y.Size()) return false;
  std::vector<char> p(kCopyPiece), q(kCopyPiece);
  for (;;) {
    size_t got = x.Read(p.data(), p.size());
    if (y.Read(q.data(), got) != got || std::memcmp(p.data(), q.data(), got) != 0) return false;
    if (got == 0) return !x.Error() && !y.Error();
  }
}

// The name with the number in it one higher (the last run of digits of the
// file name, its width kept); none when it would overflow.
std::optional<std::string> NextNumber(std::string path) {
  size_t name = path.rfind('/');
  name = name == std::string::npos ? 0 : name + 1;
  size_t end = path.size();
  while (end > name && (path[end - 1] < '0' || path[end - 1] > '9')) --end;
  if (end == name) return std::nullopt;
  for (size_t i = end; i > name && path[i - 1] >= '0' && path[i - 1] <= '9'; --i) {
    if (path[i - 1] < '9') {
      ++path[i - 1];
      return path;
    }
    path[i - 1] = '0';
  }
  return std::nullopt;
}

// Puts a numbered file in place under its name or, when that is taken by
// other bytes, the next free number. `source` lies on the target's file
// system.
bool LinkNumbered(const std::string& source, std::string target) {
  for (;;) {
    if (::link(source.c_str(), target.c_str()) == 0) return true;
    if (errno != EEXIST) return false;
    if (SameContent(source, target)) return true;
    std::optional<std::string> next = NextNumber(target);
    if (!next) return false;
    target = *next;
  }
}

bool CommitEntry(const Staging::Entry& entry) {
  struct stat found;
  if (::lstat(entry.staged.c_str(), &found) != 0) return errno == ENOENT;  // in place already
  if (!SyncPath(entry.staged, O_RDONLY)) return false;
  if (entry.kind != Staging::Kind::kNumbered) {
    if (::rename(entry.staged.c_str(), entry.target.c_str()) != 0) {
      if (errno != EXDEV) return false;
      const std::string copy = HostDirectoryOf(entry.target) + "/" + kCommitCopyName;
      if (!CopyFile(entry.staged, copy)) return false;
      if (::rename(copy.c_str(), entry.target.c_str()) != 0) {
        ::unlink(copy.c_str());
        return false;
      }
      ::unlink(entry.staged.c_str());
    }
    return SyncHostDirectory(entry.target);
  }
  bool linked = LinkNumbered(entry.staged, entry.target);
  if (!linked && errno == EXDEV) {
    const std::string copy = HostDirectoryOf(entry.target) + "/" + kCommitCopyName;
    if (!CopyFile(entry.staged, copy)) return false;
    linked = LinkNumbered(copy, entry.target);
    ::unlink(copy.c_str());
  }
  if (!linked) return false;
  if (!SyncHostDirectory(entry.target)) return false;
  ::unlink(entry.staged.c_str());
  return true;
}

// Non-numbered entries first: a send job names its copy, which must be in
// place before the job is.
std::optional<std::string> CommitEntries(const std::vector<Staging::Entry>& entries) {
  for (bool numbered : {false, true}) {
    for (const Staging::Entry& entry : entries) {
      if ((entry.kind == Staging::Kind::kNumbered) != numbered) continue;
      if (!CommitEntry(entry)) return entry.target;
    }
  }
  return std::nullopt;
}

bool RemoveJournal(std::string_view journal) {
  if (journal.empty()) return true;
  std::optional<std::string> host = ResolvePath(journal);
  if (!host) return false;
  if (::unlink(host->c_str()) != 0 && errno != ENOENT) return false;
  SyncHostDirectory(*host);
  return true;
}

}  // namespace

void Staging::SetDirectory(std::string directory) { directory_ = std::move(directory); }

bool Staging::EnsureDirectory() {
  if (directory_made_) return true;
  std::optional<std::string> host = ResolvePath(directory_);
  if (!host || host->empty()) return false;
  std::string path = *host;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0) {
    return false;
  }
  directory_made_ = true;
  return true;
}

void Staging::RemoveLeftovers() {
  if (DryRunActive()) return;
  std::optional<std::string> host = ResolvePath(directory_);
  if (!host || host->empty()) return;
  struct stat info;
  if (::lstat(host->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return;
  FileSearch search;
  if (search.First(directory_ + "*.*")) {
    do {
      RemoveFile(directory_ + search.Current().name);
    } while (search.Next());
  }
  std::string path = *host;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  ::rmdir(path.c_str());
}

bool Staging::Open(File& file, std::string_view target, Kind kind) {
  std::optional<std::string> host = ResolvePath(target);
  if (!host || host->empty() || IsProtectedFile(target)) return false;
  if (auto staged = FindTarget(entries_, *host); staged != entries_.end()) {
    if (!file.Open(staged->staged, File::Mode::kUpdate, true)) return false;
    // As the direct write would: a file written anew starts again, an
    // appending one goes on at its end.
    if (kind == Kind::kReplace) return file.Truncate(0);
    return file.Seek(file.Size());
  }
  // A numbered name that is taken already (by a file or a directory) is
  // refused as the direct write would have been.
  struct stat taken;
  if (kind == Kind::kNumbered && ::lstat(host->c_str(), &taken) == 0) return false;
  if (directory_.empty() || DryRunActive()) {
    return file.Open(target, kind == Kind::kAppend ? File::Mode::kAppend : File::Mode::kWrite);
  }
  if (!WritableInPlace(*host) || !EnsureDirectory()) return false;
  char name[32];
  std::snprintf(name, sizeof name, "S%04d.TMP", ++counter_);
  std::optional<std::string> staged = ResolvePath(directory_ + name);
  if (!staged) return false;
  if (!file.Open(*staged, File::Mode::kWrite, true)) return false;
  ProtectFile(*staged);
  // The file in place gets the mode it would have got written directly:
  // that of the file it replaces, or that of any new file of the user.
  if (FileExists(*host) ? !CopyPermissions(*host, *staged) : !SetUserFileMode(*staged)) return false;
  entries_.push_back({kind, *staged, *host});
  if (kind == Kind::kAppend) {
    File old;
    if (old.Open(*host, File::Mode::kRead)) {
      file.CopyFrom(old, std::numeric_limits<int64_t>::max());
      if (old.Error() || file.Error()) return false;
    }
  }
  return true;
}

void Staging::Forget(std::string_view target) {
  std::optional<std::string> host = ResolvePath(target);
  if (!host) return;
  auto staged = FindTarget(entries_, *host);
  if (staged == entries_.end()) return;
  ::unlink(staged->staged.c_str());
  entries_.erase(staged);
}

bool Staging::Holds(std::string_view target) const {
  std::optional<std::string> host = ResolvePath(target);
  if (!host) return false;
  if (FindTarget(entries_, *host) != entries_.end()) return true;
  return std::find(reserved_.begin(), reserved_.end(), *host) != reserved_.end();
}

bool Staging::Reserve(std::string_view target) {
  if (DryRunActive()) return true;  // nothing is put in place
  std::optional<std::string> host = ResolvePath(target);
  if (!host || host->empty()) return false;
  int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  reserved_.push_back(*host);
  return true;
}

bool Staging::WriteJournal(std::string_view journal, const std::optional<FileIdentity>& replacement,
                           std::string_view replaced) {
  std::string text = std::string(kJournalTag) + "\t";
  if (replacement) {
    std::optional<std::string> host = ResolvePath(replaced);
    if (!host) return false;
    text += std::to_string(replacement->device) + "\t" + std::to_string(replacement->inode) + "\t" + *host;
  }
  text += "\n";
  for (const Entry& entry : entries_) {
    text += static_cast<char>(entry.kind);
    text += "\t" + entry.staged + "\t" + entry.target + "\n";
  }
  File file;
  if (!file.Open(journal, File::Mode::kWrite, true)) return false;
  ProtectFile(journal);
  bool ok = file.Write(text) && file.Sync();
  if (!file.Close()) ok = false;
  std::optional<std::string> host = ResolvePath(journal);
  if (!ok || !host || !SyncHostDirectory(*host)) {
    RemoveJournal(journal);
    return false;
  }
  return true;
}

std::optional<std::string> Staging::Commit(std::string_view journal) {
  std::optional<std::string> failed = CommitEntries(entries_);
  if (failed) return failed;
  // Reserved names now hold their files; nothing of them is the run's to
  // remove any more.
  reserved_.clear();
  entries_.clear();
  if (!RemoveJournal(journal)) return std::string(journal);
  return std::nullopt;
}

void Staging::Discard() {
  for (const Entry& entry : entries_) ::unlink(entry.staged.c_str());
  for (const std::string& path : reserved_) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && info.st_size == 0) ::unlink(path.c_str());
  }
  entries_.clear();
  reserved_.clear();
  if (directory_made_) {
    if (std::optional<std::string> host = ResolvePath(directory_)) {
      std::string path = *host;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      ::rmdir(path.c_str());
    }
    directory_made_ = false;
  }
}

Staging::Pending Staging::FinishPendingCommit(std::string_view journal) {
  File file;
  if (!file.Open(journal, File::Mode::kRead, true)) return Pending::kNone;
  std::string text;
  std::vector<char> buffer(kCopyPiece);
  for (size_t got; (got = file.Read(buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), got);
  file.Close();

  std::vector<Entry> entries;
  bool due = false;
  bool first = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short: the journal was never complete
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    std::vector<std::string_view> fields;
    for (size_t at = 0;;) {
      size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    if (first) {
      first = false;
      if (fields.empty() || fields[0] != kJournalTag) return Pending::kFailed;
      if (fields.size() < 4) {
        due = true;  // nothing was to be replaced: the journal itself decided
      } else {
        std::optional<FileIdentity> now = GetFileIdentity(fields[3]);
        due = now && std::to_string(now->device) == fields[1] && std::to_string(now->inode) == fields[2];
      }
      continue;
    }
    if (fields.size() != 3 || fields[0].size() != 1) return Pending::kFailed;
    entries.push_back({static_cast<Kind>(fields[0][0]), std::string(fields[1]), std::string(fields[2])});
  }
  // A journal cut short was never complete, so the buffer was never
  // replaced after it.
  if (first || text.back() != '\n') due = false;
  // A dry run changes nothing, not even this.
  if (DryRunActive()) return due ? Pending::kLeftToTheRealRun : Pending::kNone;
  if (due) {
    if (CommitEntries(entries)) return Pending::kFailed;
  } else {
    for (const Entry& entry : entries) ::unlink(entry.staged.c_str());
  }
  if (!RemoveJournal(journal)) return Pending::kFailed;
  return due ? Pending::kFinished : Pending::kDiscarded;
}
