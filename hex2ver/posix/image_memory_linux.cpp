#include "image_memory.h"

#include <cstddef>
#include <sys/mman.h>

void AdviseImageMemory(uint8_t* image, uint32_t size) {
    // Only whole huge pages can be advised: the 2 MiB boundaries inside the image.
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(image) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(image) + size) & ~(kHugePage - 1);
    // A hint: the image works the same without it.
    if (end > start) (void)madvise(reinterpret_cast<void*>(start), size_t(end - start), MADV_HUGEPAGE);
}
