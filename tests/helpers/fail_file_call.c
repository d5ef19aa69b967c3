// Test helper, loaded with LD_PRELOAD: makes one of a program's calls to the file system fail, or pretend, so that
// every failure path of its files can be reached without root, a full disk or a broken file system.
//
//   FAIL_AT=K        the K-th counted call fails (1 the first); none when unset
//   FAIL_CALL=NAME   only the calls of that name are counted for FAIL_AT (the first fails where FAIL_AT is unset)
//   FAIL_ERRNO=N     the error it fails with (EIO when unset)
//   IGNORE_CALLS=A,B the calls of those names do nothing and answer success, as a FUSE file system that ignores
//                    changes of owner or permissions does (bindfs --chown-ignore --chmod-ignore)
//   FAIL_REPORT=F    receives, when the program exits, a line for each call: its name, then " failed" for the one
//                    that failed, " ignored" for one ignored
//   REFUSE_TMPFILE=1 opens with O_TMPFILE fail with EOPNOTSUPP, uncounted, as on a file system without unnamed files
//   REFUSE_NOREPLACE=1 renames with flags fail with EINVAL, uncounted, as on NFS and most FUSE file systems
//   REFUSE_LINKS=1   hard links fail with EPERM, uncounted, as on a file system without them
//
// The calls on standard input, output and error are the console's: neither counted nor failed. A close that fails
// after a file was opened for writing loses what was written (its length is cut to 0), as a close that reports an
// NFS write error does: a program that takes no notice of it leaves a damaged file. The wrappers below are every
// file call the program makes; the tests check that against the program's imports.
//
// The wrappers may run in the program's signal handlers: the settings are read and the C library's functions looked
// up once, when the shim is loaded, and the report is kept in a fixed buffer, so that no wrapper allocates.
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

// The settings, read once.
static long failAt;
static const char* failCall;
static int failErrno = EIO;
static const char* ignoredCalls;
static const char* reportPath;
static bool refuseTmpfile, refuseNoreplace, refuseLinks;

static long counted;
static char report[1 << 20];
static size_t reportLength;
static bool reportOverflowed;

// The next definition of name, the C library's.
static void* Next(const char* name) {
    void* next = dlsym(RTLD_NEXT, name);
    if (!next) abort();
    return next;
}

// Every wrapped call, its wrapper's name and the C library's definition.
#define WRAPPED(X)                                                                                                 \
    X(open) X(open64) X(openat) X(openat64) X(fcntl) X(fcntl64) X(read) X(write) X(fstat) X(fstat64) X(fstatat)   \
    X(fstatat64) X(statx) X(readlinkat) X(renameat) X(renameat2) X(linkat) X(unlinkat) X(fchown) X(fchmod)        \
    X(flistxattr) X(fgetxattr) X(fsetxattr) X(fremovexattr) X(fallocate) X(fallocate64) X(ftruncate)              \
    X(ftruncate64) X(sync_file_range) X(getrandom) X(close)

#define DECLARE_NEXT(name) static __typeof__(&name) next_##name;
WRAPPED(DECLARE_NEXT)

static void Note(const char* name, const char* outcome) {
    size_t length = strlen(name) + strlen(outcome) + 1;
    if (reportLength + length > sizeof report) {
        reportOverflowed = true;
        return;
    }
    memcpy(report + reportLength, name, strlen(name));
    memcpy(report + reportLength + strlen(name), outcome, strlen(outcome));
    reportLength += length;
    report[reportLength - 1] = '\n';
}

// Whether name is in the comma-separated list.
static bool Listed(const char* list, const char* name) {
    size_t length = strlen(name);
    for (const char* at = list; at && *at; at = strchr(at, ',') ? strchr(at, ',') + 1 : NULL) {
        if (strncmp(at, name, length) == 0 && (at[length] == ',' || at[length] == '\0')) return true;
    }
    return false;
}

// Whether a call of name is one of those named: fallocate stands for fallocate64 as well.
static bool SameCall(const char* named, const char* name) {
    size_t length = strlen(named);
    return strncmp(named, name, length) == 0 && (name[length] == '\0' || strcmp(name + length, "64") == 0);
}

// Counts a call of name on fd (-1: on a path) and tells whether it is the one to fail, with errno set.
static bool Fails(const char* name, int fd) {
    if (fd >= 0 && fd <= STDERR_FILENO) return false;
    bool fails = false;
    if (!failCall || SameCall(failCall, name)) fails = ++counted == failAt;
    Note(name, fails ? " failed" : "");
    if (fails) errno = failErrno;
    return fails;
}

// Whether a call of name does nothing, answering success.
static bool Ignored(const char* name, int fd) {
    if ((fd >= 0 && fd <= STDERR_FILENO) || !Listed(ignoredCalls, name)) return false;
    Note(name, " ignored");
    return true;
}

