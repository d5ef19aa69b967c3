// Writing to standard output. Each platform implements this in a file of its own.
#pragma once

#include <string>

// Writes text and a line end to standard output at once, the line end as a text-mode stream writes it there. False,
// with the system's reason in *reason, when it cannot be written whole (standard output full, closed or broken).
// The text goes out as it is: the echo of a command line; on a Windows console, as UTF-16 from the ANSI code page.
bool WriteLine(const std::string& text, std::string* reason);

// Writes a text of launch's own, UTF-8 with lines ending in a line feed, to standard output at once, in the
// console's character set and with the line ends a text-mode stream writes there: on a Windows console as UTF-16,
// redirected in the console's code page (with no console, the OEM one). False, with the system's reason in *reason,
// when it cannot be written whole.
bool WriteText(const std::string& text, std::string* reason);

// Writes one of launch's own lines, and a line end, to standard error, in the console's character set: on Windows
// from the ANSI code page, in which the system gives its reasons, as UTF-16 to a console, converted to the OEM code
// page where redirected. Should standard error refuse it, there is nowhere left to tell.
void WriteErrorLine(const std::string& text);
