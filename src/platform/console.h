// The console: standard output and standard error.
//
// Everything the program shows is code page 437. When the locale's
// character set is UTF-8 the bytes are converted on the way out; otherwise
// they go out unchanged. Files never pass through here.
#pragma once

#include <string_view>

enum class ConsoleStream { kOut, kErr };

// Opens /dev/null on any of the three standard handles that is closed, so
// that no file the program opens later takes its place and receives the
// console's output.
void EnsureStandardHandles();

// Writes code page 437 text (buffered until a flush or a line end).
void ConsoleWrite(ConsoleStream stream, std::string_view cp437);
void ConsoleFlush(ConsoleStream stream);
// A line end: a line feed followed by a flush.
void ConsoleLineEnd(ConsoleStream stream);
void ConsoleFlushAll();
bool ConsoleIsTerminal(ConsoleStream stream);
// Erases the screen and homes the cursor, only on a terminal.
void ClearConsoleScreen();
// Whether output is converted to UTF-8 (decided once from the locale).
bool ConsoleUsesUtf8();
