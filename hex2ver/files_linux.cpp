// The files of a run on Linux, which the output relies on: unnamed files (O_TMPFILE), the names the kernel gives
// open files (/proc/self/fd), and early write-back (sync_file_range).
#include "files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "write_whole_posix.h"

struct InputFile {
    int fd;
};

// The output is written to a file of its own in the directory of the file it is to replace and takes that file's
// name only once it is complete, so that a failed run leaves the target as it was. The directory is held open from
// the checks to the commit, and every name is looked up in it: a directory renamed or replaced by a link meanwhile
// cannot send the output elsewhere. Where the file system allows it, the file has no name until the commit
// (O_TMPFILE), and a run that ends in any way, SIGKILL included, leaves nothing behind; elsewhere it is a named
// temporary file, which the handlers of the catchable signals remove.
struct OutputFile {
    int directory;
    std::string name;        // the target's name in directory
    bool replaces;           // a file was there when checked: the one described by replaced
    struct stat replaced;
    mode_t newFileMode;      // what the umask leaves of 0666, for a file that replaces nothing
    int fd;
    std::string tempName;    // in directory; empty while the file has no name
    off_t written;
    off_t writeBackStarted;  // sync_file_range has been asked to write back what lies before
};

namespace {

// The named temporary file of the run, removed by the handler should a signal end the run. The handler reads the
// name only while the flag is set: the name is written before the flag is set and changed only after it is
// cleared, so that it is never seen half written, whether or not the signals could be blocked meanwhile.
volatile sig_atomic_t pendingTempSet = 0;
volatile sig_atomic_t pendingTempDirectory = -1;
char pendingTempName[NAME_MAX + 1];
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveTempAndDie(int signal) {
    // On the way out: there is nothing left to do should these calls fail.
    if (pendingTempSet) (void)unlinkat(pendingTempDirectory, pendingTempName, 0);
    (void)std::signal(signal, SIG_DFL);
    (void)raise(signal);
}

void SetPendingTemp(int directory, const std::string& name) {
    pendingTempSet = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(pendingTempName, name.c_str(), name.size() + 1);  // a name the kernel took: at most NAME_MAX
    pendingTempDirectory = directory;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingTempSet = 1;
}

void ClearPendingTemp() {
    pendingTempSet = 0;
}

// Holds the clean-up signals back, so that a commit is never left half done; false (nothing changed) when the mask
// cannot be set.
bool BlockCleanupSignals(sigset_t* previous) {
    sigset_t block;
    sigemptyset(&block);
    for (int signal : kCleanupSignals) sigaddset(&block, signal);
    return sigprocmask(SIG_BLOCK, &block, previous) == 0;
}

void RestoreSignals(const sigset_t& previous) {
    // Restoring a mask that was set a moment ago cannot fail.
    (void)sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Installs the handler for every clean-up signal that is not ignored (an ignored one cannot end the run).
bool InstallCleanupHandlers() {
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal : kCleanupSignals) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0) return false;
        if (old.sa_handler != SIG_IGN && sigaction(signal, &action, nullptr) != 0) return false;
    }
    return true;
}

// Moves a new descriptor above standard input, output and error: were one of them closed, a file opened in its
// place would receive what is meant for the operator.
int AboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    (void)close(fd);  // a duplicate, or nothing to keep
    return moved;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the directory of path to hold it, and gives the name path has in it.
