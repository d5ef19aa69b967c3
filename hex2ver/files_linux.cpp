// The files of a run on Linux, which the output relies on: unnamed files (O_TMPFILE), the names the kernel gives
// open files (/proc/self/fd), and early write-back (sync_file_range).
#include "files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "write_whole_posix.h"

struct InputFile {
    int fd;
    struct stat info;
};

// The image goes into a new file in the directory of the file it is to replace, which takes that file's name only
// once it is complete, so that a failed or ended run leaves the target as it was. That holds where the new file can
// be made the same file to those who use the old one: one name, and an owner, group, extended attributes (the ACL
// among them) and permissions this process may give it. Elsewhere the complete image is written into the old file
// itself, as a shell's > would, its room reserved first. The directory is held open from the checks to the commit,
// and every name is looked up in it: a directory renamed or replaced by a link meanwhile cannot send the output
// elsewhere. Where the file system allows it, the new file has no name until the commit (O_TMPFILE), and a run
// that ends in any way, SIGKILL included, leaves nothing behind; elsewhere it is a named temporary file, which the
// handlers of the signals that end the run remove.
struct OutputFile {
    int directory;
    std::string name;         // the target's name in directory
    int previous;             // the file that was at name, held open for writing; -1 when nothing was there
    struct stat previousInfo;
    bool inPlace;             // the image goes into previous itself
    int fd;                   // where the image goes: a new file, or previous
    std::string tempName;     // the new file's name in directory; empty while it has none
    bool signalsHeld;         // in place, from the reservation to the end: signalsBefore is the mask to restore
    sigset_t signalsBefore;
    off_t written;
    off_t writeBackStarted;   // sync_file_range has been asked to write back what lies before
};

namespace {

int lastError = 0;

// Notes errno as the reason of a failure of the calls of files.h, and gives result.
template <typename T>
T Failed(T result) {
    lastError = errno;
    return result;
}

// Temporary names have a length of their own, whatever the target's: they fit wherever the target's name does.
constexpr char kTempPrefix[] = "hex2ver-";
constexpr char kTempSuffix[] = ".tmp";
constexpr size_t kTempRandomLetters = 8;
constexpr size_t kTempNameSize = sizeof kTempPrefix - 1 + kTempRandomLetters + sizeof kTempSuffix - 1;

// The named temporary file of the run, removed by the handler should a signal end the run. The handler reads the
// name only while the flag is set: the name is written before the flag is set and changed only after it is
// cleared, so that it is never seen half written, whether or not the signals are held back meanwhile.
volatile sig_atomic_t pendingTempSet = 0;
volatile sig_atomic_t pendingTempDirectory = -1;
char pendingTempName[kTempNameSize + 1];

// The signals whose default action ends the process, but for SIGKILL; the real-time ones as well.
const int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                              SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                              SIGPWR, SIGSYS,
#ifdef SIGSTKFLT
                              SIGSTKFLT,
#endif
};

// Closes a descriptor whose close cannot lose anything: one only looked in, or that of a run already failed.
void CloseUnchecked(int fd) {
    (void)close(fd);
}

void RemoveTempAndDie(int signal) {
    // On the way out: there is nothing left to do should these calls fail.
    if (pendingTempSet) (void)unlinkat(pendingTempDirectory, pendingTempName, 0);
    (void)std::signal(signal, SIG_DFL);
    (void)raise(signal);
}

// Has every signal that would end the run remove its named temporary file first. An ignored signal cannot end the
// run, and a handled one (a sanitizer's) is left to its handler: their actions are put back.
void InstallCleanupHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigfillset(&action.sa_mask);
    auto install = [&action](int signal) {
        struct sigaction old {};
        // Fails only for a number that names no signal here.
        if (sigaction(signal, &action, &old) == 0 && old.sa_handler != SIG_DFL) (void)sigaction(signal, &old, nullptr);
    };
    for (int signal : kEndingSignals) install(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install(signal);
}

