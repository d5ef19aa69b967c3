#include "files.h"

#include <windows.h>

#include <aclapi.h>

#include <cstdio>

#include "output_way.h"
#include "write_whole_win32.h"

struct InputFile {
    HANDLE handle;
};

// The output is written to a temporary file beside its target and put in its place once complete, so that a
// failed run leaves the target as it was. Until then the file is marked for deletion, so that the system removes
// it with its handle however the run ends, TerminateProcess included. The new file is given the DACL of the file it
// replaces, and read back: where the move would not leave that file the same file to its users (it has more than
// one link, an owner other than the process's, or a DACL the new file cannot be given), it is rewritten in place
// instead, as CREATE_ALWAYS would rewrite it, once the image is complete (ChooseWindowsOutputWay).
struct OutputFile {
    HANDLE handle;           // the temporary file, or the target itself in place
    std::string tempPath;
    std::string targetPath;
    bool replaces;           // a file was at targetPath when it was checked
    bool deletedWithHandle;
    bool inPlace;
    bool holdingCommits;     // in place, from the reservation to the end
};

namespace {

DWORD lastError = 0;

// Notes GetLastError() as the reason of a failure of the calls of files.h, and gives result.
template <typename T>
T Failed(T result) {
    lastError = GetLastError();
    return result;
}

// Closes a handle whose close cannot lose anything: one only read or looked at, or that of a run already failed.
void CloseUnchecked(HANDLE handle) {
    (void)CloseHandle(handle);
}

// Held while the temporary file is made and marked, and by the commit, and taken for good by the console control
// handler: a Ctrl+C never ends the run between the making of the file and its mark, nor half-way through a
// commit, so the target is either the old file or the whole new one, and nothing is left beside it.
SRWLOCK commitLock = SRWLOCK_INIT;

// Called on Ctrl+C, Ctrl+Break and the closing of the console, in a thread of its own. Returns FALSE, so that
// the default handler ends the process, which removes the temporary file with its handle, as soon as no file is
// being made or committed; the lock is never given back, so none is after.
BOOL WINAPI HoldCommits(DWORD) {
    AcquireSRWLockExclusive(&commitLock);
    return FALSE;
}

bool SetDeletedWithHandle(HANDLE handle, bool deleted) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::string DirectoryOf(const std::string& path) {
    size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return path.substr(0, separator + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : "";
}

// Opens a new temporary file in the target's directory; INVALID_HANDLE_VALUE when the directory refuses it.
HANDLE CreateTempBeside(const std::string& target, std::string* tempPath) {
    const std::string directory = DirectoryOf(target);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "~h2v%04lx%02x.tmp", GetCurrentProcessId() & 0xFFFF, attempt);
        *tempPath = directory + name;
        HANDLE handle = CreateFileA(tempPath->c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
    }
    return INVALID_HANDLE_VALUE;
}

// Whether path holds a file that the output may replace, in *exists, opened for writing in *previous; false when
// it holds something the output must not replace, or cannot be examined.
bool MayReplace(const std::string& path, bool* exists, HANDLE* previous) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    *exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!*exists) {
        // Only a name that holds nothing is free: one that cannot be examined (access denied) may hold a file.
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // CreateFileA with CREATE_ALWAYS refuses a hidden or a system file, and a run with full rights may replace a
    // read-only one unasked: all of them are checked here, as the file may be replaced by a move, not opened.
    const DWORD refused =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes & refused) {
        SetLastError(attributes & FILE_ATTRIBUTE_DIRECTORY ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
        return false;
    }
    // Opening the existing file as the output would be opened shows whether it can be written: it cannot while it
    // is held open without sharing, by this run as its input or by another program.
    *previous = CreateFileA(path.c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    return *previous != INVALID_HANDLE_VALUE;
}

// What of a file's security makes it the same file to its users: its owner and its DACL, as bytes to compare.
struct Security {
    std::string owner;     // the owner's SID
    std::string entries;   // the DACL's entries; empty for a null DACL
    bool daclPresent;
    bool daclProtected;    // inherits nothing from its directory
};

bool operator==(const Security& a, const Security& b) {
    return a.owner == b.owner && a.entries == b.entries && a.daclPresent == b.daclPresent &&
           a.daclProtected == b.daclProtected;
}

// Takes the owner and the DACL out of a security descriptor; false where it holds no valid owner.
bool DescribeSecurity(PSECURITY_DESCRIPTOR descriptor, Security* security) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL ownerDefaulted = FALSE, daclPresent = FALSE, daclDefaulted = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ACL_SIZE_INFORMATION size{};
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || !owner || !IsValidSid(owner) ||
        !GetSecurityDescriptorDacl(descriptor, &daclPresent, &dacl, &daclDefaulted) ||
        !GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        (dacl && !GetAclInformation(dacl, &size, sizeof size, AclSizeInformation))) {
        return false;
    }
    security->owner.assign(static_cast<const char*>(owner), GetLengthSid(owner));
    security->entries.clear();
    if (dacl) security->entries.assign(reinterpret_cast<const char*>(dacl + 1), size.AclBytesInUse - sizeof(ACL));
    security->daclPresent = daclPresent && dacl;
    security->daclProtected = (control & SE_DACL_PROTECTED) != 0;
    return true;
}

