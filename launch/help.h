// What launch prints when asked with --help or --version, in the operator's language.
#pragma once

#include <string>

// The usage text: synopsis, what the program does, its arguments, its exit status and where its manual is. UTF-8,
// lines ending in a line feed.
std::string HelpText();

// The program's name and version, then its licence. UTF-8, lines ending in a line feed.
std::string VersionText();
