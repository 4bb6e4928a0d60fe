// DOS paths, drives and directory services over POSIX.
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/dry_run.h"
#include "util/char_class.h"
#include "util/cp437.h"

namespace {

// Drives are numbered from 1 for A to 26 for Z, and 0 means no drive. The table below has one slot
// more, so that a drive number is its own index.
constexpr int kDriveCount = 26;

// Directory last current on each drive that is not current now (host
// paths; empty: the drive's root).
std::array<std::string, kDriveCount + 1> g_drive_directory;

// Starts with PATH_MAX bytes and doubles the buffer for as long as getcwd reports ERANGE. On any
// other error the answer is ".", which still works as a base for relative names.
std::string HostCurrentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  // The buffer is full of NUL bytes behind the path. Without the cut they would count as part of
  // the string and spoil comparisons and joins.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// The host directory standing for a drive's root, canonical when it exists.
std::optional<std::string> DriveRoot(int drive) {
  // The environment is read anew on each call, so nothing here has to be kept in step with it.
  // Drive 3 looks up SWKDRIVE_C; a variable that is unset or empty means that the drive does not
  // exist.
  if (drive < 1 || drive > kDriveCount) return std::nullopt;
  std::string name = "SWKDRIVE_";
  name += static_cast<char>('A' + drive - 1);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string root = value;
  char resolved[PATH_MAX];
  // CurrentDrive compares roots with what getcwd returns, which has no symbolic links in it, so
  // the root needs the same form. One that cannot be resolved is kept as written.
  if (::realpath(root.c_str(), resolved) != nullptr) root = resolved;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// The byte behind the root has to be a slash: "/srv/c" holds "/srv/c/SUB" but not "/srv/cd". The
// root "/" is handled first because it already ends in that slash.
bool IsWithin(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// An empty base stands for the current directory and adds nothing, so a relative name stays
// relative instead of turning into "/name".
std::string JoinHost(const std::string& base, std::string_view component) {
  if (base.empty()) return std::string(component);
  if (base.back() == '/') return base + std::string(component);
  return base + "/" + std::string(component);
}

// The name in dir that equals component, or whose UTF-8 is the code page
// 437 component, ignoring case (the program's own: A-Z and the three
// umlauts, which it upper-cases in file names as DOS did); the first in
// byte order when several do.
std::optional<std::string> MatchInDirectory(const std::string& dir, std::string_view component) {
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return std::nullopt;
  const std::string folded = Cp437Lower(component);
  // Only a component with a byte beyond ASCII can differ from its UTF-8 form, so plain names skip
  // the conversion below.
  const bool beyond_ascii = std::any_of(component.begin(), component.end(), IsBeyondAscii);
  std::optional<std::string> best;
  while (dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    bool matches = name.size() == folded.size() && Cp437Lower(name) == folded;
    // A character beyond ASCII takes at least two bytes in UTF-8 but one in code page 437, so only
    // a longer name can be the UTF-8 form. A four-character name with one umlaut has 4 bytes in
    // the code page and 5 in UTF-8.
    if (!matches && beyond_ascii && name.size() > folded.size()) {
      std::optional<std::string> cp437 = Utf8ToCp437Exactly(name);
      matches = cp437 && Cp437Lower(*cp437) == folded;
    }
    // readdir gives names in no fixed order. Keeping the smallest makes the choice the same on
    // each run when "File" and "FILE" both exist.
    if (matches && (!best || name < *best)) best = std::string(name);
  }
  ::closedir(handle);
  return best;
}

// Appends the components of rest to base, finding each existing one
// without regard to case.
std::string ResolveFrom(std::string base, std::string_view rest) {
  // Stays true until a component is found in no spelling. From then on the rest is appended as
  // typed, without searching directories.
  bool existing = true;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsPathSeparator(rest[end])) ++end;
    std::string_view component = rest.substr(start, end - start);
    start = end + 1;
    // Doubled, leading and trailing separators give empty components, which are dropped here; a
    // trailing one is put back after the loop.
    if (component.empty()) continue;
    std::string candidate = JoinHost(base, component);
    if (existing && component != "." && component != "..") {
      struct stat info;
      // The exact spelling wins, and the directory is only searched when it is missing. lstat lets
      // a symbolic link count as existing even when its target does not.
      if (::lstat(candidate.c_str(), &info) != 0) {
        if (auto match = MatchInDirectory(base, component)) {
          candidate = JoinHost(base, *match);
        } else {
          existing = false;  // nothing below a missing name can exist
        }
      }
    }
    base = std::move(candidate);
  }
  // The trailing slash tells callers that a directory was meant, and lets them append a name
  // directly.
  if (!rest.empty() && IsPathSeparator(rest.back()) && !base.empty() && base.back() != '/') base += '/';
  return base;
}

// "." and ".." folded out of an absolute host path.
std::string Normalize(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view view = path;
  size_t start = 0;
  while (start <= view.size()) {
    size_t end = view.find('/', start);
    if (end == std::string_view::npos) end = view.size();
    std::string_view part = view.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root has nothing to remove and is dropped: "/a/./b/../../../c" becomes "/c".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

// A host directory of a drive in the drive's own form ("C:/SUB").
std::string DriveForm(int drive, const std::string& host) {
  std::string out = "X:";
  out[0] = static_cast<char>('A' + drive - 1);
  auto root = DriveRoot(drive);
  std::string rest;
  if (root && IsWithin(host, *root)) rest = *root == "/" ? host : host.substr(root->size());
  if (rest.empty() || rest[0] != '/') rest.insert(rest.begin(), '/');
  return out + rest;
}

// In a dry run, the shadow of a file the run has written; none for a real
// file, which keeps its mode.
std::optional<std::string> ShadowOnly(const std::string& host) {
  auto shadow = DryRunPath(host, DryAccess::kRead);
  // An unchanged path means that a read would reach the real file. Callers take the empty result
  // as a sign to leave its mode alone.
  if (!shadow || *shadow == host) return std::nullopt;
  return shadow;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

size_t LastPathSeparator(std::string_view path) { return path.find_last_of("/\\"); }

// The result keeps its last separator, or the colon of a name such as "C:FILE", so this part and
// FileNamePart put together give the path again. Both are views into the caller's string.
std::string_view DirectoryPart(std::string_view path) {
  size_t last = LastPathSeparator(path);
  if (last != std::string_view::npos) return path.substr(0, last + 1);
  if (DriveOfPath(path) != 0) return path.substr(0, 2);
  return path.substr(0, 0);
}

std::string_view FileNamePart(std::string_view path) { return path.substr(DirectoryPart(path).size()); }

bool HasShortFileName(std::string_view path) {
  std::string_view name = FileNamePart(path);
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  // The extension is measured with its dot, hence the limit of 4 for three characters. A name
  // without a dot has an empty extension and passes on its base alone.
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return !base.empty() && base.size() <= 8 && extension.size() <= 4;
}

// Returns 1 to 26, or 0 when the path does not start with a letter and a colon: "c:x" gives 3,
// "x/c:" gives 0.
int DriveOfPath(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return 0;
  char letter = path[0];
  if (letter >= 'a' && letter <= 'z') return letter - 'a' + 1;
  if (letter >= 'A' && letter <= 'Z') return letter - 'A' + 1;
  return 0;
}

// Turns a DOS path into a host path. The result may be relative to the process's current
// directory, and it is empty for an empty path, which is why callers test for that before a system
// call. No value means that the drive has no root.
std::optional<std::string> ResolvePath(std::string_view path) {
  int drive = DriveOfPath(path);
  if (drive != 0) {
    auto root = DriveRoot(drive);
    if (!root) return std::nullopt;
    std::string_view rest = path.substr(2);
    std::string base;
    // "C:\SUB" starts at the drive's root, while "C:SUB" starts at the directory current on that
    // drive: the process's own for the current drive, the remembered one for another.
    if (!rest.empty() && IsPathSeparator(rest[0])) {
      base = *root;
    } else if (drive == CurrentDrive()) {
      base = HostCurrentDirectory();
    } else {
      base = g_drive_directory[drive].empty() ? *root : g_drive_directory[drive];
    }
    return ResolveFrom(base, rest);
  }
  // A leading separator without a drive means the host's root, not the root of the current drive.
  if (!path.empty() && IsPathSeparator(path[0])) return ResolveFrom("/", path.substr(1));
  return ResolveFrom("", path);
}

// The current drive is not stored but derived from the process's directory, so it follows each
// chdir. The result is 0 when that directory lies below no drive's root.
int CurrentDrive() {
  std::string cwd = HostCurrentDirectory();
  int best = 0;
  size_t best_length = 0;
  for (int drive = 1; drive <= kDriveCount; ++drive) {
    auto root = DriveRoot(drive);
    if (!root || !IsWithin(cwd, *root)) continue;
    // Roots may be nested, and the deepest one wins: with C at "/srv" and D at "/srv/d", the
    // directory "/srv/d/x" is on D. Of two drives with the same root, the earlier letter is kept.
    if (best == 0 || root->size() > best_length) {
      best = drive;
      best_length = root->size();
    }
  }
  return best;
}

bool DriveValid(int drive) { return drive == 0 || DriveRoot(drive).has_value(); }

// Makes the directory remembered for the drive, or else its root, the process's current one. Drive
// 0 and the drive already current succeed without a change.
bool ChangeDrive(int drive) {
  int current = CurrentDrive();
  if (drive == 0 || drive == current) return true;
  auto root = DriveRoot(drive);
  if (!root) return false;
  std::string target = g_drive_directory[drive].empty() ? *root : g_drive_directory[drive];
  // Has to be read before chdir, since afterwards the old directory is no longer known. It is
  // stored only once the change has worked, so a failure leaves the table as it was.
  std::string leaving = HostCurrentDirectory();
  if (::chdir(target.c_str()) != 0) return false;
  if (current != 0) g_drive_directory[current] = leaving;
  return true;
}

// Drive 0 gives the plain host path, other drives the "C:/SUB" form, and a drive without a root an
// empty string. For the current drive the process's directory counts, as its slot in the table may
// be out of date.
std::string CurrentDirectoryOf(int drive) {
  if (drive == 0) return HostCurrentDirectory();
  if (drive == CurrentDrive()) return DriveForm(drive, HostCurrentDirectory());
  if (!DriveRoot(drive)) return std::string();
  if (g_drive_directory[drive].empty()) return DriveForm(drive, *DriveRoot(drive));
  return DriveForm(drive, g_drive_directory[drive]);
}

std::string CurrentDirectory() { return CurrentDirectoryOf(CurrentDrive()); }

bool ChangeDirectory(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host || host->empty()) return false;
  int drive = DriveOfPath(path);
  if (drive != 0 && drive != CurrentDrive()) {
    // As in DOS: the directory becomes current on its drive, which itself
    // stays in the background until it is made current.
    auto full = FullPath(path);
    if (!full || !DirectoryExists(*full)) return false;
    // Only the table changes here; ChangeDrive moves the process there later. The full path is
    // stored so that later changes of the current directory do not alter its meaning.
    g_drive_directory[drive] = *full;
    return true;
  }
  return ::chdir(host->c_str()) == 0;
}

// Joins a relative result to the current directory and folds the dots. The file need not exist,
// and symbolic links stay in the path.
std::optional<std::string> FullPath(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host) return std::nullopt;
  std::string absolute = (!host->empty() && (*host)[0] == '/') ? *host : JoinHost(HostCurrentDirectory(), *host);
  return Normalize(absolute);
}

// A path with a drive does not count as relative, not even "C:NAME", and neither does an empty
// one.
bool IsRelativePath(std::string_view path) {
  return !path.empty() && DriveOfPath(path) == 0 && !IsPathSeparator(path[0]);
}

// Gives a value only if the last component is itself a symbolic link whose target can be resolved.
// A plain file, a missing name and a dangling link all give none.
std::optional<std::string> FinalLinkTarget(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host || host->empty()) return std::nullopt;
  struct stat info;
  if (::lstat(host->c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  char resolved[PATH_MAX];
  if (::realpath(host->c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

namespace {

// The status of the file a name stands for now (in a dry run: its shadow).
std::optional<struct stat> StatusOf(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host || host->empty()) return std::nullopt;
  // The lookup goes through the dry run, so callers see what the run would have left on disk. No
  // path from it counts as a missing file.
  host = DryRunPath(*host, DryAccess::kRead);
  if (!host) return std::nullopt;
  struct stat status;
  if (::stat(host->c_str(), &status) != 0) return std::nullopt;
  return status;
}

}  // namespace

std::optional<FileInfo> GetFileInfo(std::string_view path) {
  std::optional<struct stat> found = StatusOf(path);
  if (!found) return std::nullopt;
  const struct stat& status = *found;
  FileInfo info;
  if (S_ISDIR(status.st_mode)) {
    info.attributes |= kAttrDirectory;
  } else {
    info.attributes |= kAttrArchive;
  }
  // Read-only reflects the owner's write bit alone, not whether this process may write; MayWrite
  // answers that.
  if ((status.st_mode & S_IWUSR) == 0) info.attributes |= kAttrReadOnly;
  info.size = static_cast<int64_t>(status.st_size);
  info.time = static_cast<int64_t>(status.st_mtime);
  return info;
}

namespace {

// Both lookups, by name and by descriptor, fill the identity here, so their results can be
// compared field by field.
FileIdentity IdentityOf(const struct stat& status) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(status.st_dev);
  identity.inode = static_cast<uint64_t>(status.st_ino);
  identity.size = static_cast<int64_t>(status.st_size);
  identity.owner = status.st_uid;
  return identity;
}

}  // namespace

std::optional<FileIdentity> GetFileIdentity(std::string_view path) {
  std::optional<struct stat> status = StatusOf(path);
  if (!status) return std::nullopt;
  return IdentityOf(*status);
}

std::optional<FileIdentity> DescriptorIdentity(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

// Resolves the directory but not the last component, so a file that is yet to be created has a
// canonical name too. The directory must exist, and a link in the last place is not followed.
std::optional<std::string> CanonicalPath(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host || host->empty()) return std::nullopt;
  std::string_view name = *host;
  std::string directory = ".";
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) {
    // For "/name" the part before the slash would be empty, so the root is given explicitly.
    directory = slash == 0 ? "/" : std::string(name.substr(0, slash));
    name.remove_prefix(slash + 1);
  }
  char* real = ::realpath(directory.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string result(real);
  std::free(real);
  // Only the root already ends in a slash; adding another would give "//name", which would not
  // compare equal to "/name".
  if (result.empty() || result.back() != '/') result += '/';
  return result + std::string(name);
}

// Returns the directory unchanged if neither group nor others may write to it, and otherwise a
// subdirectory of it that belongs to the effective user. None means that no such subdirectory
// could be had.
std::optional<std::string> PrivateTemporaryDirectory(std::string_view directory) {
  if (DryRunActive()) return std::string(directory);
  auto host = ResolvePath(directory.empty() ? std::string_view(".") : directory);
  if (!host) return std::nullopt;
  struct stat shared;
  if (::stat(host->empty() ? "." : host->c_str(), &shared) != 0 ||
      (shared.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    return std::string(directory);
  }
  const std::string name = "sortwerk-" + std::to_string(::geteuid());
  std::string own = *host;
  if (!own.empty() && own.back() != '/') own += '/';
  own += name;
  // A subdirectory left by an earlier run is accepted at this point; the checks that follow decide
  // whether it can be used.
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info;
  // lstat is needed so that a symbolic link under this name is seen as a link and refused. The
  // entry must be a real directory, owned by the effective user and closed to group and others.
  if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0) {
    return std::nullopt;
  }
  // The result keeps the caller's form of the path, and nothing is put between the two parts. The
  // directory therefore has to be empty or end in a separator or a drive's colon.
  return std::string(directory) + name + "/";
}

bool MayRead(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host || host->empty()) return false;
  return ::access(host->c_str(), R_OK) == 0;
}

bool MayWrite(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host || host->empty()) return false;
  return ::access(host->c_str(), W_OK) == 0;
}

// Whatever exists and is not a directory counts as a file, devices and pipes included.
bool FileExists(std::string_view path) {
  auto info = GetFileInfo(path);
  return info && (info->attributes & kAttrDirectory) == 0;
}

bool DirectoryExists(std::string_view path) {
  auto info = GetFileInfo(path);
  return info && (info->attributes & kAttrDirectory) != 0;
}

int GetFileAttributes(std::string_view path) {
  auto info = GetFileInfo(path);
  return info ? info->attributes : -1;
}

// Compares in one pass and goes back only to the latest star. For "A*B" and "axbb" the star first
// takes "x", B matches the first b, and the leftover b makes the star take "xb", after which B
// matches the end.
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  // "NAME.*" also matches "NAME" (so "*.*" matches every name).
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    pattern.remove_suffix(2);
  }
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    // The star is tested before the literal comparison, so that it stays a wildcard even where the
    // name itself holds a '*'.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || AsciiToLower(pattern[p]) == AsciiToLower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // A mismatch lets the latest star take one more character of the name and restarts the
      // pattern right behind it.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Collects all matches at once, so files created or removed later do not affect the search. The
// first match is current on return, and Next moves on from it.
bool FileSearch::First(std::string_view pattern, bool include_directories) {
  found_.clear();
  index_ = 0;
  std::string_view directory = DirectoryPart(pattern);
  std::string_view wildcard = FileNamePart(pattern);
  auto host = directory.empty() ? std::optional<std::string>(".") : ResolvePath(directory);
  if (!host) return false;
  DIR* handle = ::opendir(host->empty() ? "." : host->c_str());
  if (handle == nullptr) return false;
  while (dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !MatchesWildcard(wildcard, name)) continue;
    struct stat status;
    std::string full = JoinHost(*host, name);
    // stat follows links, so a link is listed with its target's data. Entries whose target is gone
    // are skipped.
    if (::stat(full.c_str(), &status) != 0) continue;
    bool is_directory = S_ISDIR(status.st_mode);
    if (is_directory && !include_directories) continue;
    FoundFile file;
    file.name = std::string(name);
    file.info.attributes = is_directory ? kAttrDirectory : kAttrArchive;
    if ((status.st_mode & S_IWUSR) == 0) file.info.attributes |= kAttrReadOnly;
    file.info.size = static_cast<int64_t>(status.st_size);
    file.info.time = static_cast<int64_t>(status.st_mtime);
    found_.push_back(std::move(file));
  }
  ::closedir(handle);
  // What a dry run wrote or removed here stands in for the real files.
  for (const DryRunEntry& changed : DryRunEntriesIn(*host)) {
    if (!MatchesWildcard(wildcard, changed.name)) continue;
    // The real entry goes first, whatever the case of its letters, so that a file rewritten in the
    // dry run is not listed twice.
    found_.erase(std::remove_if(found_.begin(), found_.end(),
                                [&](const FoundFile& file) { return EqualsIgnoringAsciiCase(file.name, changed.name); }),
                 found_.end());
    struct stat status;
    // An entry without a shadow adds nothing, so after the removal above the name is gone from the
    // result.
    if (changed.shadow.empty() || ::stat(changed.shadow.c_str(), &status) != 0) continue;
    FoundFile file;
    file.name = changed.name;
    file.info.attributes = kAttrArchive;
    if ((status.st_mode & S_IWUSR) == 0) file.info.attributes |= kAttrReadOnly;
    file.info.size = static_cast<int64_t>(status.st_size);
    file.info.time = static_cast<int64_t>(status.st_mtime);
    found_.push_back(std::move(file));
  }
  // Neither readdir nor the shadows appended above come in a useful order; sorting by bytes gives
  // callers the same sequence each time.
  std::sort(found_.begin(), found_.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return !found_.empty();
}

bool FileSearch::Next() {
  // Adding to the index instead of subtracting from the size avoids an underflow when nothing was
  // found. At the end the index is parked behind the last entry, so further calls return false as
  // well.
  if (index_ + 1 >= found_.size()) {
    index_ = found_.size();
    return false;
  }
  ++index_;
  return true;
}

// An existing target file is replaced in one step. Outside a dry run both names must lie on the
// same file system, or rename fails.
bool RenameFile(std::string_view from, std::string_view to) {
  auto source = ResolvePath(from);
  auto target = ResolvePath(to);
  if (!source || !target) return false;
  if (DryRunActive()) return DryRunRename(*source, *target);
  return ::rename(source->c_str(), target->c_str()) == 0;
}

// unlink removes a symbolic link itself, not its target, and does not remove directories.
bool RemoveFile(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host || host->empty()) return false;
  if (DryRunActive()) return DryRunRemove(*host);
  return ::unlink(host->c_str()) == 0;
}

