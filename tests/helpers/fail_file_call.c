// Test helper, loaded with LD_PRELOAD: makes one of a program's calls to the file system fail, so that every failure
// path of its files can be reached without root, a full disk or a broken file system.
//
//   FAIL_AT=K        the K-th call fails (1 the first); none when unset
//   FAIL_ERRNO=N     the error it fails with (EIO when unset)
//   FAIL_REPORT=F    receives, when the program exits, a line for each call: its name, then " failed" for the one
//                    that failed
//   REFUSE_TMPFILE=1 opens with O_TMPFILE fail with EOPNOTSUPP, uncounted, as on a file system without unnamed files
//   REFUSE_NOREPLACE=1 renames with flags fail with EINVAL, uncounted, as on NFS and most FUSE file systems
//   REFUSE_LINKS=1   hard links fail with EPERM, uncounted, as on a file system without them
//
// The calls on standard input, output and error are the console's: neither counted nor failed. A close that fails
// after a file was opened for writing loses what was written (its length is cut to 0), as a close that reports an
// NFS write error does: a program that takes no notice of it leaves a damaged file. The wrappers below are every
// file call the program makes; the tests check that against the program's imports.
//
// C, not C++: the wrappers are declared by the C library's headers, whose C++ declarations promise not to throw, a
// promise a definition would have to repeat.
#define _GNU_SOURCE
// The wrappers keep the C library's own names: neither the names of 64-bit offsets nor the checking wrappers of
// _FORTIFY_SOURCE stand in for them.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

static long counted;
static char* calls;
static size_t callsLength;

// The next definition of name, the C library's.
static void* Next(const char* name) {
    void* next = dlsym(RTLD_NEXT, name);
    if (!next) abort();
    return next;
}

static void Note(const char* name, bool failed) {
    size_t added = strlen(name) + sizeof " failed\n";
    calls = realloc(calls, callsLength + added);
    if (!calls) abort();
    callsLength += (size_t)sprintf(calls + callsLength, "%s%s\n", name, failed ? " failed" : "");
}

// Counts a call of name on fd (-1: on a path) and tells whether it is the one to fail, with errno set.
static bool Fails(const char* name, int fd) {
    if (fd >= 0 && fd <= STDERR_FILENO) return false;
    const char* at = getenv("FAIL_AT");
    bool fails = ++counted == (at ? atol(at) : 0);
    Note(name, fails);
    if (fails) {
        const char* error = getenv("FAIL_ERRNO");
        errno = error ? atoi(error) : EIO;
    }
    return fails;
}

// Whether a call is refused as a file system without what it asks for refuses it, with errno set to error.
static bool Refuses(bool asked, const char* setting, int error) {
    if (!asked || !getenv(setting)) return false;
    errno = error;
    return true;
}

__attribute__((destructor)) static void Report(void) {
    const char* path = getenv("FAIL_REPORT");
    if (!path) return;
    int (*open)(const char*, int, ...) = Next("open");
    ssize_t (*write)(int, const void*, size_t) = Next("write");
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, calls ? calls : "", callsLength) != (ssize_t)callsLength) abort();
    ((int (*)(int))Next("close"))(fd);
}

