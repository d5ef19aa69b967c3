#include "files.h"

#include <windows.h>

#include <aclapi.h>

#include <cstdio>

#include "write_whole_win32.h"

struct InputFile {
    HANDLE handle;
};

// The output is written to a temporary file beside its target and put in its place once complete, so that a
// failed run leaves the target as it was. Until then the file is marked for deletion, so that the system removes
// it with its handle however the run ends, TerminateProcess included. A target that the move would not leave the
// same file to its users (it has more than one link, or permissions of its own that a new file in its directory
// would not get) is rewritten in place instead, as CREATE_ALWAYS would rewrite it, once the image is complete.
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
        HANDLE handle = CreateFileA(tempPath->c_str(), GENERIC_WRITE | DELETE | READ_CONTROL, 0, nullptr,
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

// The DACL of the file open as handle, in *bytes (empty for a null DACL, which counts as entries of its own), and
// whether it has entries of its own rather than inherited ones; false when it cannot be read.
bool ReadDacl(HANDLE handle, std::string* bytes, bool* explicitEntries) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bytes->clear();
    *explicitEntries = dacl == nullptr;
    if (dacl) {
        bytes->assign(reinterpret_cast<const char*>(dacl), dacl->AclSize);
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACE_HEADER* ace;
            if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && !(ace->AceFlags & INHERITED_ACE)) {
                *explicitEntries = true;
            }
        }
    }
    (void)LocalFree(descriptor);  // a leak at worst, in a process about to end
    return true;
}

// Whether the move of the new file open as temp over the one open as previous would not leave it the same file to
// its users: it has more than one link, or entries of its own in its DACL that the new file does not have (Wine
// makes a file's DACL of its Unix permissions, all of them its own, so that a file whose permissions differ from a
// new one's is rewritten in place there). Where that cannot be told, it is rewritten in place.
bool RewriteInPlace(HANDLE previous, HANDLE temp) {
    BY_HANDLE_FILE_INFORMATION information;
    std::string previousDacl, tempDacl;
    bool previousExplicit, tempExplicit;
    return !GetFileInformationByHandle(previous, &information) || information.nNumberOfLinks > 1 ||
           !ReadDacl(previous, &previousDacl, &previousExplicit) || !ReadDacl(temp, &tempDacl, &tempExplicit) ||
           (previousExplicit && previousDacl != tempDacl);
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
    if (exists && (handle == INVALID_HANDLE_VALUE || RewriteInPlace(previous, handle))) {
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
