// The language the operator reads, for the texts that follow it (the help, the version, and hex2ver's lines on
// standard error that say more than a message): Russian or English. Each platform implements it in a file of its own.
#pragma once

// Whether the operator reads Russian: on POSIX systems LANGUAGE and the locale of messages say so, as for gettext,
// on Windows the console's code page (or, with no console, the ANSI one).
bool OperatorReadsRussian();
