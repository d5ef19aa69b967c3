// Text on a Windows console, and in a message box, as UTF-16, which they show whatever the system's code pages: a
// Russian text on a console of code page 437 or 1252, which have no Cyrillic letters.
#pragma once

#include <windows.h>

#include <string>

// text, in codePage, as UTF-16; empty when text is empty or cannot be converted.
inline std::wstring WideText(const std::string& text, UINT codePage) {
    const int size = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(size), L'\0');
    if (size == 0 || MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), &wide[0], size) != size) {
        return L"";
    }
    return wide;
}

// Writes all of text to a console, however many calls that takes; false when a write fails, with GetLastError()
// set.
inline bool WriteWholeToConsole(HANDLE console, const std::wstring& text) {
    const wchar_t* next = text.data();
    size_t size = text.size();
    while (size > 0) {
        // Pieces small enough for the console's buffer on every Windows.
        DWORD chunk = DWORD(size < 8192 ? size : 8192);
        DWORD written = 0;
        if (!WriteConsoleW(console, next, chunk, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        next += written;
        size -= written;
    }
    return true;
}
