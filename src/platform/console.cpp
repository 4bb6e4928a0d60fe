// Console output through the C streams, converted for a UTF-8 terminal.
#include "platform/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "util/cp437.h"

namespace {

// The answer comes from the user's environment: setlocale with "" adopts its LC_CTYPE, and
// nl_langinfo then names that locale's character set.
bool DecideUtf8() {
  // Only the character set is wanted: the locale is set back to "C" at once
  // so that nothing else in the program changes behaviour with it.
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  // A copy is needed because the next setlocale call may overwrite the string that previous points
  // to.
  std::string saved = previous ? previous : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

FILE* StreamOf(ConsoleStream stream) { return stream == ConsoleStream::kOut ? stdout : stderr; }

}  // namespace

// Keeps descriptors 0 to 2 occupied. If 1 were closed, say, the next file opened could receive
// that number and stdout's text would land in it.
void EnsureStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // open() takes the lowest free number, which is fd itself here.
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

bool ConsoleUsesUtf8() {
  // Decided at the first call and kept, so a later change of the environment or locale has no
  // effect.
  static const bool utf8 = DecideUtf8();
  return utf8;
}

void ConsoleWrite(ConsoleStream stream, std::string_view cp437) {
  if (cp437.empty()) return;
  FILE* out = StreamOf(stream);
  if (ConsoleUsesUtf8()) {
    std::string converted = Cp437ToUtf8(cp437);
    std::fwrite(converted.data(), 1, converted.size(), out);
  } else {
    std::fwrite(cp437.data(), 1, cp437.size(), out);
  }
}

void ConsoleFlush(ConsoleStream stream) { std::fflush(StreamOf(stream)); }

// The error indicator is sticky, so an earlier failed write still counts. Output is buffered, so a
// failure may show only after a flush.
bool ConsoleFailed(ConsoleStream stream) { return std::ferror(StreamOf(stream)) != 0; }

void ConsoleLineEnd(ConsoleStream stream) {
  std::fputc('\n', StreamOf(stream));
  std::fflush(StreamOf(stream));
}

void ConsoleFlushAll() {
  std::fflush(stdout);
  std::fflush(stderr);
}

// Both streams are tested at the first call, whichever is asked for; redirecting a descriptor
// afterwards goes unnoticed.
bool ConsoleIsTerminal(ConsoleStream stream) {
  static const bool out = ::isatty(STDOUT_FILENO) == 1;
  static const bool err = ::isatty(STDERR_FILENO) == 1;
  return stream == ConsoleStream::kOut ? out : err;
}

void ConsoleHintLine(std::string_view cp437) {
  if (!ConsoleIsTerminal(ConsoleStream::kOut)) return;
  ConsoleWrite(ConsoleStream::kOut, cp437);
  ConsoleLineEnd(ConsoleStream::kOut);
}

void ConsoleHint(std::string_view cp437) {
  // Tested here as well as in ConsoleHintLine, or the indent alone would reach redirected output.
  if (!ConsoleIsTerminal(ConsoleStream::kOut)) return;
  ConsoleWrite(ConsoleStream::kOut, "        ");
  ConsoleHintLine(cp437);
}

void ConsoleClearLine() {
  if (!ConsoleIsTerminal(ConsoleStream::kOut)) return;
  // Returns to column one and erases to the line's end. Without a newline, the flush makes it
  // visible at once.
  std::fputs("\r\x1b[K", stdout);
  std::fflush(stdout);
}

void ClearConsoleScreen() {
  if (!ConsoleIsTerminal(ConsoleStream::kOut)) return;
  std::fputs("\x1b[2J\x1b[H", stdout);
  std::fflush(stdout);
}
