// The console output of a conversion run. Each platform implements it in a file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Prints text on standard output at once, converted to the console's character set: on Windows as UTF-16 to a
// console, in the OEM code page where redirected. Should standard output refuse
// it (full, closed, a pipe whose reader has gone), the same bytes go to standard error, so that the operator still
// reads them, and the answer is false.
bool PrintConsole(const std::string& text);

// Prints text on standard error at once, converted as PrintConsole converts it.
void PrintConsoleError(const std::string& text);

// What the progress line (progress.h) needs of the platform: whether standard error is a terminal (on Windows a
// console), a monotonic clock in milliseconds, and a line on standard error drawn over the last one, and cleared.
bool StandardErrorIsTerminal();
uint64_t MonotonicMilliseconds();
// Draws text from the start of the line; false where it cannot be written.
bool DrawStatusLine(const std::string& text);
// Clears the line drawn last, of width bytes.
void ClearStatusLine(size_t width);
