// What makes a new file the same file as the one it replaces to those who use it: owner, group, extended attributes
// (the ACL among them) and permissions, given and read back (Linux).
#pragma once

#include <map>
#include <string>
#include <sys/stat.h>

typedef std::map<std::string, std::string> Attributes;

// Reads the extended attributes of the file open as fd. *listed is false, and the answer true, where the file system
// keeps none it shows (ENOTSUP): what it keeps cannot be carried over then. False, with errno set, on an error.
bool ReadAttributes(int fd, Attributes* attributes, bool* listed);

enum class GiveResult {
    kGiven,      // every one of them reads back as given
    kNotGiven,   // one of them is refused or does not stick: the file cannot be made the same file
    kFailed,     // the system failed (errno set): the run cannot go on
};

// Gives the file open as fd what previous, described by previousInfo, has: owner and group, extended attributes
// (those fd has of its own, as an ACL its directory gave it, removed) and permissions, set last; then reads them
// back. The set-id bits only once the file is complete: no partial file carries them, and a change of owner and a
// write clear them anyway.
GiveResult GiveSameFile(int previous, const struct stat& previousInfo, int fd, bool complete);