// Holds back every signal that can come from outside, so that a change to the output is never left half done; those
// that a fault raises cannot be held back.
void HoldSignals(sigset_t* before) {
    sigset_t held;
    sigfillset(&held);
    for (int fault : {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS}) sigdelset(&held, fault);
    (void)sigprocmask(SIG_BLOCK, &held, before);  // cannot fail with a valid set
}

void RestoreSignals(const sigset_t& before) {
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);  // cannot fail with a valid set
}

void SetPendingTemp(int directory, const std::string& name) {
    pendingTempSet = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(pendingTempName, name.c_str(), kTempNameSize + 1);
    pendingTempDirectory = directory;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingTempSet = 1;
}

void ClearPendingTemp() {
    pendingTempSet = 0;
}

// Moves a new descriptor above standard input, output and error: were one of them closed, a file opened in its
// place would receive what is meant for the operator.
int AboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    CloseUnchecked(fd);
    return moved;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the directory of path to hold it, and gives the name path has in it. The directory is opened as "d/.", not
// "d/": a link d on the way is followed then as on the way to any file in it, where the kernel's protection of links
// (fs.protected_symlinks) concerns the last name of a path alone.
int OpenDirectoryOf(const std::string& path, std::string* name) {
    size_t separator = path.rfind('/');
    *name = separator == std::string::npos ? path : path.substr(separator + 1);
    const std::string directory = separator == std::string::npos ? "." : path.substr(0, separator + 1) + ".";
    return AboveStandardDescriptors(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The link in /proc that stands for the file open as fd.
std::string ProcPathOf(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The name the kernel gives the file open as fd; false when it cannot tell (no /proc).
bool NameOfOpenFile(int fd, std::string* path) {
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = readlink(ProcPathOf(fd).c_str(), &buffer[0], buffer.size());
    if (n <= 0 || size_t(n) >= buffer.size()) return false;
    buffer.resize(size_t(n));
    *path = buffer;
    return true;
}

// What the output at path replaces, if anything: the directory it is in, held open, its name there, and what it
// was when looked up.
struct Target {
    int directory;
    std::string name;
    bool exists;
    struct stat info;
};

// Looks up what the output at path replaces. A symbolic link there is followed exactly where the system's own open
// would follow it for this process, the kernel resolving it under its protections (fs.protected_symlinks refuses
// another user's link in a sticky world-writable directory); then the file it leads to is the target. False when
// path cannot be looked up, or is a link that cannot be followed or leads to nothing.
bool FindTarget(const std::string& path, Target* target) {
    target->directory = OpenDirectoryOf(path, &target->name);
    if (target->directory < 0) return false;
    target->exists = fstatat(target->directory, target->name.c_str(), &target->info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!target->exists) return errno == ENOENT;
    if (!S_ISLNK(target->info.st_mode)) return true;

    int linked = AboveStandardDescriptors(openat(target->directory, target->name.c_str(), O_PATH | O_CLOEXEC));
    CloseUnchecked(target->directory);
    target->directory = -1;
    if (linked < 0) return false;
    struct stat linkedInfo;
    std::string resolved;
    bool known = fstat(linked, &linkedInfo) == 0 && NameOfOpenFile(linked, &resolved);
    CloseUnchecked(linked);
    if (!known) return false;
    // The name the kernel gave must still be the file the link led to, in the directory now held.
    target->directory = OpenDirectoryOf(resolved, &target->name);
    return target->directory >= 0 &&
           fstatat(target->directory, target->name.c_str(), &target->info, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(target->info, linkedInfo);
}

// The level of fs.protected_regular; the strictest where it cannot be read.
int ProtectedRegularLevel() {
    int fd = open("/proc/sys/fs/protected_regular", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    char level = 0;
    bool read1 = read(fd, &level, 1) == 1;
    CloseUnchecked(fd);
    return read1 && level >= '0' && level <= '2' ? level - '0' : 2;
}

// The rule the kernel applies when a file that is there already is opened with O_CREAT in a sticky directory
// (fs.protected_regular), as a shell's > opens it: a file owned neither by this process's user nor by the
// directory's owner is refused there, from level 1 on where the directory is world-writable, at level 2 where it
// is group-writable. The open that takes the file over here has no O_CREAT, so the rule is applied here.
bool ProtectedRegularAllows(const struct stat& file, int directory) {
    if (file.st_uid == geteuid()) return true;
    struct stat info;
    if (fstat(directory, &info) != 0) return false;
    if (!(info.st_mode & S_ISVTX) || file.st_uid == info.st_uid) return true;
    if (!(info.st_mode & (S_IWOTH | S_IWGRP))) return true;
    const int level = ProtectedRegularLevel();
    return level == 0 || (level == 1 && !(info.st_mode & S_IWOTH));
}

// Opens the file found at the target for writing, as the system would open it for this process (permissions, ACL,
// a file being run, the file system's own refusals), and checks that it may be replaced: a regular file, still the
// one looked up, with some write permission (one without any counts as read-only even for root, as the read-only
// attribute does), not the input, and one the kernel would let this process take over. The descriptor, or -1.
int OpenPrevious(const Target& target, const InputFile* input, struct stat* info) {
    if (!S_ISREG(target.info.st_mode)) {
        errno = S_ISDIR(target.info.st_mode) ? EISDIR : EPERM;
        return -1;
    }
    // O_NONBLOCK: a FIFO put in the file's place meanwhile is not waited for.
    int fd = AboveStandardDescriptors(openat(target.directory, target.name.c_str(),
                                             O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd < 0) return -1;
    if (fstat(fd, info) != 0) {
        CloseUnchecked(fd);
        return -1;
    }
    // The refusals of the run's own, each with the error the system gives for the like refusal.
    int refusal = 0;
    if (!SameFile(*info, target.info) || !S_ISREG(info->st_mode)) {
        refusal = EAGAIN;  // changed since it was looked up
    } else if ((info->st_mode & 0222) == 0 || !ProtectedRegularAllows(*info, target.directory)) {
        refusal = EACCES;
    } else if (SameFile(*info, input->info)) {
        refusal = EBUSY;  // the input, held open
    }
    if (refusal == 0) return fd;
    CloseUnchecked(fd);
    errno = refusal;
    return -1;
}

// A free name for a new file of the run; false when the system gives no random bytes.
bool TempName(std::string* name) {
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[kTempRandomLetters];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return false;
    *name = kTempPrefix;
    for (unsigned char byte : random) *name += letters[byte % (sizeof letters - 1)];
    *name += kTempSuffix;
    return true;
}

// An unnamed file in directory, or -1 where the file system or the kernel refuses such files.
int OpenUnnamed(int directory, mode_t mode) {
    return AboveStandardDescriptors(openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
}

// A new named file in the output's directory, recorded for the signal handler; -1 when none can be made.
int OpenNamedTemp(OutputFile* output, mode_t mode) {
    InstallCleanupHandlers();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!TempName(&output->tempName)) break;
        // Held back, so that no signal comes between the making of the file and its recording.
        sigset_t before;
        HoldSignals(&before);
        int fd = AboveStandardDescriptors(
            openat(output->directory, output->tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        int error = errno;
        if (fd >= 0) SetPendingTemp(output->directory, output->tempName);
        RestoreSignals(before);
        if (fd >= 0) return fd;
        if (error != EEXIST) break;
    }
    output->tempName.clear();
    return -1;
}

// Gives the unnamed file fd the name in directory, which must be free (EEXIST otherwise).
bool LinkUnnamed(int fd, int directory, const std::string& name) {
    // Through /proc for any user; without /proc, AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH.
    if (linkat(AT_FDCWD, ProcPathOf(fd).c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    return errno == ENOENT && linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Gives the unnamed new file a free name in the output's directory, for the commit, which holds the signals back
// until the name is gone again; false when it cannot be linked there.
bool NameUnnamed(OutputFile* output) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!TempName(&output->tempName)) break;
        if (LinkUnnamed(output->fd, output->directory, output->tempName)) return true;
        if (errno != EEXIST) break;
    }
    output->tempName.clear();
    return false;
}

// The new file for the image, unnamed where the file system allows it; -1 when the directory refuses it.
int OpenNewFile(OutputFile* output, mode_t mode) {
    int fd = OpenUnnamed(output->directory, mode);
    return fd >= 0 ? fd : OpenNamedTemp(output, mode);
}

// Closes the new file and removes its name, if it has one.
void DropNewFile(OutputFile* output) {
    CloseUnchecked(output->fd);
    output->fd = -1;
    if (output->tempName.empty()) return;
    // Should this fail, nothing more can be done for the name: the run goes on, or has failed already.
    (void)unlinkat(output->directory, output->tempName.c_str(), 0);
    ClearPendingTemp();
    output->tempName.clear();
}

typedef std::map<std::string, std::string> Attributes;

// Reads what get writes into a buffer, as flistxattr and fgetxattr do, which fail with ERANGE where it is too small
// and tell the size it needs for a null one; false on an error. Most files have no attributes, or a few short ones:
// the first call has room for them.
template <typename Get>
bool ReadSized(Get get, std::string* out) {
    out->resize(256);
    for (;;) {
        ssize_t size = get(&(*out)[0], out->size());
        if (size >= 0) {
            out->resize(size_t(size));
            return true;
        }
        if (errno != ERANGE) return false;
        size = get(nullptr, 0);
        if (size < 0) return false;
        // Never empty: a call with no room tells the size instead of reading.
        out->resize(std::max<size_t>(size_t(size), 1));
    }
}

// The extended attributes of the file open as fd, its ACL among them; none where the file system keeps none.
bool ReadAttributes(int fd, Attributes* attributes) {
    std::string names;
    if (!ReadSized([fd](char* buffer, size_t size) { return flistxattr(fd, buffer, size); }, &names)) {
        return errno == ENOTSUP;
    }
    for (size_t start = 0; start < names.size(); start += std::strlen(names.c_str() + start) + 1) {
        const char* name = names.c_str() + start;
        std::string value;
        if (!ReadSized([fd, name](char* buffer, size_t size) { return fgetxattr(fd, name, buffer, size); }, &value)) {
            return false;
        }
        (*attributes)[name] = value;
    }
    return true;
}

// Makes the extended attributes of the file open as fd those of previous: those it has of its own (an ACL its
// directory gave it) removed, the others set.
bool CopyAttributes(int previous, int fd) {
    Attributes wanted, had;
    if (!ReadAttributes(previous, &wanted) || !ReadAttributes(fd, &had)) return false;
    for (const auto& attribute : had) {
        if (!wanted.count(attribute.first) && fremovexattr(fd, attribute.first.c_str()) != 0) return false;
    }
    for (const auto& attribute : wanted) {
        auto found = had.find(attribute.first);
        if (found != had.end() && found->second == attribute.second) continue;
        const std::string& value = attribute.second;
        if (fsetxattr(fd, attribute.first.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    return true;
}

// Gives the new file open as fd what makes it the same file as previous to those who use it: owner and group,
// extended attributes and ACL, and permissions, set last. Their set-id bits only once it is complete: no partial
// file carries them, and a change of owner and a write clear them anyway. False when any of it cannot be given.
bool TakeOver(int previous, int fd, bool complete) {
    struct stat info;
    return fstat(previous, &info) == 0 && fchown(fd, info.st_uid, info.st_gid) == 0 && CopyAttributes(previous, fd) &&
           fchmod(fd, info.st_mode & (complete ? 07777 : 01777)) == 0;
}

// Whether the target's name still holds the file found there.
bool NameHoldsPrevious(const OutputFile* output) {
    struct stat now;
    if (fstatat(output->directory, output->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (SameFile(now, output->previousInfo)) return true;
    errno = EEXIST;  // another file has taken the name
    return false;
}

// Gives the named new file the target's name, which was free when looked up: a file that came meanwhile stays.
bool TakeFreeName(const OutputFile* output) {
    const int directory = output->directory;
    const char* temp = output->tempName.c_str();
    const char* name = output->name.c_str();
    if (renameat2(directory, temp, directory, name, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system that cannot rename without replacing (NFS, FUSE): a link is refused where the name is taken.
    if (linkat(directory, temp, directory, name, 0) == 0) {
        if (unlinkat(directory, temp, 0) == 0) return true;
        (void)unlinkat(directory, name, 0);  // the link just made: the run fails with the temporary name left to drop
        return false;
    }
    // Nor links: the name is looked at once more, right before the rename.
    struct stat info;
    return (errno == EPERM || errno == ENOTSUP || errno == ENOSYS) &&
           fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
           renameat(directory, temp, directory, name) == 0;
}

// Puts the complete new file at the target's name; false, with the target left as it was, when it cannot, or when
// the name no longer holds what was found there.
bool PutNewFileInPlace(OutputFile* output) {
    // Closing reports the write errors some file systems (NFS) keep until then.
    if (output->previous < 0 && output->tempName.empty()) {
        // Nothing was there: the new file takes its name at once, and a file that came meanwhile stays.
        bool linked = LinkUnnamed(output->fd, output->directory, output->name);
        bool closed = close(output->fd) == 0;
        output->fd = -1;
        if (linked && !closed) (void)unlinkat(output->directory, output->name.c_str(), 0);  // ours, just made
        return linked && closed;
    }
    // A file is replaced: the new one takes over what it has after the last write, and gets a name beside it, to be
    // renamed over it. A SIGKILL between the two calls leaves that name.
    bool ready =
        (output->previous < 0 || (TakeOver(output->previous, output->fd, true) && NameHoldsPrevious(output))) &&
        (!output->tempName.empty() || NameUnnamed(output));
    bool closed = close(output->fd) == 0;
    output->fd = -1;
    bool renamed = ready && closed &&
                   (output->previous < 0 ? TakeFreeName(output)
                                         : renameat(output->directory, output->tempName.c_str(), output->directory,
                                                    output->name.c_str()) == 0);
    if (!output->tempName.empty() && !renamed) (void)unlinkat(output->directory, output->tempName.c_str(), 0);
    return renamed;
}

// Ends the rewriting of the file in place: cut to the image's length.
bool FinishInPlace(OutputFile* output) {
    bool cut = ftruncate(output->fd, output->written) == 0;
    bool closed = close(output->fd) == 0;  // reports what some file systems (NFS) keep until then
    output->fd = output->previous = -1;
    return cut && closed;
}

// Releases what output still holds.
void Release(OutputFile* output) {
    ClearPendingTemp();
    if (output->fd >= 0 && output->fd != output->previous) CloseUnchecked(output->fd);
    if (output->previous >= 0) CloseUnchecked(output->previous);
    CloseUnchecked(output->directory);
    delete output;
}

}  // namespace

int LastFileError() {
    return lastError;
}

InputFile* OpenInput(const std::string& path) {
    int fd = AboveStandardDescriptors(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd < 0) return Failed(nullptr);
    struct stat info;
    bool examined = fstat(fd, &info) == 0;
    if (examined && S_ISDIR(info.st_mode)) errno = EISDIR;
    if (!examined || S_ISDIR(info.st_mode)) {
        lastError = errno;
        CloseUnchecked(fd);
        return nullptr;
    }
    return new InputFile{fd, info};
}

bool ReadInput(InputFile* input, char* buffer, size_t capacity, size_t* got) {
    ssize_t n;
    do {
        n = read(input->fd, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    *got = n > 0 ? size_t(n) : 0;
    return n >= 0 || Failed(false);
}

void CloseInput(InputFile* input) {
    CloseUnchecked(input->fd);
    delete input;
}

OutputFile* CreateOutput(const std::string& path, const InputFile* input) {
    Target target;
    if (!FindTarget(path, &target)) {
        lastError = errno;
        if (target.directory >= 0) CloseUnchecked(target.directory);
        return nullptr;
    }
    OutputFile* output = new OutputFile{target.directory, target.name, -1, {}, false, -1, "", false, {}, 0, 0};
    if (target.exists) {
        output->previous = OpenPrevious(target, input, &output->previousInfo);
        if (output->previous < 0) {
            lastError = errno;
            Release(output);
            return nullptr;
        }
    }
    // A new file where the previous one has one name and an owner this process may give, made the same file as the
    // previous one from the start: what cannot be given to it now cannot be at the commit either. A new file where
    // nothing was there gets what the system gives any (the umask, or the directory's default ACL); one that
    // replaces a file is its writer's alone until then.
    const uid_t user = geteuid();
    if (output->previous < 0 ||
        (output->previousInfo.st_nlink == 1 && (user == 0 || output->previousInfo.st_uid == user))) {
        output->fd = OpenNewFile(output, output->previous < 0 ? 0666 : 0600);
        if (output->fd >= 0 && output->previous >= 0 && !TakeOver(output->previous, output->fd, false)) {
            DropNewFile(output);
        }
    }
    if (output->fd < 0 && output->previous >= 0) {
        output->inPlace = true;
        output->fd = output->previous;
    }
    if (output->fd < 0) {
        lastError = errno;
        Release(output);
        return nullptr;
    }
    return output;
}

bool ReserveOutput(OutputFile* output, uint64_t size) {
    // A new file: whatever fails, the target stays as it was.
    if (!output->inPlace) return true;
    // From here the file changes: the signals that could end the run wait until it is whole.
    HoldSignals(&output->signalsBefore);
    output->signalsHeld = true;
    // The file size limit, which the kernel would apply at the write that passes it.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur) {
        lastError = EFBIG;
        return false;
    }
    // KEEP_SIZE: the room is reserved, the file's bytes are not touched yet.
    return size == 0 || fallocate(output->fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0 || errno == EOPNOTSUPP ||
           errno == ENOSYS || Failed(false);
}

bool WriteOutput(OutputFile* output, const char* data, size_t size) {
    // Starts the disk writes of what the last call wrote: a rename over an existing file makes ext4 flush the whole
    // new file first (so that a crash cannot leave it empty), and the run would wait for all of it there. An output
    // written in one call is left to the usual write-back. The range is the new data alone, as each call walks the
    // pages of its range. Only a hint: where it is refused the data is written back as usual.
    if (output->written > output->writeBackStarted) {
        (void)sync_file_range(output->fd, output->writeBackStarted, output->written - output->writeBackStarted,
                              SYNC_FILE_RANGE_WRITE);
        output->writeBackStarted = output->written;
    }
    if (!WriteWhole(output->fd, data, size)) return Failed(false);
    output->written += off_t(size);
    return true;
}

bool CommitOutput(OutputFile* output) {
    // A signal that comes now waits until the target is either the old file or the whole new one.
    sigset_t before;
    HoldSignals(&before);
    bool committed = output->inPlace ? FinishInPlace(output) : PutNewFileInPlace(output);
    if (!committed) lastError = errno;
    RestoreSignals(output->signalsHeld ? output->signalsBefore : before);
    Release(output);
    return committed;
}

void DiscardOutput(OutputFile* output) {
    sigset_t before;
    HoldSignals(&before);
    if (!output->inPlace) DropNewFile(output);
    RestoreSignals(output->signalsHeld ? output->signalsBefore : before);
    Release(output);
}
