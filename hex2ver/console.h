// The console output of a conversion run. Each platform implements it in a file of its own.
#pragma once

#include <string>

// Prints text on standard output at once, converted to the console's character set. Should standard output refuse
// it (full, closed, a pipe whose reader has gone), the same bytes go to standard error, so that the operator still
// reads them, and the answer is false.
bool PrintConsole(const std::string& text);

// Prints text on standard error at once, converted as PrintConsole converts it.
void PrintConsoleError(const std::string& text);
