#include "console.h"

#include <ctime>
#include <unistd.h>

#include "write_whole_posix.h"

namespace {

bool WriteText(int fd, const std::string& text) {
    return WriteWhole(fd, text.data(), text.size());
}

}  // namespace

bool PrintConsole(const std::string& text) {
    if (WriteText(STDOUT_FILENO, text)) return true;
    PrintConsoleError(text);
    return false;
}

void PrintConsoleError(const std::string& text) {
    // Standard error is the last place left to tell anything.
    (void)WriteText(STDERR_FILENO, text);
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

uint64_t MonotonicMilliseconds() {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);  // cannot fail for a clock every Linux has
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

bool DrawStatusLine(const std::string& text) {
    return WriteText(STDERR_FILENO, "\r" + text);
}

void ClearStatusLine(size_t) {
    // Erases from the start of the line to its end, so that what comes next begins on a clean line.
    (void)WriteText(STDERR_FILENO, "\r\033[K");
}
