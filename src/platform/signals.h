// The Ctrl-C handler (SIGINT, and SIGTERM and SIGHUP alike).
#pragma once

#include <csignal>
#include <string_view>

// Installs the handler (a SIGHUP ignored on entry stays ignored) and
// ignores SIGXFSZ, so that a write beyond the file-size limit fails as a
// write. On the first signal it ignores every later one of its kind,
// writes `notice` (code page 437, shown as the console shows text) to
// standard output and sets *flag to 1. The flag must live as long as the
// program; the notice is copied.
void InstallInterruptHandler(volatile std::sig_atomic_t* flag, std::string_view notice);
