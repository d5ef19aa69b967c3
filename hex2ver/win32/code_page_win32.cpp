/*
 * Tells whether a byte begins a two-byte character in the system's ANSI code page.
 */
#include "code_page.h"

#include <windows.h>

bool IsPathLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != 0;
}