int64_t FreeSpace(std::string_view path) {
  auto host = FullPath(path);
  if (!host) return -1;
  std::string probe = *host;
  struct statvfs space;
  // A file that does not exist yet: ask for the nearest existing directory.
  while (::statvfs(probe.c_str(), &space) != 0) {
    if (probe == "/") return -1;
    size_t last = probe.find_last_of('/');
    // Cuts one component per round: "/srv/out/new.txt", "/srv/out", "/srv", "/". FullPath gives an
    // absolute path, so the loop reaches the root and ends there at the latest.
    probe = last == 0 ? "/" : probe.substr(0, last);
  }
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
  // before the multiplication so that large disks do not overflow.
  return static_cast<int64_t>(space.f_bavail) * static_cast<int64_t>(space.f_frsize);
}

// Both paths must exist. False can also mean that one of them could not be examined, so only true
// is a definite answer.
bool SameFileSystem(std::string_view a, std::string_view b) {
  auto first = ResolvePath(a);
  auto second = ResolvePath(b);
  if (!first || !second) return false;
  struct stat one, two;
  if (::stat(first->empty() ? "." : first->c_str(), &one) != 0) return false;
  if (::stat(second->empty() ? "." : second->c_str(), &two) != 0) return false;
  return one.st_dev == two.st_dev;
}

