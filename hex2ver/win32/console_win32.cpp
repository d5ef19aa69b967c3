#include "console.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "messages.h"
#include "wide_console_win32.h"
#include "write_whole_win32.h"

namespace {

// Writes text to a standard handle, every line feed preceded by a carriage return, as a text-mode stream of the
// console would write it. A console gets it as UTF-16, so that it reads right whatever the console's code page; a
// file or a pipe gets it converted from the ANSI code page into the OEM one, as that stream would. The C runtime's
// streams are not used, as they do not report failed writes on every Windows (Wine's, for one).
bool WriteConsoleText(DWORD standardHandle, const std::string& text) {
    HANDLE handle = GetStdHandle(standardHandle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    std::string lines;
    for (char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    DWORD mode;
    if (GetConsoleMode(handle, &mode)) {
        // A text that cannot be converted goes out as the bytes below rather than not at all.
        const std::wstring wide = WideText(lines, kTextsCodePage);
        if (lines.empty() || !wide.empty()) return WriteWholeToConsole(handle, wide);
    }
    std::vector<char> oem(lines.size() + 1);
    // CharToOemA fails only on a null pointer; the text then goes out unconverted rather than not at all.
    if (!CharToOemA(lines.c_str(), oem.data())) std::copy(lines.begin(), lines.end(), oem.begin());
    return WriteWhole(handle, oem.data(), lines.size());
}

}  // namespace

bool PrintConsole(const std::string& text) {
    if (WriteConsoleText(STD_OUTPUT_HANDLE, text)) return true;
    PrintConsoleError(text);
    return false;
}

void PrintConsoleError(const std::string& text) {
    // Standard error is the last place left to tell anything.
    (void)WriteConsoleText(STD_ERROR_HANDLE, text);
}

bool StandardErrorIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

uint64_t MonotonicMilliseconds() {
    return GetTickCount64();
}

bool DrawStatusLine(const std::string& text) {
    return WriteConsoleText(STD_ERROR_HANDLE, "\r" + text);
}

void ClearStatusLine(size_t width) {
    // Blanks over the line, as a console need not understand the terminal's erase sequence; each character of the
    // line, a byte of the text, takes one cell.
    (void)WriteConsoleText(STD_ERROR_HANDLE, "\r" + std::string(width, ' ') + "\r");
}
