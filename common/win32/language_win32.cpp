#include "language.h"

#include <windows.h>

bool OperatorReadsRussian() {
    // A Russian console shows code page 866. A process without a console has none (0); the ANSI code page of a
    // Russian Windows, 1251, then tells.
    const UINT console = GetConsoleOutputCP();
    return console != 0 ? console == 866 : GetACP() == 1251;
}
