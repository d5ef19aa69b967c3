// What a run's output takes the place of, and the directory it lies in, held open from the checks to the commit so
// that every name is looked up there: a directory renamed or replaced by a link meanwhile cannot send the output
// elsewhere (Linux).
#pragma once

#include <string>
#include <sys/stat.h>

struct Target {
    int directory;      // held open (O_PATH); -1 when it could not be opened
    std::string name;   // the target's name in directory
    bool exists;
    struct stat info;   // what was there when looked up
};

// Looks up what the output at path replaces. A symbolic link there is followed exactly where the system's own open
// would follow it for this process, the kernel resolving it under its protections (fs.protected_symlinks refuses
// another user's link in a sticky world-writable directory); then the file it leads to is the target. False, with
// errno set, when path cannot be looked up, or is a link that cannot be followed or leads to nothing.
bool FindTarget(const std::string& path, Target* target);

// Opens the file found at the target for writing, as the system would open it for this process (permissions, ACL,
// a file being run, a lease another holds, which is waited for, the file system's own refusals), and checks that
// it may be replaced: a regular file, still the one looked up, with some write permission (one without any counts
// as read-only even for root, as the read-only attribute does), not the file inputInfo describes, and one the
// kernel's rule for sticky directories would let this process take over. The descriptor, with *info what it is;
// -1, with errno set, when it may not be replaced.
int OpenPrevious(const Target& target, const struct stat& inputInfo, struct stat* info);

// Whether the name in directory holds the file info describes; false, with errno set (EEXIST where another file
// took it), when it does not.
bool NameHolds(int directory, const std::string& name, const struct stat& info);

// The number of links of the file open as fd, as the file system has it now: a FUSE file system's cache may still
// count a link just removed. False, with errno set, when it cannot be told.
bool CurrentLinkCount(int fd, unsigned long long* links);
