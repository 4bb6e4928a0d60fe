// The locks that keep two runs apart: an exclusive advisory lock (flock) on
// a lock file, held for the whole run. Each run locks its buffer's own lock
// file beside the buffer and the lock file beside its temporary files: a
// second run over the same buffer (whatever its temporary directory), or
// with its temporary files in the same place, waits until the first one
// has finished and then works on its result.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

class RunLock {
 public:
  enum class Result {
    kLocked,  // this run holds the lock
    kBusy,    // another run holds it; try again later
    kFailed,  // the lock file cannot be opened or locked
  };

  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() { Release(); }

  // Tries once, without waiting, to take the lock on the file at path
  // (created with mode 0600, never through a symbolic link; one of another
  // user is refused). The file is
  // kept open between tries, so a later try costs no new open.
  Result TryLock(std::string_view path);
  bool Held() const { return held_; }
  // Removes the lock file and gives up the lock; nothing when not held.
  // The file is removed while the lock is still held: a waiting run that
  // then gets the lock on the removed file sees that the name no longer
  // leads to it and tries again on the new one.
  void Release();

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string path_;  // host path
};

// Sleeps for about `milliseconds`, less when a signal handler sets *stop.
void SleepMilliseconds(int milliseconds, const volatile std::sig_atomic_t* stop = nullptr);
