// Standard input as a keyboard for tests of waits and key reads: a pipe
// that the test types into.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/console.h"

// Standard input replaced by a pipe; the write end stays open until the
// object ends, so no end of input is seen.
class KeyboardPipe {
 public:
  explicit KeyboardPipe(const std::string& keys) {
    EnsureStandardHandles();  // a closed standard input would take the pipe's number
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    saved_ = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
    write_end_ = ends[1];
    Type(keys);
  }
  ~KeyboardPipe() {
    close(write_end_);
    dup2(saved_, 0);
    close(saved_);
  }
  void Type(const std::string& keys) {
    if (!keys.empty() && write(write_end_, keys.data(), keys.size()) < 0) std::abort();
  }
  // What is left unread on standard input.
  std::string Unread() {
    std::string out;
    int flags = fcntl(0, F_GETFL);
    fcntl(0, F_SETFL, flags | O_NONBLOCK);
    char c;
    while (read(0, &c, 1) == 1) out += c;
    fcntl(0, F_SETFL, flags);
    return out;
  }

 private:
  int saved_;
  int write_end_;
};
