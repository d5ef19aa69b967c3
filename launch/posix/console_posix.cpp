#include "console.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Writes all of data to fd; false, with the reason in *reason, when that fails or writes nothing.
bool WriteWhole(int fd, const std::string& data, std::string* reason) {
    const char* next = data.data();
    size_t size = data.size();
    while (size > 0) {
        ssize_t n = write(fd, next, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *reason = n < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        next += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool WriteLine(const std::string& text, std::string* reason) {
    return WriteWhole(STDOUT_FILENO, text + "\n", reason);
}

bool WriteText(const std::string& text, std::string* reason) {
    return WriteWhole(STDOUT_FILENO, text, reason);
}

void WriteErrorLine(const std::string& text) {
    std::string ignored;
    (void)WriteWhole(STDERR_FILENO, text + "\n", &ignored);  // standard error is the last place to tell anything
}