// Whether a call is refused as a file system without what it asks for refuses it, with errno set to error.
static bool Refuses(bool asked, bool refusing, int error) {
    if (!asked || !refusing) return false;
    errno = error;
    return true;
}

__attribute__((constructor)) static void Load(void) {
#define FIND_NEXT(name) next_##name = Next(#name);
    WRAPPED(FIND_NEXT)
    const char* at = getenv("FAIL_AT");
    failCall = getenv("FAIL_CALL");
    failAt = at ? atol(at) : failCall ? 1 : 0;
    const char* error = getenv("FAIL_ERRNO");
    if (error) failErrno = atoi(error);
    ignoredCalls = getenv("IGNORE_CALLS");
    reportPath = getenv("FAIL_REPORT");
    refuseTmpfile = getenv("REFUSE_TMPFILE") != NULL;
    refuseNoreplace = getenv("REFUSE_NOREPLACE") != NULL;
    refuseLinks = getenv("REFUSE_LINKS") != NULL;
}

__attribute__((destructor)) static void Report(void) {
    if (!reportPath) return;
    int fd = next_open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || reportOverflowed || next_write(fd, report, reportLength) != (ssize_t)reportLength) abort();
    next_close(fd);
}

// A wrapper that fails where Fails says and otherwise passes its arguments on.
#define PASS(name, result, parameters, arguments, fd)   \
    result name parameters {                            \
        if (Fails(#name, fd)) return -1;                \
        return next_##name arguments;                   \
    }

// A wrapper of a change that may also be ignored.
#define CHANGE(name, result, parameters, arguments, fd) \
    result name parameters {                            \
        if (Ignored(#name, fd)) return 0;               \
        if (Fails(#name, fd)) return -1;                \
        return next_##name arguments;                   \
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
        if (Refuses((flags & O_TMPFILE) == O_TMPFILE, refuseTmpfile, EOPNOTSUPP) ||                \
            Fails(#name, -1)) {                                                                    \
            return -1;                                                                             \
        }                                                                                          \
        return next_##name arguments;                                                              \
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
        if (Fails(#name, fd)) return -1;                \
        return next_##name(fd, command, argument);      \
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
PASS(statx, int, (int directory, const char* path, int flags, unsigned mask, struct statx* info),
     (directory, path, flags, mask, info), -1)
PASS(readlinkat, ssize_t, (int directory, const char* path, char* buffer, size_t size),
     (directory, path, buffer, size), -1)
PASS(renameat, int, (int from, const char* fromPath, int to, const char* toPath), (from, fromPath, to, toPath), -1)
PASS(unlinkat, int, (int directory, const char* path, int flags), (directory, path, flags), -1)
CHANGE(fchown, int, (int fd, uid_t user, gid_t group), (fd, user, group), fd)
CHANGE(fchmod, int, (int fd, mode_t mode), (fd, mode), fd)
PASS(flistxattr, ssize_t, (int fd, char* names, size_t size), (fd, names, size), fd)
PASS(fgetxattr, ssize_t, (int fd, const char* name, void* value, size_t size), (fd, name, value, size), fd)
CHANGE(fsetxattr, int, (int fd, const char* name, const void* value, size_t size, int flags),
       (fd, name, value, size, flags), fd)
CHANGE(fremovexattr, int, (int fd, const char* name), (fd, name), fd)
PASS(fallocate, int, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length), fd)
PASS(fallocate64, int, (int fd, int mode, off64_t offset, off64_t length), (fd, mode, offset, length), fd)
PASS(ftruncate, int, (int fd, off_t length), (fd, length), fd)
PASS(ftruncate64, int, (int fd, off64_t length), (fd, length), fd)
PASS(sync_file_range, int, (int fd, off64_t offset, off64_t length, unsigned flags), (fd, offset, length, flags), fd)
PASS(getrandom, ssize_t, (void* buffer, size_t size, unsigned flags), (buffer, size, flags), -1)

int linkat(int from, const char* fromPath, int to, const char* toPath, int flags) {
    if (Refuses(true, refuseLinks, EPERM) || Fails("linkat", -1)) return -1;
    return next_linkat(from, fromPath, to, toPath, flags);
}

int renameat2(int from, const char* fromPath, int to, const char* toPath, unsigned flags) {
    if (Refuses(flags != 0, refuseNoreplace, EINVAL) || Fails("renameat2", -1)) return -1;
    return next_renameat2(from, fromPath, to, toPath, flags);
}

int close(int fd) {
    if (!Fails("close", fd)) return next_close(fd);
    const int error = errno;
    int flags = next_fcntl(fd, F_GETFL);
    struct stat info;
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && next_fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        next_ftruncate(fd, 0) != 0) {
        abort();
    }
    next_close(fd);
    errno = error;
    return -1;
}
