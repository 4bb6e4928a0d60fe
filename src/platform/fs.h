// The file system as DOS showed it to the program.
//
// Paths keep the host's form; both '/' and '\' separate directories. An
// existing component is found without regard to case (A-Z and the umlauts
// the program upper-cases; the exact name first, then the first
// case-insensitive match in byte order); a name that does not exist yet
// stays as the program formed it. A leading drive
// letter "X:" stands for the host directory named by SWKDRIVE_X; an unmapped
// letter is an invalid drive. Drive numbers count from 1 = A; 0 means the
// host file system outside every mapped drive.
//
// Names the program read from a UTF-8 file are code page 437 by then, while
// Linux users name their files in UTF-8: an existing component also matches
// when its bytes are the UTF-8 form of the code page 437 name (again without
// regard to case). A new file is created with the code page 437
// bytes the program formed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

bool IsPathSeparator(char c);
// Index of the last separator, or std::string_view::npos.
size_t LastPathSeparator(std::string_view path);
// The part up to and including the last separator ("" when none); a drive
// prefix without separator ("C:NAME") counts as the directory part "C:".
std::string_view DirectoryPart(std::string_view path);
std::string_view FileNamePart(std::string_view path);
// Whether the file name part of a path fits DOS: one to eight characters
// before the first dot and at most three after it.
bool HasShortFileName(std::string_view path);
// Drive number of a leading "X:" (1 = A), or 0 when there is none.
int DriveOfPath(std::string_view path);

// The host path for a DOS path; none for an invalid drive.
std::optional<std::string> ResolvePath(std::string_view path);

// The current drive: the mapped drive whose root holds the current
// directory (the longest mapping wins), or 0.
int CurrentDrive();
// True when the drive letter is mapped (and for drive 0).
bool DriveValid(int drive);
// Makes the drive current, entering the directory last current on it (its
// root at first). Drive 0 is always current already.
bool ChangeDrive(int drive);
// The current directory of a drive, with the drive ("C:/SUB"), or the host
// path for drive 0.
std::string CurrentDirectoryOf(int drive);
std::string CurrentDirectory();
bool ChangeDirectory(std::string_view path);
// The full path of a name (relative names against the current directory,
// "." and ".." folded); none for an invalid drive.
std::optional<std::string> FullPath(std::string_view path);
// A path without drive letter that does not start at the root: it names a
// place below the current directory.
bool IsRelativePath(std::string_view path);
// For a path that is a symbolic link: the host path of the file at the end
// of its chain of links. None when the path is no link or the chain leads
// nowhere.
std::optional<std::string> FinalLinkTarget(std::string_view path);

// DOS file attributes.
constexpr int kAttrReadOnly = 0x01;
constexpr int kAttrHidden = 0x02;
constexpr int kAttrSystem = 0x04;
constexpr int kAttrDirectory = 0x10;
constexpr int kAttrArchive = 0x20;

struct FileInfo {
  int attributes = 0;
  int64_t size = 0;
  int64_t time = 0;  // modification time, seconds since 1970
};

std::optional<FileInfo> GetFileInfo(std::string_view path);

// What tells one file from another, and its size: two names (or a name and
// an open stream) are the same file when device and inode agree.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  uid_t owner = 0;

  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};
// Follows symbolic links; none when the path does not exist.
std::optional<FileIdentity> GetFileIdentity(std::string_view path);
std::optional<FileIdentity> DescriptorIdentity(int fd);
// The path made absolute with every symbolic link of its directory
// resolved; the last component as given. For names that need not exist.
std::optional<std::string> CanonicalPath(std::string_view path);
// Where the run's temporary files go in `directory` (ending with a
// separator): the directory itself, unless other users may write it (as
// /tmp); then a subdirectory of the running user's own ("sortwerk-<uid>",
// made with mode 0700; refused when it is a symbolic link, another user's
// or open to others). None when that cannot be had.
std::optional<std::string> PrivateTemporaryDirectory(std::string_view directory);

// Whether the running user may read or write the file (root may write
// any).
bool MayRead(std::string_view path);
bool MayWrite(std::string_view path);
bool FileExists(std::string_view path);       // a file that is not a directory
bool DirectoryExists(std::string_view path);
// -1 when the path does not exist.
int GetFileAttributes(std::string_view path);

// Find-first / find-next: the names in a directory that match a DOS
// wildcard pattern ("*" and "?", without regard to case; "*.*" and "NAME.*"
// also match names without a dot), in byte order.
struct FoundFile {
  std::string name;
  FileInfo info;
};

class FileSearch {
 public:
  // pattern: directory part (optional) and wildcard name. Directories are
  // listed only with include_directories; "." and ".." never.
  bool First(std::string_view pattern, bool include_directories = false);
  bool Next();
  const FoundFile& Current() const { return found_[index_]; }

 private:
  std::vector<FoundFile> found_;
  size_t index_ = 0;
};

bool MatchesWildcard(std::string_view pattern, std::string_view name);

bool RenameFile(std::string_view from, std::string_view to);
bool RemoveFile(std::string_view path);
// Bytes available to the program on the file system holding path; -1 on
// failure.
int64_t FreeSpace(std::string_view path);
// Whether two existing paths lie on the same file system (the DOS "same
// drive" test).
bool SameFileSystem(std::string_view a, std::string_view b);
// Copies the permission bits of one file onto another.
bool CopyPermissions(std::string_view from, std::string_view to);

// Permission bits of new files. A file made for the user (the buffer, the
// keep file, exports, report files, send copies) is created with
// kUserFileMode, which the umask reduces as for any program's output; the
// run's own temporary files are the owner's only.
constexpr unsigned kUserFileMode = 0666;
constexpr unsigned kTemporaryFileMode = 0600;
// Gives a file the mode of a new user file (kUserFileMode less the umask):
// for a temporary file that takes the place of a user file that did not
// exist before.
bool SetUserFileMode(std::string_view path);
// Makes a directory's entries durable (after a rename into it).
bool SyncDirectory(std::string_view path);

// The executable's real location.
std::string ProgramPath();
