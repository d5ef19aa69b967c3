#include "console.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "write_whole_win32.h"

namespace {

// Writes text to a standard handle as a text-mode stream of the console would: converted from the ANSI code page
// into the OEM one, every line feed preceded by a carriage return. The C runtime's streams are not used, as they
// do not report failed writes on every Windows (Wine's, for one).
bool WriteConsoleText(DWORD standardHandle, const std::string& text) {
    std::vector<char> oem(text.size() + 1);
    // CharToOemA fails only on a null pointer; the text then goes out unconverted rather than not at all.
    if (!CharToOemA(text.c_str(), oem.data())) std::copy(text.begin(), text.end(), oem.begin());
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (oem[i] == '\n') lines += '\r';
        lines += oem[i];
    }
    HANDLE handle = GetStdHandle(standardHandle);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && WriteWhole(handle, lines.data(), lines.size());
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
