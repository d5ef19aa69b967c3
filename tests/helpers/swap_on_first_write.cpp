// Test helper, loaded with LD_PRELOAD: at a program's first write to a regular file, renames SWAP_PATH to
// SWAP_PATH.moved and puts a symbolic link to SWAP_LINK in its place, as someone sharing the directory might
// between the program's checks and its use of what it checked. Writes nothing itself otherwise.
#include <dlfcn.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool swapped = false;

void Swap() {
    const char* path = std::getenv("SWAP_PATH");
    const char* link = std::getenv("SWAP_LINK");
    if (!path || !link) std::abort();
    // A swap that fails would let a test pass without its race: it ends the program instead.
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
