// The Ctrl-C handler: it only records the request; the program's loops
// test the flag and stop at a point where stopping is safe.
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "util/cp437.h"

namespace {

volatile std::sig_atomic_t* g_flag = nullptr;
// Prepared before the handler is installed: a handler may not allocate.
char g_notice[512];
size_t g_notice_length = 0;

extern "C" void OnInterrupt(int signal_number) {
  std::signal(signal_number, SIG_IGN);
  if (g_notice_length > 0) {
    ssize_t ignored = ::write(STDOUT_FILENO, g_notice, g_notice_length);
    (void)ignored;
  }
  if (g_flag != nullptr) *g_flag = 1;
}

}  // namespace

void InstallInterruptHandler(volatile std::sig_atomic_t* flag, std::string_view notice) {
  std::string shown = ConsoleUsesUtf8() ? Cp437ToUtf8(notice) : std::string(notice);
  g_notice_length = std::min(shown.size(), sizeof g_notice);
  std::memcpy(g_notice, shown.data(), g_notice_length);
  g_flag = flag;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in poll() must wake up to see the flag.
  action.sa_flags = 0;
  // A request to end (from the session or a service manager) stops the run
  // like Ctrl-C, at a safe point.
  // A hang-up the caller chose to ignore (nohup) stays ignored.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (signal_number == SIGHUP && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
  // A file beyond the size limit fails its write (and the run stops and
  // cleans up) instead of ending the program on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
}