// A wrapper that fails where Fails says and otherwise passes its arguments on.
#define PASS(name, result, parameters, arguments, fd)   \
    result name parameters {                            \
        static __typeof__(&name) next;                  \
        if (!next) next = Next(#name);                  \
        if (Fails(#name, fd)) return -1;                \
        return next arguments;                          \
    }

// The opens, whose mode argument is there only where the flags create a file.
#define OPEN(name, parameters, arguments)                                                          \
    int name parameters {                                                                          \
        mode_t mode = 0;                                                                           \
        if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                               \
            va_list rest;                                                                          \
            va_start(rest, flags);                                                                 \
            mode = (mode_t)va_arg(rest, int);                                                      \
            va_end(rest);                                                                          \
        }                                                                                          \
        static __typeof__(&name) next;                                                             \
        if (!next) next = Next(#name);                                                             \
        if (Refuses((flags & O_TMPFILE) == O_TMPFILE, "REFUSE_TMPFILE", EOPNOTSUPP) ||             \
            Fails(#name, -1)) {                                                                    \
            return -1;                                                                             \
        }                                                                                          \
        return next arguments;                                                                     \
    }

OPEN(open, (const char* path, int flags, ...), (path, flags, mode))
OPEN(open64, (const char* path, int flags, ...), (path, flags, mode))
OPEN(openat, (int directory, const char* path, int flags, ...), (directory, path, flags, mode))
OPEN(openat64, (int directory, const char* path, int flags, ...), (directory, path, flags, mode))

// fcntl's one argument, where a command has one, is an int or a pointer: passed on as the wider of the two.
#define FCNTL(name)                                     \
    int name(int fd, int command, ...) {                \
        va_list rest;                                   \
        va_start(rest, command);                        \
        void* argument = va_arg(rest, void*);           \
        va_end(rest);                                   \
        static __typeof__(&name) next;                  \
        if (!next) next = Next(#name);                  \
        if (Fails(#name, fd)) return -1;                \
        return next(fd, command, argument);             \
    }

FCNTL(fcntl)
FCNTL(fcntl64)
PASS(read, ssize_t, (int fd, void* buffer, size_t size), (fd, buffer, size), fd)
PASS(write, ssize_t, (int fd, const void* data, size_t size), (fd, data, size), fd)
PASS(fstat, int, (int fd, struct stat* info), (fd, info), fd)
PASS(fstat64, int, (int fd, struct stat64* info), (fd, info), fd)
PASS(fstatat, int, (int directory, const char* path, struct stat* info, int flags), (directory, path, info, flags),
     -1)
PASS(fstatat64, int, (int directory, const char* path, struct stat64* info, int flags),
     (directory, path, info, flags), -1)
PASS(readlink, ssize_t, (const char* path, char* buffer, size_t size), (path, buffer, size), -1)
PASS(renameat, int, (int from, const char* fromPath, int to, const char* toPath), (from, fromPath, to, toPath), -1)
PASS(unlinkat, int, (int directory, const char* path, int flags), (directory, path, flags), -1)
PASS(fchown, int, (int fd, uid_t user, gid_t group), (fd, user, group), fd)
PASS(fchmod, int, (int fd, mode_t mode), (fd, mode), fd)
PASS(flistxattr, ssize_t, (int fd, char* names, size_t size), (fd, names, size), fd)
PASS(fgetxattr, ssize_t, (int fd, const char* name, void* value, size_t size), (fd, name, value, size), fd)
PASS(fsetxattr, int, (int fd, const char* name, const void* value, size_t size, int flags),
     (fd, name, value, size, flags), fd)
PASS(fremovexattr, int, (int fd, const char* name), (fd, name), fd)
PASS(fallocate, int, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length), fd)
PASS(fallocate64, int, (int fd, int mode, off64_t offset, off64_t length), (fd, mode, offset, length), fd)
PASS(ftruncate, int, (int fd, off_t length), (fd, length), fd)
PASS(ftruncate64, int, (int fd, off64_t length), (fd, length), fd)
PASS(sync_file_range, int, (int fd, off64_t offset, off64_t length, unsigned flags), (fd, offset, length, flags), fd)
PASS(getrandom, ssize_t, (void* buffer, size_t size, unsigned flags), (buffer, size, flags), -1)

int linkat(int from, const char* fromPath, int to, const char* toPath, int flags) {
    static __typeof__(&linkat) next;
    if (!next) next = Next("linkat");
    if (Refuses(true, "REFUSE_LINKS", EPERM) || Fails("linkat", -1)) return -1;
    return next(from, fromPath, to, toPath, flags);
}

int renameat2(int from, const char* fromPath, int to, const char* toPath, unsigned flags) {
    static __typeof__(&renameat2) next;
    if (!next) next = Next("renameat2");
    if (Refuses(flags != 0, "REFUSE_NOREPLACE", EINVAL) || Fails("renameat2", -1)) return -1;
    return next(from, fromPath, to, toPath, flags);
}

int close(int fd) {
    static int (*next)(int);
    if (!next) next = Next("close");
    if (!Fails("close", fd)) return next(fd);
    const int error = errno;
    int (*getFlags)(int, int, ...) = Next("fcntl");
    int (*status)(int, struct stat*) = Next("fstat");
    int (*cut)(int, off_t) = Next("ftruncate");
    int flags = getFlags(fd, F_GETFL);
    struct stat info;
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && status(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        cut(fd, 0) != 0) {
        abort();
    }
    next(fd);
    errno = error;
    return -1;
}