// The owner and the DACL of the file at path, as the system has them for a new open of it: where it derives them
// from something else (Wine, from the Unix permissions), what it derives, not what was set.
bool ReadSecurityOf(const std::string& path, Security* security) {
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    (void)GetFileSecurityA(path.c_str(), what, nullptr, 0, &size);
    if (size == 0) return false;
    std::string descriptor(size, '\0');
    return GetFileSecurityA(path.c_str(), what, &descriptor[0], size, &size) &&
           DescribeSecurity(&descriptor[0], security);
}

// Whether the system keeps a DACL as it is given. Wine derives a file's DACL from its Unix permissions and maps a
// DACL given back onto them with a loss (the group's bits follow the owner's: 0600 becomes 0660, 0666 becomes
// 0777), and its next reading of the file shows the DACL given all the same: there the DACL is compared, never
// given, lest a replacement widen the permissions.
bool KeepsGivenDacl() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return !ntdll || !GetProcAddress(ntdll, "wine_get_version");
}

// Gives the file open as temp, at tempPath, the DACL of the security descriptor wanted describes, and reads it
// back; whether it reads as given.
bool GiveDacl(PSECURITY_DESCRIPTOR descriptor, HANDLE temp, const std::string& tempPath, const Security& wanted) {
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return false;
    // Inherited entries come from the directory, the same for both files, unless the DACL is protected.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        (wanted.daclProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (SetSecurityInfo(temp, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr) != ERROR_SUCCESS) return false;
    Security given;
    return ReadSecurityOf(tempPath, &given) && given == wanted;
}

// What is known of the file open as previous for the choice of the way, the new file open as temp, at tempPath,
// given its DACL where it has another one. False when the previous file cannot be examined.
bool DescribePrevious(HANDLE previous, HANDLE temp, const std::string& tempPath, ReplacedWindowsFile* file) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(previous, &information)) return false;
    file->exists = true;
    file->links = information.nNumberOfLinks;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(previous, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // Read as the next to open the new file will find it, not as its handle remembers it.
    Security wanted, fresh;
    const bool described = DescribeSecurity(descriptor, &wanted) && ReadSecurityOf(tempPath, &fresh);
    if (described) {
        // The new file's owner is the process's: another's it cannot give without a privilege.
        file->ownerGiven = fresh.owner == wanted.owner;
        file->daclGiven = fresh == wanted || (KeepsGivenDacl() && GiveDacl(descriptor, temp, tempPath, wanted));
    }
    (void)LocalFree(descriptor);  // a leak at worst, in a process about to end
    return described;
}

// The path of the file open as handle, with the links on the way resolved; path itself where the system cannot
// tell.
std::string FinalPathOf(HANDLE handle, const std::string& path) {
    std::string final(MAX_PATH, '\0');
    for (;;) {
        DWORD size = GetFinalPathNameByHandleA(handle, &final[0], DWORD(final.size()), FILE_NAME_NORMALIZED);
        if (size == 0) return path;
        if (size < final.size()) return final.substr(0, size);
        final.resize(size);
    }
}

// Puts the complete temporary file in place of the target: over the file that was there, or, where nothing was,
// at a name still free, so that a file that came meanwhile is not replaced. The target is the file a symbolic link
// at the output path leads to, as the system's own open of the path would find it; the link stays. The replacement
// has the attributes and the security of a new file in its directory where those are the previous file's as well
// (otherwise the file is rewritten in place): ReplaceFileA, which would carry the old file's over, is not used, as
// under Wine it deletes the file that a symbolic link at the target leads to.
bool PutInPlace(const OutputFile* output) {
    return MoveFileExA(output->tempPath.c_str(), output->targetPath.c_str(),
                       output->replaces ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
}

// Drops the temporary file, whatever the results: a marked file goes with its handle, an unmarked one by its name.
void DiscardTemp(const OutputFile* output) {
    CloseUnchecked(output->handle);
    if (!output->deletedWithHandle) (void)DeleteFileA(output->tempPath.c_str());
}

}  // namespace

int LastFileError() {
    return int(lastError);
}

