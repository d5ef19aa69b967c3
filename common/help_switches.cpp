/*
 * Recognizes the help and version switches by exact, case-sensitive comparison with the whole
 * argument.
 */
#include "help_switches.h"

#include <cstring>

bool IsHelpSwitch(const char* argument) {
#ifdef _WIN32
    if (std::strcmp(argument, "/?") == 0) return true;
#endif
    return std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0;
}

bool IsVersionSwitch(const char* argument) {
    return std::strcmp(argument, "--version") == 0;
}
