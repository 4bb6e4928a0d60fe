// A directory of a test's own below the temporary directory (TMPDIR), made
// with the object and removed with everything in it when the object goes,
// also when the test fails. Child processes forked by a test (death tests)
// that end through exit() leave it alone: only the process that made it
// removes it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class TemporaryDirectory {
 public:
  // A fresh directory `prefix` + a random number below `base` (by default
  // the temporary directory).
  explicit TemporaryDirectory(const std::string& prefix,
                              std::filesystem::path base = std::filesystem::temp_directory_path())
      : owner_(::getpid()) {
    std::random_device seed;
    for (;;) {
      path_ = base / (prefix + std::to_string(seed()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }

  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  ~TemporaryDirectory() {
    if (::getpid() != owner_ || keep_) return;
    Remove(path_);
  }

  const std::filesystem::path& Path() const { return path_; }
  std::string String() const { return path_.string(); }

  // Leaves the directory in place (to look at after a failure).
  void Keep() { keep_ = true; }

  // Removes `root` and everything below it. Tests take permissions away
  // from directories and files; they are given back first so that all of
  // it can go.
  static void Remove(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(root, ignored);
  }

 private:
  std::filesystem::path path_;
  pid_t owner_;
  bool keep_ = false;
};
