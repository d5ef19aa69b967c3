#include "dialogs.h"

#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <string>
#include <vector>

#include "console.h"
#include "messages.h"
#include "wide_console_win32.h"

namespace {

// The open-file record without the fields appended after lpTemplateName: 76 bytes in the 32-bit layout.
constexpr DWORD kOpenFileRecordSize = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
static_assert(sizeof(void*) != 4 || kOpenFileRecordSize == 76, "the 32-bit record is 76 bytes");

// The file dialog's library is loaded only when the dialog is to be shown: imported, it and the shell libraries it
// brings would cost every console run their start-up (and under Wine a desktop process). It is taken from the
// system folder by its full path, never from the program's folder or the current one.
decltype(&GetOpenFileNameA) LoadOpenFileDialog() {
    std::vector<char> folder(MAX_PATH);
    const UINT length = GetSystemDirectoryA(folder.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::string library = std::string(folder.data(), length) + "\\comdlg32.dll";
    HMODULE module = LoadLibraryA(library.c_str());
    if (!module) return nullptr;
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<decltype(&GetOpenFileNameA)>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "GetOpenFileNameA")));
}

}  // namespace

bool PickHexFile(std::string* path) {
    const std::string filter = std::string(kHexFilterLabel) + '\0' + kHexFilterPattern + '\0' + '\0';
    std::vector<char> chosen(MAX_PATH, '\0');
    OPENFILENAMEA record{};
    record.lStructSize = kOpenFileRecordSize;
    record.hwndOwner = nullptr;
    record.lpstrFilter = filter.c_str();
    record.nFilterIndex = 0;
    record.lpstrFile = chosen.data();
    record.nMaxFile = MAX_PATH;
    record.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    // A dialog whose library cannot be loaded is one that cannot be shown: a cancel.
    const auto openFileDialog = LoadOpenFileDialog();
    if (!openFileDialog || !openFileDialog(&record)) return false;
    *path = chosen.data();
    return true;
}

void ShowMessageBox(const std::string& text) {
    // A box with its one OK button ends with IDOK however it is dismissed. Anything else means it could not be
    // shown (0 on Windows, -1 from Wine without a display): the message then goes to standard error, so that it is
    // never lost.
    // As UTF-16, so that the Russian text reads right whatever the system's ANSI code page.
    const std::wstring wideText = WideText(text, kTextsCodePage);
    const std::wstring wideCaption = WideText(kErrorCaption, kTextsCodePage);
    if (MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), MB_ICONERROR) != IDOK) {
        PrintConsoleError(ConsoleMessage(text));
    }
}
