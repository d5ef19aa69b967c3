/*
 * Tests three choices about writing output over a file: how to replace an existing file on POSIX
 * and on Windows, and whether a file in a sticky directory may be taken over. Each table row holds
 * a name, the inputs and the expected enum value, and PrintTo shows just the name when a row
 * fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "output_way.h"

namespace {

// The writer's user id and another user's, then groups the writer belongs to (kUsers, kDevs) and
// one it does not (kWheel); the values need only differ.
constexpr uint32_t kRoot = 0, kDave = 1502, kAlice = 1501;
constexpr uint32_t kUsers = 100, kDevs = 1600, kWheel = 10;

// The last flag of a process is sight of trusted.* attributes, as the comment below shows for the
// writer.
const Process kRootProcess{kRoot, {kRoot}, true, true};
const Process kDaveProcess{kDave, {kUsers, kDevs}, false, false};
// A program given the capability to see trusted.* attributes alone, as a service may be.
const Process kDaveSeeingTrusted{kDave, {kUsers, kDevs}, false, true};

struct WayCase {
    const char* name;
    ReplacedFile file;
    Process process;
    OutputWay way;
};

// Rows print as their names in failure output.
void PrintTo(const WayCase& c, std::ostream* os) {
    *os << c.name;
}

class ChooseOutputWayTest : public testing::TestWithParam<WayCase> {};

TEST_P(ChooseOutputWayTest, NewFileOnlyWhereItCanBeTheSameFile) {
    EXPECT_EQ(ChooseOutputWay(GetParam().file, GetParam().process), GetParam().way);
}

// Files read as: exists, link count, owner, group, and whether their attributes can be listed.
// kNewFile comes only when no file exists. kReplace needs exactly one link: root also needs
// listable attributes, and any other writer must own the file, be in its group through any of its
// groups, and see trusted attributes. Every other case writes in place, a link count of 0
// included.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseOutputWayTest,
    testing::Values(
        WayCase{"nothing there", {false, 0, 0, 0, false}, kDaveProcess, OutputWay::kNewFile},
        WayCase{"nothing there, root", {false, 0, 0, 0, false}, kRootProcess, OutputWay::kNewFile},
        WayCase{"root, another user's file", {true, 1, kAlice, kDevs, true}, kRootProcess, OutputWay::kReplace},
        WayCase{"root, a second link", {true, 2, kAlice, kDevs, true}, kRootProcess, OutputWay::kInPlace},
        WayCase{"root, attributes the file system does not list", {true, 1, kAlice, kDevs, false}, kRootProcess,
                OutputWay::kInPlace},
        // trusted.* attributes are invisible to it: a rename would drop them.
        WayCase{"own file, no sight of trusted attributes", {true, 1, kDave, kUsers, true}, kDaveProcess,
                OutputWay::kInPlace},
        WayCase{"own file, seeing trusted attributes", {true, 1, kDave, kUsers, true}, kDaveSeeingTrusted,
                OutputWay::kReplace},
        WayCase{"own file, a supplementary group", {true, 1, kDave, kDevs, true}, kDaveSeeingTrusted,
                OutputWay::kReplace},
        WayCase{"own file, a group the writer is not in", {true, 1, kDave, kWheel, true}, kDaveSeeingTrusted,
                OutputWay::kInPlace},
        WayCase{"another user's file", {true, 1, kAlice, kUsers, true}, kDaveSeeingTrusted, OutputWay::kInPlace},
        WayCase{"own file, two links", {true, 2, kDave, kUsers, true}, kDaveSeeingTrusted, OutputWay::kInPlace},
        WayCase{"own file, no links counted", {true, 0, kDave, kUsers, true}, kDaveSeeingTrusted,
                OutputWay::kInPlace}));

struct StickyCase {
    const char* name;
    StickyRule rule;
    TakeOverVerdict verdict;
};

void PrintTo(const StickyCase& c, std::ostream* os) {
    *os << c.name;
}

class ProtectedRegularVerdictTest : public testing::TestWithParam<StickyCase> {};

// With level 0 any take-over is allowed. A file owned by neither the writer nor the directory's
// owner, in a sticky directory, is refused at level 1 when the directory is world-writable, and at
// level 2 when it is group- or world-writable. At level -1 the cases a level could refuse go to
// the kernel, and the cases no level refuses stay allowed.
TEST_P(ProtectedRegularVerdictTest, AsTheKernelRules) {
    EXPECT_EQ(ProtectedRegularVerdict(GetParam().rule), GetParam().verdict);
}

constexpr auto kAllowed = TakeOverVerdict::kAllowed;
constexpr auto kRefused = TakeOverVerdict::kRefused;
constexpr auto kKernel = TakeOverVerdict::kKernelDecides;

// The rows: the file's owner, the writer, the directory's mode and owner, the level.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtectedRegularVerdictTest,
    testing::Values(StickyCase{"level 0", {kAlice, kRoot, 01777, kRoot, 0}, kAllowed},
                    StickyCase{"level 1, world-writable", {kAlice, kRoot, 01777, kRoot, 1}, kRefused},
                    StickyCase{"level 2, world-writable", {kAlice, kRoot, 01777, kRoot, 2}, kRefused},
                    StickyCase{"level 1, group-writable", {kAlice, kRoot, 01770, kRoot, 1}, kAllowed},
                    StickyCase{"level 2, group-writable", {kAlice, kRoot, 01770, kRoot, 2}, kRefused},
                    StickyCase{"level 2, writable by its owner alone", {kAlice, kRoot, 01755, kRoot, 2}, kAllowed},
                    StickyCase{"the directory owner's file", {kAlice, kRoot, 01777, kAlice, 2}, kAllowed},
                    StickyCase{"the writer's own file", {kDave, kDave, 01777, kRoot, 2}, kAllowed},
                    StickyCase{"no sticky bit", {kAlice, kRoot, 0777, kRoot, 2}, kAllowed},
                    // The level unknown: the kernel's own open decides, where the level would.
                    StickyCase{"level unknown, world-writable", {kAlice, kRoot, 01777, kRoot, -1}, kKernel},
                    StickyCase{"level unknown, group-writable", {kAlice, kRoot, 01770, kRoot, -1}, kKernel},
                    StickyCase{"level unknown, own file", {kDave, kDave, 01777, kRoot, -1}, kAllowed},
                    StickyCase{"level unknown, no sticky bit", {kAlice, kRoot, 0777, kRoot, -1}, kAllowed}));

struct WindowsCase {
    const char* name;
    ReplacedWindowsFile file;
    OutputWay way;
};

void PrintTo(const WindowsCase& c, std::ostream* os) {
    *os << c.name;
}

class ChooseWindowsOutputWayTest : public testing::TestWithParam<WindowsCase> {};

// Files read as: exists, link count, whether the owner can be given, whether the DACL can be
// given. kReplace needs one link and both of these, kNewFile needs no file, and anything else is
// kInPlace.
TEST_P(ChooseWindowsOutputWayTest, MovedOverOnlyWhereOwnerAndDaclAreGiven) {
    EXPECT_EQ(ChooseWindowsOutputWay(GetParam().file), GetParam().way);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseWindowsOutputWayTest,
    testing::Values(WindowsCase{"nothing there", {false, 0, false, false}, OutputWay::kNewFile},
                    WindowsCase{"owner and DACL given", {true, 1, true, true}, OutputWay::kReplace},
                    WindowsCase{"a second link", {true, 2, true, true}, OutputWay::kInPlace},
                    WindowsCase{"an owner it cannot give", {true, 1, false, true}, OutputWay::kInPlace},
                    WindowsCase{"a DACL it cannot give", {true, 1, true, false}, OutputWay::kInPlace}));

}  // namespace
