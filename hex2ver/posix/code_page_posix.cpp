/*
 * On POSIX, no byte of a path is taken as a lead byte.
 */
#include "code_page.h"

bool IsPathLeadByte(unsigned char) {
    return false;
}
