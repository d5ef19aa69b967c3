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
        const std::wstring wide = WideText(lines);
        if (lines.empty() || !wide.empty()) return WriteWholeToConsole(handle, wide);
    }
    std::vector<char> oem(lines.size() + 1);
    // CharToOemA fails only on a null pointer; the text then goes out unconverted rather than not at all.
    if (!CharToOemA(lines.c_str(), oem.data())) std::copy(lines.begin(), lines.end(), oem.begin());
    return WriteWhole(handle, oem.data(), lines.size());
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
    // Blanks over the line, as a console need not understand the terminal's erase sequence; each character of the
    // line, a byte of the text, takes one cell.
    (void)WriteConsoleText(STD_ERROR_HANDLE, "\r" + std::string(progressWidth, ' ') + "\r");
    progressWidth = 0;
}
