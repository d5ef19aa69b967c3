// The switches both programs take as their first argument, and the licence their --version shows.
#pragma once

// -h and --help ask for the usage text; on Windows /? as well.
bool IsHelpSwitch(const char* argument);

bool IsVersionSwitch(const char* argument);

// The licence, a line each language. Here rather than in the library, so that each program holds it in its own
// character set (hex2ver's texts are Windows-1251 on Windows, launch's UTF-8).
constexpr const char kLicenceEnglish[] = "MIT License: free to use, change and pass on; no warranty.\n";
constexpr const char kLicenceRussian[] = "Лицензия MIT: можно использовать, изменять и передавать; без гарантий.\n";
