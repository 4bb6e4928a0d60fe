// The keyboard: standard input.
//
// A key is waiting when standard input is readable. The end of input counts
// as a key that is always waiting, so no wait hangs without a terminal. On a
// terminal, non-canonical input without echo is switched on only while the
// program waits for or reads a key, and restored afterwards.
#pragma once

// True when a key (or the end of input) is waiting; never blocks.
bool KeyWaiting();
// Waits at most timeout_ms (negative: without limit) for a key; true when
// one is waiting. Returns early, false, when a signal interrupts the wait.
bool WaitForKey(int timeout_ms);
// Reads one key and returns its code page 437 code, or -1 at the end of
// input. A UTF-8 encoded key under a UTF-8 locale is decoded.
int ReadKey();
// Restores the terminal if a wait left it changed (for the stop path).
void RestoreKeyboard();
