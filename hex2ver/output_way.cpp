/*
 * Chooses how a finished word image takes the place of the file at its path, from facts gathered
 * elsewhere. ChooseOutputWay (Linux) and ChooseWindowsOutputWay pick a new file, a renamed
 * replacement or an in-place rewrite. ProtectedRegularVerdict applies the sticky-directory rule to
 * opening an existing file with O_CREAT. Each is a pure function of its arguments, and they share
 * no state.
 */
#include "output_way.h"

#include <algorithm>

namespace {

// Octal permission bits: the sticky bit, group-writable and others-writable.
constexpr uint32_t kSticky = 01000;
constexpr uint32_t kGroupWritable = 0020;
constexpr uint32_t kOthersWritable = 0002;

bool MayGiveOwnerAndGroup(const ReplacedFile& file, const Process& process) {
    if (process.mayGiveAnyOwner) return true;
    const bool inGroup = std::find(process.groups.begin(), process.groups.end(), file.group) != process.groups.end();
    return file.owner == process.user && inGroup;
}

}  // namespace

OutputWay ChooseOutputWay(const ReplacedFile& file, const Process& process) {
    if (!file.exists) return OutputWay::kNewFile;
    const bool sameFileGivable = file.links == 1 && file.attributesListed && process.seesTrustedAttributes &&
                                 MayGiveOwnerAndGroup(file, process);
    return sameFileGivable ? OutputWay::kReplace : OutputWay::kInPlace;
}

TakeOverVerdict ProtectedRegularVerdict(const StickyRule& rule) {
    // The kernel's own order: the cases the rule leaves alone whatever its level, then the level.
    if (!(rule.directoryMode & kSticky) || rule.fileOwner == rule.user || rule.fileOwner == rule.directoryOwner) {
        return TakeOverVerdict::kAllowed;
    }
    if (!(rule.directoryMode & (kOthersWritable | kGroupWritable))) return TakeOverVerdict::kAllowed;
    if (rule.level < 0) return TakeOverVerdict::kKernelDecides;
    // Level 1 refuses only where others may write, and level 2 refuses where the group may write
    // as well. So a directory with mode 01775 is allowed at level 1 and refused at level 2.
    const bool refused = (rule.level >= 1 && (rule.directoryMode & kOthersWritable)) || rule.level >= 2;
    return refused ? TakeOverVerdict::kRefused : TakeOverVerdict::kAllowed;
}

OutputWay ChooseWindowsOutputWay(const ReplacedWindowsFile& file) {
    if (!file.exists) return OutputWay::kNewFile;
    return file.links == 1 && file.ownerGiven && file.daclGiven ? OutputWay::kReplace : OutputWay::kInPlace;
}
