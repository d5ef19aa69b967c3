// The usage text launch prints when asked with --help, in each language the operator may read: synopsis, what the
// program does, its arguments, its exit status and where its manual is. --version's text is common (help_switches.h).
#pragma once

extern const char kHelpEnglish[];
extern const char kHelpRussian[];
