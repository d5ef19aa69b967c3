// Test helper, loaded with LD_PRELOAD: makes every write to a file other than standard input, output and error take
// SLOW_WRITES_MS milliseconds longer, so that a run writes its word image for as long as a test needs, as on a slow
// disk.
//
// C, not C++: write is declared by the C library's headers, whose C++ declarations promise not to throw, a promise a
// definition would have to repeat.
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*next)(int, const void*, size_t);
    if (!next) next = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* milliseconds = getenv("SLOW_WRITES_MS");
    if (fd > STDERR_FILENO && milliseconds) {
        long delay = atol(milliseconds);
        struct timespec pause = {delay / 1000, delay % 1000 * 1000000L};
        while (nanosleep(&pause, &pause) != 0) {
        }
    }
    return next(fd, data, size);
}
