// The run lock on POSIX: flock on a file opened without following a
// symbolic link.
#include "platform/lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dry_run.h"
#include "platform/fs.h"

RunLock::Result RunLock::TryLock(std::string_view path) {
  if (held_) return Result::kLocked;
  // A dry run changes nothing another run could see, so it keeps nobody
  // waiting (and leaves no lock file behind).
  if (DryRunActive()) return Result::kLocked;
  if (fd_ < 0) {
    std::optional<std::string> host = ResolvePath(path);
    if (!host || host->empty()) return Result::kFailed;
    int fd;
    do {
      fd = ::open(host->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kTemporaryFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Result::kFailed;
    // A lock file of another user could be held by him for ever.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      ::close(fd);
      return Result::kFailed;
    }
    fd_ = fd;
    path_ = std::move(*host);
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK || errno == EINTR) return Result::kBusy;
    ::close(fd_);
    fd_ = -1;
    return Result::kFailed;
  }
  // The run that held the lock removes the file before it lets go; a lock
  // on the removed file keeps nobody out, so start again on the name.
  struct stat opened, named;
  if (::fstat(fd_, &opened) != 0 || ::lstat(path_.c_str(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    ::close(fd_);
    fd_ = -1;
    return Result::kBusy;
  }
  held_ = true;
  return Result::kLocked;
}

void RunLock::Release() {
  if (held_) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

void SleepMilliseconds(int milliseconds, const volatile std::sig_atomic_t* stop) {
  constexpr int kSlice = 20;
  for (int left = milliseconds; left > 0; left -= kSlice) {
    if (stop != nullptr && *stop) return;
    ::poll(nullptr, 0, left < kSlice ? left : kSlice);
  }
}
