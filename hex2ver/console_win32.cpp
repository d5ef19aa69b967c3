#include "console.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "messages.h"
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

// The one progress line of the run.
bool progressOnConsole = false;  // StartProgress was called, and standard error is a console
DWORD progressStart = 0;
DWORD progressDrawnAt = 0;
size_t progressWidth = 0;  // the characters of the line drawn last; 0 while none is drawn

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

void StartProgress() {
    DWORD mode;
    progressOnConsole = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    progressStart = GetTickCount();
}

void ShowProgress(uint64_t written, uint64_t total) {
    if (!progressOnConsole) return;
    // A second after the work began for the first line, a tenth of a second after the last one for each further
    // one. The difference of two tick counts is right across the count's wrap-around as well.
    const DWORD now = GetTickCount();
    if (progressWidth == 0 ? now - progressStart < 1000 : now - progressDrawnAt < 100) return;
    // The line only grows as the count does, so that each one covers the last. A line that cannot be drawn is no
    // failure of the run.
    const std::string line = ProgressMessage(written, total);
    if (WriteConsoleText(STD_ERROR_HANDLE, "\r" + line)) {
        progressWidth = line.size();
        progressDrawnAt = now;
    }
}

void EndProgress() {
    if (progressWidth == 0) return;
    // Blanks over the line, as a console need not understand the terminal's erase sequence; a code page 866
    // character is one byte wide.
    (void)WriteConsoleText(STD_ERROR_HANDLE, "\r" + std::string(progressWidth, ' ') + "\r");
    progressWidth = 0;
}