bool CopyPermissions(std::string_view from, std::string_view to) {
  auto source = ResolvePath(from);
  auto target = ResolvePath(to);
  if (!source || !target) return false;
  if (!(source = DryRunPath(*source, DryAccess::kRead))) return false;
  // In a dry run only a shadow may change its mode. If the target has none, the real file is left
  // alone and the call still counts as a success.
  if (DryRunActive() && !(target = ShadowOnly(*target))) return true;
  struct stat status;
  if (::stat(source->c_str(), &status) != 0) return false;
  // The mask keeps the permission, set-id and sticky bits and drops the file type, which st_mode
  // also carries.
  return ::chmod(target->c_str(), status.st_mode & 07777) == 0;
}

bool SetUserFileMode(std::string_view path) {
  auto target = ResolvePath(path);
  if (!target) return false;
  if (DryRunActive() && !(target = ShadowOnly(*target))) return true;
  // The umask can only be read by setting it; it is put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // chmod does not apply the umask by itself, so it is taken off here to give the mode a newly
  // created file would have.
  return ::chmod(target->c_str(), kUserFileMode & ~mask) == 0;
}

// A new or renamed entry survives a crash only once its directory has been synced too; syncing the
// file alone does not cover its name.
bool SyncDirectory(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host) return false;
  if (DryRunActive()) return true;
  int fd = ::open(host->empty() ? "." : host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string ProgramPath() {
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return std::string();
  // readlink writes no terminating NUL, so the returned count is the only measure of the path's
  // length.
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}
