#include "image_memory.h"

void AdviseImageMemory(uint8_t*, uint32_t) {
    // Large pages need the SeLockMemoryPrivilege, which a user does not have: the image keeps the usual pages.
}
