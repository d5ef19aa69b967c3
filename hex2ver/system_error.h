// The system's reason for a failed call, in words the operator reads. Each platform implements it in a file of its
// own.
#pragma once

#include <string>

// The reason for code, an errno value on POSIX systems, a GetLastError value on Windows: in Russian or in English,
// as the operator reads, without a line end or a closing full stop.
std::string SystemErrorText(int code, bool russian);
