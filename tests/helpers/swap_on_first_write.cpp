// Test helper, loaded with LD_PRELOAD: at a program's first write to a regular file, does what someone sharing the
// directory might do between the program's checks and its use of what it checked: renames SWAP_PATH to
// SWAP_PATH.moved and puts a symbolic link to SWAP_LINK in its place, or, where ARRIVE_PATH is set instead, makes a
// file there that holds "theirs\r\n". Writes nothing itself otherwise.
#include <dlfcn.h>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool swapped = false;

void Swap() {
    // A swap that fails would let a test pass without its race: it ends the program instead.
    const char* arrival = std::getenv("ARRIVE_PATH");
    if (arrival) {
        int fd = open(arrival, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, "theirs\r\n", 8) != 8 || close(fd) != 0) std::abort();
        return;
    }
    const char* path = std::getenv("SWAP_PATH");
    const char* link = std::getenv("SWAP_LINK");
    if (!path || !link) std::abort();
    if (rename(path, (std::string(path) + ".moved").c_str()) != 0 || symlink(link, path) != 0) std::abort();
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static Write next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    struct stat info;
    if (!swapped && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        swapped = true;
        Swap();
    }
    return next(fd, data, size);
}
