#include "file_attributes_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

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

// Whether the system's answer to a change means that it refuses the change, as opposed to failing.
bool IsRefusal(int error) {
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EINVAL || error == EROFS ||
           error == ENOSPC || error == EDQUOT || error == E2BIG;
}

GiveResult Refused() {
    return IsRefusal(errno) ? GiveResult::kNotGiven : GiveResult::kFailed;
}

// Makes the extended attributes of fd those wanted, where it has those had now.
GiveResult SetAttributes(int fd, const Attributes& wanted, const Attributes& had) {
    for (const auto& attribute : had) {
        if (wanted.count(attribute.first)) continue;
        if (fremovexattr(fd, attribute.first.c_str()) != 0) return Refused();
    }
    for (const auto& attribute : wanted) {
        const auto found = had.find(attribute.first);
        if (found != had.end() && found->second == attribute.second) continue;
        const std::string& value = attribute.second;
        if (fsetxattr(fd, attribute.first.c_str(), value.data(), value.size(), 0) != 0) return Refused();
    }
    return GiveResult::kGiven;
}

GiveResult GiveAttributes(int previous, int fd) {
    Attributes wanted, had;
    bool previousListed = false, listed = false;
    if (!ReadAttributes(previous, &wanted, &previousListed)) return GiveResult::kFailed;
    if (!ReadAttributes(fd, &had, &listed)) return GiveResult::kFailed;
    if (!previousListed || !listed) return GiveResult::kNotGiven;
    const GiveResult set = SetAttributes(fd, wanted, had);
    if (set != GiveResult::kGiven) return set;
    Attributes now;
    if (!ReadAttributes(fd, &now, &listed)) return GiveResult::kFailed;
    return now == wanted ? GiveResult::kGiven : GiveResult::kNotGiven;
}

}  // namespace

bool ReadAttributes(int fd, Attributes* attributes, bool* listed) {
    attributes->clear();
    std::string names;
    if (!ReadSized([fd](char* buffer, size_t size) { return flistxattr(fd, buffer, size); }, &names)) {
        *listed = false;
        return errno == ENOTSUP;
    }
    *listed = true;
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

GiveResult GiveSameFile(int previous, const struct stat& previousInfo, int fd, bool complete) {
    const mode_t mode = previousInfo.st_mode & (complete ? 07777 : 01777);
    if (fchown(fd, previousInfo.st_uid, previousInfo.st_gid) != 0) return Refused();
    const GiveResult attributes = GiveAttributes(previous, fd);
    if (attributes != GiveResult::kGiven) return attributes;
    // Last: a change of owner or of attributes may clear set-id bits, and an ACL is the permissions' other half.
    if (fchmod(fd, mode) != 0) return Refused();
    struct stat given;
    if (fstat(fd, &given) != 0) return GiveResult::kFailed;
    const bool stuck = given.st_uid == previousInfo.st_uid && given.st_gid == previousInfo.st_gid &&
                       (given.st_mode & 07777) == mode;
    return stuck ? GiveResult::kGiven : GiveResult::kNotGiven;
}
