// Writing a whole buffer to a Win32 handle, for the files and the console.
#pragma once

#include <windows.h>

#include <cstddef>

// Writes all of data to handle, however many calls that takes; false when a write fails or writes nothing, with
// GetLastError() set.
inline bool WriteWhole(HANDLE handle, const char* data, size_t size) {
    while (size > 0) {
        DWORD chunk = DWORD(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);  // nothing written, no error told: no room
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}
