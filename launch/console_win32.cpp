#include "console.h"

#include <windows.h>

#include <vector>

#include "system_message_win32.h"

namespace {

// Writes all of data to a standard handle with WriteFile rather than the C runtime's streams, which do not report
// failed writes on every Windows (Wine's, for one); false, with the system's reason in *reason, when that fails.
bool WriteWhole(DWORD standardHandle, const std::string& data, std::string* reason) {
    HANDLE handle = GetStdHandle(standardHandle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        *reason = SystemMessage(ERROR_INVALID_HANDLE);
        return false;
    }
    const char* next = data.data();
    size_t size = data.size();
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, next, DWORD(size), &written, nullptr)) {
            *reason = SystemMessage(GetLastError());
            return false;
        }
        if (written == 0) {
            *reason = "nothing was written";
            return false;
        }
        next += written;
        size -= written;
    }
    return true;
}

}  // namespace

bool WriteLine(const std::string& text, std::string* reason) {
    return WriteWhole(STD_OUTPUT_HANDLE, text + "\r\n", reason);
}

void WriteErrorLine(const std::string& text) {
    std::vector<char> oem(text.size() + 1);
    // CharToOemA fails only on a null pointer; the text then goes out unconverted rather than not at all.
    if (!CharToOemA(text.c_str(), oem.data())) oem.assign(text.c_str(), text.c_str() + text.size() + 1);
    std::string ignored;
    (void)WriteWhole(STD_ERROR_HANDLE, std::string(oem.data()) + "\r\n", &ignored);  // nowhere left to tell
}