InputFile* OpenInput(const std::string& path) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failed(nullptr);
    return new InputFile{handle};
}

bool ReadInput(InputFile* input, char* buffer, size_t capacity, size_t* got) {
    DWORD read = 0;
    BOOL ok = ReadFile(input->handle, buffer, DWORD(capacity < (1u << 30) ? capacity : (1u << 30)), &read, nullptr);
    *got = ok ? read : 0;
    return ok != 0 || Failed(false);
}

void CloseInput(InputFile* input) {
    CloseUnchecked(input->handle);
    delete input;
}

OutputFile* CreateOutput(const std::string& path, const InputFile*) {
    bool exists;
    HANDLE previous = INVALID_HANDLE_VALUE;
    if (!MayReplace(path, &exists, &previous)) return Failed(nullptr);
    const std::string target = exists ? FinalPathOf(previous, path) : path;
    // Without the handler a Ctrl+C could end the run in the moment between making the file and marking it, or
    // between keeping it and moving it, and leave it there; without the mark a killed run leaves it. Neither is
    // worth refusing the run for.
    (void)SetConsoleCtrlHandler(HoldCommits, TRUE);
    std::string tempPath;
    AcquireSRWLockExclusive(&commitLock);
    HANDLE handle = CreateTempBeside(target, &tempPath);
    bool marked = handle != INVALID_HANDLE_VALUE && SetDeletedWithHandle(handle, true);
    ReleaseSRWLockExclusive(&commitLock);
    OutputFile* output = new OutputFile{handle, tempPath, target, exists, marked, false, false};
    ReplacedWindowsFile file{exists, 0, false, false};
    // A previous file that cannot be examined, or no new file beside it: rewritten in place.
    const bool described =
        exists && handle != INVALID_HANDLE_VALUE && DescribePrevious(previous, handle, tempPath, &file);
    if (exists && !described) file = ReplacedWindowsFile{true, 0, false, false};
    if (ChooseWindowsOutputWay(file) == OutputWay::kInPlace) {
        if (handle != INVALID_HANDLE_VALUE) DiscardTemp(output);
        output->handle = previous;
        output->inPlace = true;
        return output;
    }
    // The move needs the target closed; it was opened to be checked, nothing written.
    if (exists) CloseUnchecked(previous);
    if (handle == INVALID_HANDLE_VALUE) {
        delete output;
        return Failed(nullptr);
    }
    return output;
}

bool ReserveOutput(OutputFile* output, uint64_t size) {
    // A new file: whatever fails, the target stays as it was.
    if (!output->inPlace) return true;
    // From here the file changes: a Ctrl+C or a closed console waits until it is whole.
    AcquireSRWLockExclusive(&commitLock);
    output->holdingCommits = true;
    // The room for the image, where the file system reserves it (Wine does not); never less than the file holds,
    // which would cut it now.
    LARGE_INTEGER held;
    if (!GetFileSizeEx(output->handle, &held)) return Failed(false);
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = LONGLONG(size) > held.QuadPart ? LONGLONG(size) : held.QuadPart;
    if (SetFileInformationByHandle(output->handle, FileAllocationInfo, &allocation, sizeof allocation)) return true;
    const DWORD error = GetLastError();
    return error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_INVALID_PARAMETER || Failed(false);
}

bool WriteOutput(OutputFile* output, const char* data, size_t size) {
    return WriteWhole(output->handle, data, size) || Failed(false);
}

bool CommitOutput(OutputFile* output) {
    if (!output->holdingCommits) AcquireSRWLockExclusive(&commitLock);
    bool committed;
    if (output->inPlace) {
        // Cut where the image ends: the writes left the file pointer there.
        bool cut = SetEndOfFile(output->handle) != 0 || Failed(false);
        bool closed = CloseHandle(output->handle) != 0 || Failed(false);
        committed = cut && closed;
    } else {
        bool kept = !output->deletedWithHandle || SetDeletedWithHandle(output->handle, false) || Failed(false);
        bool closed = CloseHandle(output->handle) != 0 || Failed(false);
        committed = kept && closed && (PutInPlace(output) || Failed(false));
        // A file that was not kept went with its handle; one that could not be put in place is a leftover of ours.
        if (kept && !committed) (void)DeleteFileA(output->tempPath.c_str());
    }
    ReleaseSRWLockExclusive(&commitLock);
    delete output;
    return committed;
}

void DiscardOutput(OutputFile* output) {
    if (output->inPlace) {
        CloseUnchecked(output->handle);
    } else {
        DiscardTemp(output);
    }
    if (output->holdingCommits) ReleaseSRWLockExclusive(&commitLock);
    delete output;
}
