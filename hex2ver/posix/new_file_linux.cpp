#include "new_file_linux.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's signal set: one bit a signal, 64 signals on the processors built for.
uint64_t Bit(int signal) {
    return uint64_t(1) << (signal - 1);
}

// glibc's signals for its threads, which sigprocmask and sigaction refuse to touch; their default action ends the
// process.
const uint64_t kInternalSignals = Bit(32) | Bit(33);

// The signals a fault raises, which no mask holds back.
const uint64_t kFaultSignals = Bit(SIGILL) | Bit(SIGTRAP) | Bit(SIGBUS) | Bit(SIGFPE) | Bit(SIGSEGV) | Bit(SIGSYS);

// The mask of the process, through the system call itself: glibc's wrapper leaves out its internal signals. With
// one thread, nothing else needs the mask glibc keeps of them.
uint64_t SetSignalMask(int how, uint64_t set) {
    uint64_t before = 0;
    (void)syscall(SYS_rt_sigprocmask, how, &set, &before, sizeof set);  // cannot fail with a valid set and size
    return before;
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

// The signals whose default action ends the process, but for SIGKILL and glibc's internal ones; the real-time ones
// as well.
const int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                              SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                              SIGPWR, SIGSYS,
#ifdef SIGSTKFLT
                              SIGSTKFLT,
#endif
};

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

// Records the named file for the handlers; glibc's internal signals, which have none, wait until it is forgotten
// (RestoreSignals keeps them held). Called with the signals held.
void SetPendingTemp(int directory, const std::string& name) {
    pendingTempSet = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(pendingTempName, name.c_str(), kTempNameSize + 1);
    pendingTempDirectory = directory;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingTempSet = 1;
}

void ClearPendingTemp() {
    if (!pendingTempSet) return;
    pendingTempSet = 0;
    (void)SetSignalMask(SIG_UNBLOCK, kInternalSignals);
}

// A free name for a new file of the run; false, with errno set, when the system gives no random bytes.
bool TempName(std::string* name) {
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[kTempRandomLetters];
    const ssize_t got = getrandom(random, sizeof random, 0);
    if (got < 0) return false;
    if (got != ssize_t(sizeof random)) {
        errno = EAGAIN;
        return false;
    }
    *name = kTempPrefix;
    for (unsigned char byte : random) *name += letters[byte % (sizeof letters - 1)];
    *name += kTempSuffix;
    return true;
}

// A new named file in directory, recorded for the signal handlers.
bool MakeNamedTemp(int directory, mode_t mode, NewFile* file) {
    InstallCleanupHandlers();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!TempName(&file->name)) break;
        // Held back, so that no signal comes between the making of the file and its recording.
        HeldSignals held = HoldSignals();
        file->fd = AboveStandardDescriptors(
            openat(directory, file->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        const int error = errno;
        if (file->fd >= 0) SetPendingTemp(directory, file->name);
        RestoreSignals(held);
        if (file->fd >= 0) return true;
        errno = error;
        if (error != EEXIST) break;
    }
    file->name.clear();
    return false;
}

}  // namespace

HeldSignals HoldSignals() {
    return HeldSignals{SetSignalMask(SIG_BLOCK, ~kFaultSignals)};
}

void RestoreSignals(const HeldSignals& held) {
    // The run holds glibc's internal signals only while its named file lives; the mask it began with has them free.
    (void)SetSignalMask(SIG_SETMASK, (held.before & ~kInternalSignals) | (pendingTempSet ? kInternalSignals : 0));
}

int AboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    CloseUnchecked(fd);
    errno = error;
    return moved;
}

void CloseUnchecked(int fd) {
    (void)close(fd);
}

std::string ProcPathOf(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

bool MakeNewFile(int directory, mode_t mode, NewFile* file) {
    file->name.clear();
    file->fd = AboveStandardDescriptors(openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (file->fd >= 0) return true;
    // Out of descriptors is no refusal of the file system's: a named file would fail alike.
    if (errno == EMFILE || errno == ENFILE) return false;
    return MakeNamedTemp(directory, mode, file);
}

bool LinkUnnamed(int fd, int directory, const std::string& name) {
    // Through /proc for any user; without /proc, AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH.
    if (linkat(AT_FDCWD, ProcPathOf(fd).c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    return linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool NameNewFile(int directory, NewFile* file) {
    if (!file->name.empty()) return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!TempName(&file->name)) break;
        if (LinkUnnamed(file->fd, directory, file->name)) return true;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    file->name.clear();
    errno = error;
    return false;
}

void ForgetNewFileName(NewFile* file) {
    ClearPendingTemp();
    file->name.clear();
}

void DropNewFile(int directory, NewFile* file) {
    const int error = errno;
    if (file->fd >= 0) CloseUnchecked(file->fd);
    file->fd = -1;
    // Should this fail, nothing more can be done for the name: the run goes on, or has failed already.
    if (!file->name.empty()) (void)unlinkat(directory, file->name.c_str(), 0);
    ForgetNewFileName(file);
    errno = error;
}
