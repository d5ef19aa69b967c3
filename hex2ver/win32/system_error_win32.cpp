#include "system_error.h"

#include <windows.h>

namespace {

// FormatMessageA's text for code in language, or empty where the system holds none in that language.
std::string SystemMessage(DWORD code, WORD language) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, language, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "";
    (void)LocalFree(text);  // a leak at worst, in a process about to end
    return message;
}

}  // namespace

std::string SystemErrorText(int code, bool russian) {
    const WORD wanted = russian ? MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT) : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    // A Windows without that language's messages gives its own.
    std::string message = SystemMessage(DWORD(code), wanted);
    if (message.empty()) message = SystemMessage(DWORD(code), 0);
    if (message.empty()) message = (russian ? "Ошибка " : "Error ") + std::to_string(code);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    return message;
}
