// How the word image takes the place of what is at its path: the decisions of the file layer, as plain functions of
// what was found, so that each can be tried on every case without the privileges and file systems that make them.
#pragma once

#include <cstdint>
#include <vector>

enum class OutputWay {
    kNewFile,   // nothing was there: a new file takes the free name once it is complete
    kReplace,   // a new file, made the same file as the previous one to its users, is renamed over it when complete
    kInPlace,   // the previous file itself is rewritten once the image is complete, as a shell's > rewrites it
};

// What is known of the file at the output path and of the process that would replace it (Linux).
struct ReplacedFile {
    bool exists;
    uint64_t links;
    uint32_t owner;
    uint32_t group;
    bool attributesListed;      // its extended attributes could be listed (false: the file system keeps none it shows)
};

struct Process {
    uint32_t user;                      // the effective user
    std::vector<uint32_t> groups;       // the effective group and the supplementary ones
    bool mayGiveAnyOwner;               // CAP_CHOWN
    bool seesTrustedAttributes;         // CAP_SYS_ADMIN: trusted.* attributes are listed to it
};

// The way a Linux run writes its image. A new file replaces the previous one only where it can be made the same
// file to those who use it: one name, an owner and group the process may give, and every extended attribute
// known to the process (a process that cannot see trusted.* attributes cannot carry them over). Everywhere else
// the previous file is rewritten in place.
OutputWay ChooseOutputWay(const ReplacedFile& file, const Process& process);

// What the kernel's rule for files in sticky directories (fs.protected_regular) says of opening a file that is
// there already with O_CREAT, as a shell's > opens it.
enum class TakeOverVerdict { kAllowed, kRefused, kKernelDecides };

struct StickyRule {
    uint32_t fileOwner;
    uint32_t user;              // the effective user of the process
    uint32_t directoryMode;     // the directory's permission bits, sticky bit included
    uint32_t directoryOwner;
    int level;                  // 0, 1 or 2; -1 where it cannot be read: then the kernel's own open decides
};

TakeOverVerdict ProtectedRegularVerdict(const StickyRule& rule);

// What is known of the file at the output path on Windows, and of the new file made beside it.
struct ReplacedWindowsFile {
    bool exists;
    uint32_t links;
    bool ownerGiven;    // the new file's owner reads back as the previous file's
    bool daclGiven;     // the new file's DACL reads back as the previous file's
};

// The way a Windows run writes its image: a new file moved over the previous one where it could be given that
// file's owner and DACL; in place where the file has a second link, or where either could not be given.
OutputWay ChooseWindowsOutputWay(const ReplacedWindowsFile& file);
