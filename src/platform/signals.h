// The Ctrl-C handler (SIGINT).
#pragma once

#include <csignal>
#include <string_view>

// Installs the handler. On the first SIGINT it ignores every later one,
// writes `notice` (code page 437, shown as the console shows text) to
// standard output and sets *flag to 1. The flag must live as long as the
// program; the notice is copied.
void InstallInterruptHandler(volatile std::sig_atomic_t* flag, std::string_view notice);
