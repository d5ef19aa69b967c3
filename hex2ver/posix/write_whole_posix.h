// Writing a whole buffer to a POSIX descriptor, for the files and the console.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

// Writes all of data to fd, however many calls that takes; false when a write fails or writes nothing, with errno
// set.
inline bool WriteWhole(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;  // nothing written, no error told: no room
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}
