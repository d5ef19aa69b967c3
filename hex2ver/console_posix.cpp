#include "console.h"

#include <csignal>
#include <unistd.h>

#include "write_whole_posix.h"

namespace {

bool WriteText(int fd, const std::string& text) {
    // A reader that has gone is one more refusal, not the end of the run: the write then fails with EPIPE.
    (void)std::signal(SIGPIPE, SIG_IGN);  // fails only for an invalid signal number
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
