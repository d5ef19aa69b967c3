#include "vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

bool ProcessorRuns(VectorLevel level) {
    switch (level) {
    case VectorLevel::kPortable:
        return true;
    case VectorLevel::kSsse3: {
#if defined(__x86_64__) || defined(__i386__)
        // The one CPUID leaf that tells, rather than __builtin_cpu_supports, whose start-up reads them all: in a
        // virtual machine each CPUID is a trip to the hypervisor, and that scan took a tenth of a small conversion.
        unsigned eax, ebx, ecx, edx;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) != 0;
#else
        return false;
#endif
    }
    }
    return false;
}

VectorLevel BestVectorLevel() {
    static const VectorLevel best = ProcessorRuns(VectorLevel::kSsse3) ? VectorLevel::kSsse3 : VectorLevel::kPortable;
    return best;
}
