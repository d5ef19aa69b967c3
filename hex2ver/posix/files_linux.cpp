// The files of a run on Linux, which the output relies on: unnamed files (O_TMPFILE), the names the kernel gives
// open files (/proc/self/fd, where mounted), and early write-back (sync_file_range).
//
// The ways a word image takes the place of what is at its path, and what each guarantees:
//   1. Nothing there, an unnamed new file: linked at the name once complete; a file that came meanwhile stays.
//      A run that ends in any way leaves nothing.
//   2. Nothing there, a named new file (file systems without unnamed ones): renamed to the name without replacing
//      (or linked, or renamed after a last look, where the file system cannot), once complete; the handlers of the
//      signals that end the run remove it.
//   3. A file there, replaced by an unnamed new file given its owner, group, extended attributes and permissions,
//      read back, once at the start and again when complete; then named beside it and renamed over it, atomically,
//      where its name still holds it and it still has one link.
//   4. The same with a named new file.
//   5. A file there rewritten in place, as a shell's > rewrites it, where a new file cannot be made the same file
//      (ChooseOutputWay): a second link, an owner or group the process cannot give, attributes it cannot see or
//      carry, or a directory that refuses new files. Its room is reserved before its first byte changes, which
//      happens only where its name still holds it; the signals from outside wait until it is whole.
// Every way reads the input whole and checks it before the output changes, so a failed load changes nothing.
#include "files.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "file_attributes_linux.h"
#include "new_file_linux.h"
#include "output_target_linux.h"
#include "output_way.h"
#include "write_whole_posix.h"

struct InputFile {
    int fd;
    struct stat info;
};

struct OutputFile {
    int directory;            // held from the checks to the commit
    std::string name;         // the target's name in directory
    OutputWay way;
    int previous;             // the file that was at name, held open for writing; -1 when nothing was there
    struct stat previousInfo;
    NewFile newFile;          // where the image goes, but in place
    bool signalsHeld;         // in place, from the reservation to the end
    HeldSignals held;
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

// The descriptor the image is written to.
int ImageFd(const OutputFile* output) {
    return output->way == OutputWay::kInPlace ? output->previous : output->newFile.fd;
}

Process ThisProcess() {
    // The effective capabilities, from the kernel; none where it cannot tell.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    const bool told = syscall(SYS_capget, &header, data) == 0;
    auto has = [told, &data](int capability) {
        return told && ((data[capability / 32].effective >> (capability % 32)) & 1) != 0;
    };
    Process process{uint32_t(geteuid()), {uint32_t(getegid())}, has(CAP_CHOWN), has(CAP_SYS_ADMIN)};
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? size_t(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) == count) {
        process.groups.insert(process.groups.end(), groups.begin(), groups.end());
    }
    return process;
}

// What the file open as previous, found to be info when opened, is, for the choice of the way. False, with errno
// set, on an error.
bool DescribePrevious(int previous, const struct stat& info, ReplacedFile* file) {
    unsigned long long links = 0;
    Attributes attributes;
    if (!CurrentLinkCount(previous, &links)) return false;
    if (!ReadAttributes(previous, &attributes, &file->attributesListed)) return false;
    file->exists = true;
    file->links = links;
    file->owner = uint32_t(info.st_uid);
    file->group = uint32_t(info.st_gid);
    return true;
}

// Whether the errno of a failure is the process's own lack (descriptors, memory), which no other way would mend.
bool OutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// Makes the new file for the ways that write one: where a file is replaced, made the same file as it at once, so
// that what cannot be given to it now is known before the load. False, with errno set, on a failure that ends the
// run; otherwise output->way says what is to be done, in place where a new file cannot stand in for the previous.
bool StartNewFile(OutputFile* output) {
    const bool replacing = output->way == OutputWay::kReplace;
    // A new file where nothing was there gets what the system gives any (the umask, or the directory's default
    // ACL); one that replaces a file is its writer's alone until it is given the previous file's permissions.
    if (!MakeNewFile(output->directory, replacing ? 0600 : 0666, &output->newFile)) {
        if (!replacing || OutOfResources(errno)) return false;
        output->way = OutputWay::kInPlace;
        return true;
    }
    if (!replacing) return true;
    const GiveResult given = GiveSameFile(output->previous, output->previousInfo, output->newFile.fd, false);
    if (given == GiveResult::kGiven) return true;
    DropNewFile(output->directory, &output->newFile);
    if (given == GiveResult::kFailed) return false;
    output->way = OutputWay::kInPlace;
    return true;
}

