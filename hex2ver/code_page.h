// What paths need to know of the system's code page. Each platform implements it in a file of its own.
#pragma once

// Whether a byte of a path begins a double-byte character: in the system's ANSI code page on Windows; never on
// POSIX systems, whose paths are plain bytes.
bool IsPathLeadByte(unsigned char byte);