int OpenDirectoryOf(const std::string& path, std::string* name) {
    size_t separator = path.rfind('/');
    *name = separator == std::string::npos ? path : path.substr(separator + 1);
    const std::string directory = separator == std::string::npos ? "." : path.substr(0, separator + 1);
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

// The file the output replaces, if any: the directory it is in, held open, its name there, and what it was when
// looked up.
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
    (void)close(target->directory);  // only looked in: nothing to lose
    target->directory = -1;
    if (linked < 0) return false;
    struct stat linkedInfo;
    std::string resolved;
    bool known = fstat(linked, &linkedInfo) == 0 && NameOfOpenFile(linked, &resolved);
    (void)close(linked);  // only looked at: nothing to lose
    if (!known) return false;
    // The name the kernel gave must still be the file the link led to, in the directory now held.
    target->directory = OpenDirectoryOf(resolved, &target->name);
    return target->directory >= 0 &&
           fstatat(target->directory, target->name.c_str(), &target->info, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(target->info, linkedInfo);
}

// Whether the target found may be replaced: a regular file that this process may write (by its effective user;
// one without any write permission counts as read-only even for root, as the read-only attribute does), and not
// the input itself.
bool MayReplace(const Target& target, const InputFile* input) {
    struct stat inputInfo;
    bool isInput = fstat(input->fd, &inputInfo) == 0 && SameFile(inputInfo, target.info);
    bool readOnly = (target.info.st_mode & 0222) == 0 ||
                    faccessat(target.directory, target.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0;
    return S_ISREG(target.info.st_mode) && !readOnly && !isInput;
}

mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A free name of six random letters and digits after the target's, for a file of the run beside it; false when
// the system gives no random bytes.
bool TempName(const std::string& target, std::string* name) {
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return false;
    *name = target + ".";
    for (unsigned char byte : random) *name += letters[byte % (sizeof letters - 1)];
    return true;
}

// An unnamed file in directory, or -1 where the file system or the kernel refuses such files.
int OpenUnnamed(int directory) {
    return AboveStandardDescriptors(openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
}

// A new named file beside the target, recorded for the signal handler; -1 when none can be made.
int OpenNamedTemp(OutputFile* output) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!TempName(output->name, &output->tempName)) break;
        // Held back, so that no signal comes between the making of the file and its recording.
        sigset_t previous;
        bool blocked = BlockCleanupSignals(&previous);
        int fd = AboveStandardDescriptors(
            openat(output->directory, output->tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        int error = errno;
        if (fd >= 0) SetPendingTemp(output->directory, output->tempName);
        if (blocked) RestoreSignals(previous);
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

// Gives the unnamed output a free name beside its target, recorded for the signal handler; false when it cannot
// be linked there.
bool NameUnnamed(OutputFile* output) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!TempName(output->name, &output->tempName)) break;
        if (LinkUnnamed(output->fd, output->directory, output->tempName)) {
            SetPendingTemp(output->directory, output->tempName);
            return true;
        }
        if (errno != EEXIST) break;
    }
    output->tempName.clear();
    return false;
}

// Whether the target's name still holds what was checked there: the same file, or nothing.
bool TargetAsChecked(const OutputFile* output) {
    struct stat now;
    if (fstatat(output->directory, output->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        return !output->replaces && errno == ENOENT;
    }
    return output->replaces && SameFile(now, output->replaced) && S_ISREG(now.st_mode);
}

// Gives the complete output its owner and mode: after the last write, which clears the set-id bits when the
// writer is not root, and before it takes the target's name. A replacement takes those of the file it replaces,
// its set-id bits only where it could take its owner and group too, as cp -p does; a new file what the umask
// leaves. Best effort: only root may give a file away, and some file systems keep no owners or modes, so a
// failure leaves the file as its creation made it, readable by its owner alone.
void GiveOwnerAndMode(const OutputFile* output) {
    mode_t mode = output->newFileMode;
    if (output->replaces) {
        bool sameOwner = fchown(output->fd, output->replaced.st_uid, output->replaced.st_gid) == 0;
        mode = output->replaced.st_mode & (sameOwner ? 07777 : 07777 & ~mode_t(S_ISUID | S_ISGID));
    }
    (void)fchmod(output->fd, mode);
}

// Gives the complete output the target's name; false, with the target left as it was, when it cannot, or when the
// name no longer holds what was checked there.
bool PutInPlace(OutputFile* output) {
    const bool asChecked = TargetAsChecked(output);
    // Closing reports the write errors some file systems (NFS) keep until then.
    if (asChecked && !output->replaces && output->tempName.empty()) {
        // Nothing was there: the new file takes its name at once, and a file that came meanwhile stays.
        bool linked = LinkUnnamed(output->fd, output->directory, output->name);
        bool closed = close(output->fd) == 0;
        if (linked && !closed) (void)unlinkat(output->directory, output->name.c_str(), 0);  // ours, just made
        return linked && closed;
    }
    // A file is to be replaced: the new one gets a name beside it first, to be renamed over it. A SIGKILL between
    // the two calls leaves that name.
    bool named = !output->tempName.empty() || (asChecked && NameUnnamed(output));
    bool closed = close(output->fd) == 0;
    bool renamed = asChecked && named && closed &&
                   renameat(output->directory, output->tempName.c_str(), output->directory, output->name.c_str()) == 0;
    if (named && !renamed) (void)unlinkat(output->directory, output->tempName.c_str(), 0);  // our leftover
    return renamed;
}

}  // namespace

InputFile* OpenInput(const std::string& path) {
    int fd = AboveStandardDescriptors(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        (void)close(fd);  // read nothing: nothing to lose
        return nullptr;
    }
    return new InputFile{fd};
}

bool ReadInput(InputFile* input, char* buffer, size_t capacity, size_t* got) {
    ssize_t n;
    do {
        n = read(input->fd, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    *got = n > 0 ? size_t(n) : 0;
    return n >= 0;
}

void CloseInput(InputFile* input) {
    (void)close(input->fd);  // only read: closing it cannot lose anything
    delete input;
}

OutputFile* CreateOutput(const std::string& path, const InputFile* input) {
    Target target;
    bool found = FindTarget(path, &target);
    if (!found || (target.exists && !MayReplace(target, input)) || !InstallCleanupHandlers()) {
        if (target.directory >= 0) (void)close(target.directory);  // only looked in: nothing to lose
        return nullptr;
    }
    OutputFile* output =
        new OutputFile{target.directory, target.name, target.exists, target.info, NewFileMode(), -1, "", 0, 0};
    output->fd = OpenUnnamed(output->directory);
    if (output->fd < 0) output->fd = OpenNamedTemp(output);
    if (output->fd < 0) {
        (void)close(output->directory);  // nothing made in it: nothing to lose
        delete output;
        return nullptr;
    }
    return output;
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
    if (!WriteWhole(output->fd, data, size)) return false;
    output->written += off_t(size);
    return true;
}

bool CommitOutput(OutputFile* output) {
    // A signal that comes now waits until the target is either the old file or the whole new one. Should the mask
    // not be set, the commit goes on all the same: the handler's state stays sound, and at worst a temporary name
    // is left.
    sigset_t previous;
    bool blocked = BlockCleanupSignals(&previous);
    GiveOwnerAndMode(output);
    bool committed = PutInPlace(output);
    ClearPendingTemp();
    if (blocked) RestoreSignals(previous);
    (void)close(output->directory);  // only looked in: nothing to lose
    delete output;
    return committed;
}

void DiscardOutput(OutputFile* output) {
    // Dropped whatever the result: an unnamed file goes with its descriptor, a named one with its name.
    (void)close(output->fd);
    if (!output->tempName.empty()) {
        sigset_t previous;
        bool blocked = BlockCleanupSignals(&previous);
        (void)unlinkat(output->directory, output->tempName.c_str(), 0);
        ClearPendingTemp();
        if (blocked) RestoreSignals(previous);
    }
    (void)close(output->directory);  // only looked in: nothing to lose
    delete output;
}
