#include "console.h"

#include <unistd.h>

#include "write_whole_posix.h"

void PrintConsole(const std::string& text) {
    if (!WriteWhole(STDOUT_FILENO, text.data(), text.size())) PrintConsoleError(text);
}

void PrintConsoleError(const std::string& text) {
    // Standard error is the last place left to tell anything.
    (void)WriteWhole(STDERR_FILENO, text.data(), text.size());
}
