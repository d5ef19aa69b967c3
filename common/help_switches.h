// The switches both programs take as their first argument, the lines of a usage text that name them, the licence
// --version shows, and the choice of the text the operator reads.
#pragma once

#include <string>

#include "language.h"

// -h and --help ask for the usage text; on Windows /? as well.
bool IsHelpSwitch(const char* argument);

bool IsVersionSwitch(const char* argument);

// The lines of a usage text that name the switches, as literals to be joined into it.
#ifdef _WIN32
#define HELP_SWITCH_LINES "  -h, --help, /?  print this help and exit\n  --version       print the version and exit\n"
#define HELP_SWITCH_LINES_RU \
    "  -h, --help, /?  показать эту справку и выйти\n  --version       показать версию и выйти\n"
#else
#define HELP_SWITCH_LINES "  -h, --help      print this help and exit\n  --version       print the version and exit\n"
#define HELP_SWITCH_LINES_RU \
    "  -h, --help      показать эту справку и выйти\n  --version       показать версию и выйти\n"
#endif

// The text of the two the operator reads.
inline std::string InOperatorsLanguage(const char* english, const char* russian) {
    return OperatorReadsRussian() ? russian : english;
}

// The program's name and version on a line, then its licence, in the operator's language. Inline, as the texts
// here, so that each program holds them in its own character set (hex2ver's texts are Windows-1251 on Windows,
// launch's UTF-8).
inline std::string VersionText(const char* nameAndVersion) {
    return std::string(nameAndVersion) + "\n" +
           InOperatorsLanguage("MIT License: free to use, change and pass on; no warranty.\n",
                               "Лицензия MIT: можно использовать, изменять и передавать; без гарантий.\n");
}
