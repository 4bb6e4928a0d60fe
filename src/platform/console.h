// The console: standard output and standard error.
//
// Everything the program shows is code page 437. When the locale's
// character set is UTF-8 the bytes are converted on the way out; otherwise
// they go out unchanged. Files never pass through here.
//
// Whether standard output is a terminal is decided once: only then is a
// person reading, and only then are hints shown (extra lines after a
// message that says too little). Output to a pipe or a file is exactly the
// program's messages, which other programs read.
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
// Whether a write to the stream has failed (it stays failed).
bool ConsoleFailed(ConsoleStream stream);
// Decided at the first call for each stream.
bool ConsoleIsTerminal(ConsoleStream stream);
// A hint line for a person at the terminal (code page 437, without its
// line end): written to standard output, indented like the continuation
// lines of the messages, only when standard output is a terminal.
void ConsoleHint(std::string_view cp437);
// The same, without the indentation (a line that stands before a text).
void ConsoleHintLine(std::string_view cp437);
// Clears the line the cursor is on, only when standard output is a
// terminal: the progress line before other text takes its place.
void ConsoleClearLine();
// Erases the screen and homes the cursor, only on a terminal.
void ClearConsoleScreen();
// Whether output is converted to UTF-8 (decided once from the locale).
bool ConsoleUsesUtf8();
