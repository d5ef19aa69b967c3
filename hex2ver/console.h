// The console output of a conversion run. Each platform implements it in a file of its own.
#pragma once

#include <cstdint>
#include <string>

// Prints text on standard output at once, converted to the console's character set: on Windows as UTF-16 to a
// console, in the OEM code page where redirected. Should standard output refuse
// it (full, closed, a pipe whose reader has gone), the same bytes go to standard error, so that the operator still
// reads them, and the answer is false.
bool PrintConsole(const std::string& text);

// Prints text on standard error at once, converted as PrintConsole converts it.
void PrintConsoleError(const std::string& text);

// The progress line of a run that lasts: StartProgress notes when the run's own work begins; from a second after
// that, ShowProgress draws on standard error, over the line it drew last, how much of the FLASH image is written
// out, at most ten times a second, so that a slow terminal line is not flooded; and EndProgress clears the line.
// Where standard error is no terminal, or StartProgress was not called, nothing at all is drawn, so that scripts and
// pipes see nothing of it.
void StartProgress();
void ShowProgress(uint64_t written, uint64_t total);
void EndProgress();
