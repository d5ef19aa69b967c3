#include "console.h"

#include <ctime>
#include <unistd.h>

#include "messages.h"
#include "write_whole_posix.h"

namespace {

bool WriteText(int fd, const std::string& text) {
    return WriteWhole(fd, text.data(), text.size());
}

// The one progress line of the run.
bool progressOnTerminal = false;  // StartProgress was called, and standard error is a terminal
timespec progressStart;
timespec progressDrawnAt;
bool progressDrawn = false;

long long NanosecondsSince(const timespec& then, const timespec& now) {
    return (now.tv_sec - then.tv_sec) * 1000000000LL + (now.tv_nsec - then.tv_nsec);
}

// A second after the work began for the first line, a tenth of a second after the last one for each further one.
bool TimeToDraw(timespec* now) {
    if (clock_gettime(CLOCK_MONOTONIC, now) != 0) return false;
    if (!progressDrawn) return NanosecondsSince(progressStart, *now) >= 1000000000LL;
    return NanosecondsSince(progressDrawnAt, *now) >= 100000000LL;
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

void StartProgress() {
    progressOnTerminal = isatty(STDERR_FILENO) == 1 && clock_gettime(CLOCK_MONOTONIC, &progressStart) == 0;
}

void ShowProgress(uint64_t written, uint64_t total) {
    timespec now;
    if (!progressOnTerminal || !TimeToDraw(&now)) return;
    // The line only grows as the count does, so that each one covers the last. A line that cannot be drawn is no
    // failure of the run.
    if (WriteText(STDERR_FILENO, "\r" + ProgressMessage(written, total))) {
        progressDrawn = true;
        progressDrawnAt = now;
    }
}

void EndProgress() {
    if (!progressDrawn) return;
    // Erases from the start of the line to its end, so that what comes next begins on a clean line.
    (void)WriteText(STDERR_FILENO, "\r\033[K");
    progressDrawn = false;
}
