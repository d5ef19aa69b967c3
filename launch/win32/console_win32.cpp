#include "console.h"

#include <windows.h>

#include <string>
#include <vector>

#include "system_message_win32.h"
#include "wide_console_win32.h"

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
        // At most 1 GiB a call: a size beyond what a DWORD holds is written in pieces, not cut.
        DWORD chunk = DWORD(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, next, chunk, &written, nullptr)) {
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

// text, UTF-8, with each line feed preceded by a carriage return.
std::string WithCarriageReturns(const std::string& text) {
    std::string lines;
    for (char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    return lines;
}

// text, UTF-8, in the code page the console shows (with no console, the OEM one, as a console would have), each
// line feed preceded by a carriage return. A character the code page lacks becomes the system's default one; should
// a conversion fail, the text goes out unconverted rather than not at all.
std::string ConsoleText(const std::string& text) {
    const std::string lines = WithCarriageReturns(text);
    const int wideSize = MultiByteToWideChar(CP_UTF8, 0, lines.data(), int(lines.size()), nullptr, 0);
    std::wstring wide(size_t(wideSize), L'\0');
    if (wideSize == 0 ||
        MultiByteToWideChar(CP_UTF8, 0, lines.data(), int(lines.size()), &wide[0], wideSize) != wideSize) {
        return lines;
    }
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0) codePage = GetOEMCP();
    const int size = WideCharToMultiByte(codePage, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
    std::string converted(size_t(size), '\0');
    if (size == 0 ||
        WideCharToMultiByte(codePage, 0, wide.data(), wideSize, &converted[0], size, nullptr, nullptr) != size) {
        return lines;
    }
    return converted;
}

// Writes text, in codePage, to a standard handle: a console gets it as UTF-16, which it shows whatever its own code
// page; a file or a pipe, or a console where text cannot be converted, gets the bytes of redirected. False, with the
// system's reason in *reason, when it cannot be written whole.
bool WriteTo(DWORD standardHandle, const std::string& text, UINT codePage, const std::string& redirected,
             std::string* reason) {
    HANDLE handle = GetStdHandle(standardHandle);
    DWORD mode;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        const std::wstring wide = WideText(text, codePage);
        if (text.empty() || !wide.empty()) {
            if (WriteWholeToConsole(handle, wide)) return true;
            *reason = SystemMessage(GetLastError());
            return false;
        }
    }
    return WriteWhole(standardHandle, redirected, reason);
}

}  // namespace

bool WriteLine(const std::string& text, std::string* reason) {
    return WriteTo(STD_OUTPUT_HANDLE, text + "\r\n", CP_ACP, text + "\r\n", reason);
}

bool WriteText(const std::string& text, std::string* reason) {
    return WriteTo(STD_OUTPUT_HANDLE, WithCarriageReturns(text), CP_UTF8, ConsoleText(text), reason);
}

void WriteErrorLine(const std::string& text) {
    std::vector<char> oem(text.size() + 1);
    // CharToOemA fails only on a null pointer; the text then goes out unconverted rather than not at all.
    if (!CharToOemA(text.c_str(), oem.data())) oem.assign(text.c_str(), text.c_str() + text.size() + 1);
    std::string ignored;
    // Nowhere left to tell.
    (void)WriteTo(STD_ERROR_HANDLE, text + "\r\n", CP_ACP, std::string(oem.data()) + "\r\n", &ignored);
}
