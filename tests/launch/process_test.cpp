#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "process.h"

namespace {

TEST(StartProcessTest, BlankLineStartsNothing) {
    for (const char* line : {"", " ", " \t "}) {
        std::string reason;
        EXPECT_FALSE(StartProcess(line, &reason)) << '"' << line << '"';
        EXPECT_EQ(reason, "the command line names no program");
    }
}

// The binfmt_misc entry that hands the programs of this processor to qemu's user-mode emulation where it is enabled
// (scripts/binfmt.sh registers it for the processors the kernel cannot run); none for the processors it runs.
const char* QemuEntry() {
#if defined(__aarch64__)
    return "/proc/sys/fs/binfmt_misc/qemu-aarch64";
#elif defined(__arm__)
    return "/proc/sys/fs/binfmt_misc/qemu-arm";
#elif defined(__i386__) && !defined(_WIN32)
    return "/proc/sys/fs/binfmt_misc/qemu-i386";
#else
    return nullptr;
#endif
}

bool UnderQemu() {
    if (!QemuEntry()) return false;
    std::ifstream entry(QemuEntry());
    std::string state;
    return entry >> state && state == "enabled";
}

TEST(StartProcessTest, MissingProgramGivesTheSystemsReason) {
    // qemu runs the vfork of posix_spawn as a fork: the child's failed exec cannot reach the caller.
    if (UnderQemu()) GTEST_SKIP() << "under qemu a failed exec cannot be reported";
    std::string reason;
    EXPECT_FALSE(StartProcess("no-such-program-for-launch-tests argument", &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\r'), std::string::npos) << reason;
}

#ifdef _WIN32
// Such a line cannot reach launch through its own command line, which has the same limit; only a direct call shows
// that it is refused before CreateProcessA is asked.
TEST(StartProcessTest, LineLongerThanCreateProcessTakesIsRefused) {
    std::string reason;
    EXPECT_FALSE(StartProcess("prog " + std::string(32762, 'x'), &reason));
    EXPECT_EQ(reason, "the command line is longer than 32766 characters");
}
#endif

}  // namespace
