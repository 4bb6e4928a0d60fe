// The keyboard over standard input, with poll() for every wait.
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "util/cp437.h"

namespace {

struct TerminalState {
  bool saved = false;   // `original` holds the mode to restore
  bool changed = false;  // the terminal is in key mode now
  termios original{};
};

TerminalState g_terminal;

void RestoreAtExit() { RestoreKeyboard(); }

// Switches a terminal on standard input to single keys without echo.
void EnterKeyMode() {
  if (g_terminal.changed || ::isatty(STDIN_FILENO) != 1) return;
  if (!g_terminal.saved) {
    if (::tcgetattr(STDIN_FILENO, &g_terminal.original) != 0) return;
    g_terminal.saved = true;
    std::atexit(RestoreAtExit);
  }
  termios keys = g_terminal.original;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) g_terminal.changed = true;
}

// Polls standard input. End of input, a hang-up and a closed descriptor
// all count as a waiting key. -1: interrupted by a signal.
int PollInput(int timeout_ms) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  int n = ::poll(&input, 1, timeout_ms);
  if (n < 0) return errno == EINTR ? -1 : 1;
  return n > 0 ? 1 : 0;
}

int ReadByte() {
  unsigned char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

}  // namespace

bool KeyWaiting() {
  EnterKeyMode();
  bool waiting = PollInput(0) == 1;
  RestoreKeyboard();
  return waiting;
}

bool WaitForKey(int timeout_ms) {
  EnterKeyMode();
  bool waiting = PollInput(timeout_ms < 0 ? -1 : timeout_ms) == 1;
  RestoreKeyboard();
  return waiting;
}

int ReadKey() {
  EnterKeyMode();
  int c = ReadByte();
  if (c >= 0xC0 && ConsoleUsesUtf8()) {
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::string sequence(1, static_cast<char>(c));
    // The rest of a character arrives with its first byte; waiting briefly
    // keeps a lone lead byte from blocking.
    while (static_cast<int>(sequence.size()) < length && PollInput(50) == 1) {
      int next = ReadByte();
      if (next < 0) break;
      sequence += static_cast<char>(next);
    }
    c = static_cast<unsigned char>(Utf8ToCp437(sequence)[0]);
  }
  RestoreKeyboard();
  return c;
}

void RestoreKeyboard() {
  if (!g_terminal.changed) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal.original);
  g_terminal.changed = false;
}