// Whether the name still holds the previous file, and it has no second link: a rename would split one now. False,
// with errno set, when either changed.
bool PreviousUnchanged(const OutputFile* output, bool aloneMatters) {
    if (!NameHolds(output->directory, output->name, output->previousInfo)) return false;
    if (!aloneMatters) return true;
    unsigned long long links = 0;
    if (!CurrentLinkCount(output->previous, &links)) return false;
    if (links == 1) return true;
    errno = EMLINK;  // a link came meanwhile
    return false;
}

// Gives the named new file the target's name, which was free when looked up: a file that came meanwhile stays.
bool TakeFreeName(const OutputFile* output) {
    const int directory = output->directory;
    const char* temp = output->newFile.name.c_str();
    const char* name = output->name.c_str();
    if (renameat2(directory, temp, directory, name, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system that cannot rename without replacing (NFS, FUSE): a link is refused where the name is taken.
    if (linkat(directory, temp, directory, name, 0) == 0) {
        if (unlinkat(directory, temp, 0) == 0) return true;
        const int error = errno;
        (void)unlinkat(directory, name, 0);  // the link just made: the run fails with the temporary name left to drop
        errno = error;
        return false;
    }
    // Nor links: the name is looked at once more, right before the rename.
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return false;
    struct stat info;
    if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return renameat(directory, temp, directory, name) == 0;
}

// Closes the complete new file: closing reports the write errors some file systems (NFS) keep until then.
bool CloseNewFile(OutputFile* output) {
    const int fd = output->newFile.fd;
    output->newFile.fd = -1;
    return close(fd) == 0;
}

// Way 1: the unnamed new file takes the free name.
bool CommitUnnamedNewFile(OutputFile* output) {
    if (!LinkUnnamed(output->newFile.fd, output->directory, output->name)) return false;
    if (CloseNewFile(output)) return true;
    const int error = errno;
    (void)unlinkat(output->directory, output->name.c_str(), 0);  // ours, just made
    errno = error;
    return false;
}

// Ways 2 to 4: the complete new file, named, takes the target's name.
bool CommitNewFile(OutputFile* output) {
    const bool replacing = output->way == OutputWay::kReplace;
    if (replacing) {
        const GiveResult given = GiveSameFile(output->previous, output->previousInfo, output->newFile.fd, true);
        if (given == GiveResult::kNotGiven) errno = EPERM;
        if (given != GiveResult::kGiven) return false;
        if (!PreviousUnchanged(output, true)) return false;
    }
    if (!NameNewFile(output->directory, &output->newFile)) return false;
    if (!CloseNewFile(output)) return false;
    const char* temp = output->newFile.name.c_str();
    const bool renamed = replacing ? renameat(output->directory, temp, output->directory, output->name.c_str()) == 0
                                   : TakeFreeName(output);
    if (renamed) ForgetNewFileName(&output->newFile);
    return renamed;
}

// Way 5: the file rewritten in place is cut to the image's length.
bool CommitInPlace(OutputFile* output) {
    if (!PreviousUnchanged(output, false)) return false;
    if (ftruncate(output->previous, output->written) != 0) return false;
    const int fd = output->previous;
    output->previous = -1;
    return close(fd) == 0;  // reports what some file systems (NFS) keep until then
}

// Releases what output still holds: a new file not committed is dropped.
void Release(OutputFile* output) {
    const int error = errno;
    DropNewFile(output->directory, &output->newFile);
    if (output->previous >= 0) CloseUnchecked(output->previous);
    CloseUnchecked(output->directory);
    delete output;
    errno = error;
}

// Gives back the room a failed reservation took beyond the file's end: a same-size cut frees it.
void GiveBackRoom(int fd) {
    const int error = errno;
    struct stat info;
    const bool givenBack = fstat(fd, &info) == 0 && ftruncate(fd, info.st_size) == 0;
    (void)givenBack;  // should this fail too, the room stays taken: the run has failed already
    errno = error;
}

}  // namespace

int LastFileError() {
    return lastError;
}

InputFile* OpenInput(const std::string& path) {
    const int fd = AboveStandardDescriptors(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd < 0) return Failed(nullptr);
    struct stat info;
    const bool examined = fstat(fd, &info) == 0;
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
    OutputFile* output =
        new OutputFile{target.directory, target.name, OutputWay::kNewFile, -1, {}, {-1, ""}, false, {}, 0, 0};
    ReplacedFile previous{false, 0, 0, 0, false};
    if (target.exists) {
        output->previous = OpenPrevious(target, input->info, &output->previousInfo);
        if (output->previous < 0 || !DescribePrevious(output->previous, output->previousInfo, &previous)) {
            lastError = errno;
            Release(output);
            return nullptr;
        }
    }
    output->way = ChooseOutputWay(previous, ThisProcess());
    if (output->way != OutputWay::kInPlace && !StartNewFile(output)) {
        lastError = errno;
        Release(output);
        return nullptr;
    }
    return output;
}

bool ReserveOutput(OutputFile* output, uint64_t size) {
    // A new file: whatever fails, the target stays as it was.
    if (output->way != OutputWay::kInPlace) return true;
    // From here the file changes: the signals that could end the run wait until it is whole.
    output->held = HoldSignals();
    output->signalsHeld = true;
    if (!PreviousUnchanged(output, false)) return Failed(false);
    // The file size limit, which the kernel would apply at the write that passes it.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur) {
        lastError = EFBIG;
        return false;
    }
    // KEEP_SIZE: the room is reserved, the file's bytes are not touched yet.
    if (size == 0 || fallocate(output->previous, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0) return true;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return true;  // a file system that reserves nothing
    lastError = errno;
    GiveBackRoom(output->previous);
    return false;
}

bool WriteOutput(OutputFile* output, const char* data, size_t size) {
    const int fd = ImageFd(output);
    // Starts the disk writes of what the last call wrote: a rename over an existing file makes ext4 flush the whole
    // new file first (so that a crash cannot leave it empty), and the run would wait for all of it there. An output
    // written in one call is left to the usual write-back. The range is the new data alone, as each call walks the
    // pages of its range. Only a hint: where it is refused the data is written back as usual.
    if (output->written > output->writeBackStarted) {
        (void)sync_file_range(fd, output->writeBackStarted, output->written - output->writeBackStarted,
                              SYNC_FILE_RANGE_WRITE);
        output->writeBackStarted = output->written;
    }
    if (!WriteWhole(fd, data, size)) return Failed(false);
    output->written += off_t(size);
    return true;
}

bool CommitOutput(OutputFile* output) {
    // A signal that comes now waits until the target is either the old file or the whole new one.
    const HeldSignals held = HoldSignals();
    bool committed = false;
    switch (output->way) {
    case OutputWay::kInPlace: committed = CommitInPlace(output); break;
    case OutputWay::kNewFile:
        committed = output->newFile.name.empty() ? CommitUnnamedNewFile(output) : CommitNewFile(output);
        break;
    case OutputWay::kReplace: committed = CommitNewFile(output); break;
    }
    if (!committed) lastError = errno;
    const HeldSignals before = output->signalsHeld ? output->held : held;
    Release(output);
    RestoreSignals(before);
    return committed;
}

void DiscardOutput(OutputFile* output) {
    const HeldSignals held = HoldSignals();
    const HeldSignals before = output->signalsHeld ? output->held : held;
    Release(output);
    RestoreSignals(before);
}
