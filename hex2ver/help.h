// What hex2ver prints when asked with --help or --version, in the operator's language.
#pragma once

#include <string>

// The usage text: synopsis, what the program does, its arguments, its exit status and where its manual is.
std::string HelpText();

// The program's name and version, then its licence.
std::string VersionText();
