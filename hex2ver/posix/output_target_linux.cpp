#include "output_target_linux.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include "new_file_linux.h"
#include "output_way.h"

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the directory of path, relative to base, to hold it, and gives the name path has in it. The directory is
// opened as "d/.", not "d/": a link d on the way is followed then as on the way to any file in it, where the
// kernel's protection of links (fs.protected_symlinks) concerns the last name of a path alone.
int OpenDirectoryOf(int base, const std::string& path, std::string* name) {
    const size_t separator = path.rfind('/');
    *name = separator == std::string::npos ? path : path.substr(separator + 1);
    const std::string directory = separator == std::string::npos ? "." : path.substr(0, separator + 1) + ".";
    return AboveStandardDescriptors(openat(base, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Reads what a symbolic link says: the name the kernel gives an open file through /proc, or a link's own text.
bool ReadLink(int directory, const std::string& name, std::string* text) {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = readlinkat(directory, name.c_str(), &buffer[0], buffer.size());
    if (n < 0) return false;
    if (n == 0 || size_t(n) >= buffer.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    buffer.resize(size_t(n));
    *text = buffer;
    return true;
}

// Makes the target the file that the open file linked, which the kernel found by following a link at the target,
// stands for: the name /proc gives it, or, without /proc, the links followed here one by one. Either must lead to
// the very file the kernel found, in the directory now held.
bool FollowTo(int linked, Target* target) {
    struct stat found;
    if (fstat(linked, &found) != 0) return false;
    std::string resolved;
    if (ReadLink(AT_FDCWD, ProcPathOf(linked), &resolved)) {
        CloseUnchecked(target->directory);
        target->directory = OpenDirectoryOf(AT_FDCWD, resolved, &target->name);
        if (target->directory < 0) return false;
    } else if (errno == ENOENT) {
        // The kernel's limit of links followed in one lookup.
        for (int hop = 0; hop < 40 && S_ISLNK(target->info.st_mode); ++hop) {
            std::string text;
            if (!ReadLink(target->directory, target->name, &text)) return false;
            const int next = OpenDirectoryOf(target->directory, text, &target->name);
            const int error = errno;
            CloseUnchecked(target->directory);
            target->directory = next;
            errno = error;
            if (next < 0) return false;
            if (fstatat(next, target->name.c_str(), &target->info, AT_SYMLINK_NOFOLLOW) != 0) return false;
        }
    } else {
        return false;
    }
    if (fstatat(target->directory, target->name.c_str(), &target->info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (SameFile(target->info, found)) return true;
    errno = EAGAIN;  // changed while it was followed
    return false;
}

// The level of fs.protected_regular; -1 where it cannot be read.
int ProtectedRegularLevel() {
    const int fd = open("/proc/sys/fs/protected_regular", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char level = 0;
    const bool read1 = read(fd, &level, 1) == 1;
    CloseUnchecked(fd);
    return read1 && level >= '0' && level <= '2' ? level - '0' : -1;
}

TakeOverVerdict StickyDirectoryVerdict(const struct stat& file, int directory) {
    struct stat info;
    if (fstat(directory, &info) != 0) return TakeOverVerdict::kKernelDecides;
    // fs.protected_regular: the kernel applies it only to an open with O_CREAT, which this run's is not.
    StickyRule rule{uint32_t(file.st_uid), uint32_t(geteuid()), uint32_t(info.st_mode & 07777),
                    uint32_t(info.st_uid), 0};
    // The level is read only where it decides.
    rule.level = 2;
    const bool levelDecides = ProtectedRegularVerdict(rule) != TakeOverVerdict::kAllowed;
    if (levelDecides) rule.level = ProtectedRegularLevel();
    return ProtectedRegularVerdict(rule);
}

// Opens the file at the target for writing, without waiting for a FIFO put in its place meanwhile. The kernel's own
// O_CREAT open where the rule for sticky directories is to be the kernel's.
int OpenForWriting(const Target& target, bool withCreate) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (withCreate ? O_CREAT : 0);
    return AboveStandardDescriptors(openat(target.directory, target.name.c_str(), flags, 0));
}

// The open of a file another holds a lease on (a Samba oplock, an NFS delegation) waits, as a shell's > does, until
// the holder lets go: the file looked up is opened again through its own descriptor, without O_NONBLOCK, so that
// nothing put at its name meanwhile is waited for.
int OpenLeased(const Target& target) {
    const int path = AboveStandardDescriptors(
        openat(target.directory, target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (path < 0) return -1;
    struct stat info;
    int fd = -1;
    if (fstat(path, &info) != 0) {
        fd = -1;
    } else if (!S_ISREG(info.st_mode) || !SameFile(info, target.info)) {
        errno = EAGAIN;
    } else {
        fd = AboveStandardDescriptors(open(ProcPathOf(path).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    }
    const int error = errno;
    CloseUnchecked(path);
    errno = error;
    return fd;
}

// Removes the empty file the kernel's O_CREAT open just made at the target's name, which held nothing then.
void RemoveIfMadeHere(const Target& target, const struct stat& made) {
    if (made.st_size != 0 || made.st_uid != geteuid() || !NameHolds(target.directory, target.name, made)) return;
    (void)unlinkat(target.directory, target.name.c_str(), 0);
}

}  // namespace

bool FindTarget(const std::string& path, Target* target) {
    target->directory = OpenDirectoryOf(AT_FDCWD, path, &target->name);
    if (target->directory < 0) return false;
    target->exists = fstatat(target->directory, target->name.c_str(), &target->info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!target->exists) return errno == ENOENT;
    if (!S_ISLNK(target->info.st_mode)) return true;
    // Followed by the kernel, under its protections; where it refuses, so does the run.
    const int linked =
        AboveStandardDescriptors(openat(target->directory, target->name.c_str(), O_PATH | O_CLOEXEC));
    if (linked < 0) return false;
    const bool followed = FollowTo(linked, target);
    const int error = errno;
    CloseUnchecked(linked);
    errno = error;
    return followed;
}

int OpenPrevious(const Target& target, const struct stat& inputInfo, struct stat* info) {
    if (!S_ISREG(target.info.st_mode)) {
        errno = S_ISDIR(target.info.st_mode) ? EISDIR : EPERM;
        return -1;
    }
    const TakeOverVerdict verdict = StickyDirectoryVerdict(target.info, target.directory);
    if (verdict == TakeOverVerdict::kRefused) {
        errno = EACCES;  // as the kernel refuses it
        return -1;
    }
    int fd = OpenForWriting(target, verdict == TakeOverVerdict::kKernelDecides);
    if (fd < 0 && errno == EWOULDBLOCK) fd = OpenLeased(target);
    if (fd < 0) return -1;
    int refusal = 0;
    if (fstat(fd, info) != 0) {
        refusal = errno;
    } else if (!SameFile(*info, target.info)) {
        refusal = EAGAIN;  // changed since it was looked up
        if (verdict == TakeOverVerdict::kKernelDecides) RemoveIfMadeHere(target, *info);
    } else if ((info->st_mode & 0222) == 0) {
        refusal = EACCES;
    } else if (SameFile(*info, inputInfo)) {
        refusal = EBUSY;  // the input, held open
    }
    if (refusal == 0) return fd;
    CloseUnchecked(fd);
    errno = refusal;
    return -1;
}

bool NameHolds(int directory, const std::string& name, const struct stat& info) {
    struct stat now;
    if (fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (SameFile(now, info)) return true;
    errno = EEXIST;
    return false;
}

bool CurrentLinkCount(int fd, unsigned long long* links) {
    struct statx info;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_NLINK, &info) != 0) return false;
    *links = info.stx_nlink;
    return true;
}
