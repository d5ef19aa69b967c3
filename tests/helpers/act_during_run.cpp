// Test helper, loaded with LD_PRELOAD: at one moment of a run, does what someone sharing the directory might do
// between the program's checks and its use of what it checked, or sends the program a signal. The moment is the
// ACT_AFTER-th (1 unless set) write to a regular file, or, with ACT_AT=read, read of a non-empty regular file (the
// HEX file: the run is loading it). What it does:
//   SWAP_PATH, SWAP_LINK  renames SWAP_PATH to SWAP_PATH.moved and puts a symbolic link to SWAP_LINK in its place
//   ARRIVE_PATH           makes a file there that holds "theirs\r\n"
//   REPLACE_PATH          renames it to REPLACE_PATH.moved and makes a file there that holds "theirs\r\n"
//   LINK_PATH, LINK_TO    gives the file at LINK_PATH a second link, LINK_TO
//   RAISE_SIGNAL=N        sends the program signal N
// Nothing else changes what the program does.
#include <dlfcn.h>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int callsSeen = 0;

void MakeTheirs(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, "theirs\r\n", 8) != 8 || close(fd) != 0) std::abort();
}

// An action that fails would let a test pass without its race: it ends the program instead.
void Act() {
    if (const char* path = std::getenv("ARRIVE_PATH")) {
        MakeTheirs(path);
    } else if (const char* replaced = std::getenv("REPLACE_PATH")) {
        if (rename(replaced, (std::string(replaced) + ".moved").c_str()) != 0) std::abort();
        MakeTheirs(replaced);
    } else if (const char* linked = std::getenv("LINK_PATH")) {
        const char* to = std::getenv("LINK_TO");
        if (!to || link(linked, to) != 0) std::abort();
    } else if (const char* number = std::getenv("RAISE_SIGNAL")) {
        if (kill(getpid(), std::atoi(number)) != 0) std::abort();
    } else {
        const char* path = std::getenv("SWAP_PATH");
        const char* target = std::getenv("SWAP_LINK");
        if (!path || !target) std::abort();
        if (rename(path, (std::string(path) + ".moved").c_str()) != 0 || symlink(target, path) != 0) std::abort();
    }
}

// Acts where fd's call is the one waited for.
void CountCall(int fd, bool reading) {
    const char* at = std::getenv("ACT_AT");
    if (reading != (at && std::strcmp(at, "read") == 0)) return;
    struct stat info;
    if (fd <= STDERR_FILENO || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (reading && info.st_size == 0) return;  // what /proc tells, not the HEX file
    const char* after = std::getenv("ACT_AFTER");
    if (++callsSeen == (after ? std::atoi(after) : 1)) Act();
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static Write next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    CountCall(fd, false);
    return next(fd, data, size);
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    using Read = ssize_t (*)(int, void*, size_t);
    static Read next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    CountCall(fd, true);
    return next(fd, buffer, size);
}
