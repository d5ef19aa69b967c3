#include "files.h"

#include <windows.h>

#include <cstdio>

#include "write_whole_win32.h"

struct InputFile {
    HANDLE handle;
};

// The output is written to a temporary file beside its target and put in its place once complete, so that a
// failed run leaves the target as it was. Until then the file is marked for deletion, so that the system removes
// it with its handle however the run ends, TerminateProcess included.
struct OutputFile {
    HANDLE handle;
    std::string tempPath;
    std::string targetPath;
    bool replaces;  // a file was at targetPath when it was checked
    bool deletedWithHandle;
};

namespace {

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
        HANDLE handle = CreateFileA(tempPath->c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
    }
    return INVALID_HANDLE_VALUE;
}

// Whether path holds a file that the output may replace, in *exists; false when it holds something the output
// must not replace, or cannot be examined.
bool MayReplace(const std::string& path, bool* exists) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    *exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!*exists) {
        // Only a name that holds nothing is free: one that cannot be examined (access denied) may hold a file.
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // CreateFileA with CREATE_ALWAYS refuses a hidden or a system file, and a run with full rights may replace a
    // read-only one unasked: all of them are checked here, as the file is replaced by a move, not opened.
    const DWORD refused =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes & refused) return false;
    // Opening the existing file as the output would be opened shows whether it can be written: it cannot while it
    // is held open without sharing, by this run as its input or by another program.
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    (void)CloseHandle(probe);  // opened to see whether it can be, nothing written
    return true;
}

// Puts the complete temporary file in place of the target: over the file that was there, or, where nothing was,
// at a name still free, so that a file that came meanwhile is not replaced. A symbolic link at the target is
// replaced itself, the file it leads to left as it was. The replacement has the attributes and the security of a
// new file in its directory: ReplaceFileA, which would carry the old file's over, is not used, as under Wine it
// deletes the file that a symbolic link at the target leads to.
bool PutInPlace(const OutputFile* output) {
    return MoveFileExA(output->tempPath.c_str(), output->targetPath.c_str(),
                       output->replaces ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
}

}  // namespace

InputFile* OpenInput(const std::string& path) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return new InputFile{handle};
}

bool ReadInput(InputFile* input, char* buffer, size_t capacity, size_t* got) {
    DWORD read = 0;
    BOOL ok = ReadFile(input->handle, buffer, DWORD(capacity < (1u << 30) ? capacity : (1u << 30)), &read, nullptr);
    *got = ok ? read : 0;
    return ok != 0;
}

void CloseInput(InputFile* input) {
    (void)CloseHandle(input->handle);  // only read: closing it cannot lose anything
    delete input;
}

OutputFile* CreateOutput(const std::string& path, const InputFile*) {
    bool exists;
    if (!MayReplace(path, &exists)) return nullptr;
    // Without the handler a Ctrl+C could end the run in the moment between making the file and marking it, or
    // between keeping it and moving it, and leave it there; without the mark a killed run leaves it. Neither is
    // worth refusing the run for.
    (void)SetConsoleCtrlHandler(HoldCommits, TRUE);
    std::string tempPath;
    AcquireSRWLockExclusive(&commitLock);
    HANDLE handle = CreateTempBeside(path, &tempPath);
    bool marked = handle != INVALID_HANDLE_VALUE && SetDeletedWithHandle(handle, true);
    ReleaseSRWLockExclusive(&commitLock);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return new OutputFile{handle, tempPath, path, exists, marked};
}

bool WriteOutput(OutputFile* output, const char* data, size_t size) {
    return WriteWhole(output->handle, data, size);
}

bool CommitOutput(OutputFile* output) {
    AcquireSRWLockExclusive(&commitLock);
    bool kept = !output->deletedWithHandle || SetDeletedWithHandle(output->handle, false);
    bool closed = CloseHandle(output->handle) != 0;
    bool committed = kept && closed && PutInPlace(output);
    // A file that was not kept went with its handle; one that could not be put in place is a leftover of ours.
    if (kept && !committed) (void)DeleteFileA(output->tempPath.c_str());
    ReleaseSRWLockExclusive(&commitLock);
    delete output;
    return committed;
}

void DiscardOutput(OutputFile* output) {
    // Dropped whatever the results: a marked file goes with its handle, an unmarked one by its name.
    (void)CloseHandle(output->handle);
    if (!output->deletedWithHandle) (void)DeleteFileA(output->tempPath.c_str());
    delete output;
}
