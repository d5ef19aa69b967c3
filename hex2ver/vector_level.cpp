#include "vector_level.h"

bool ProcessorRuns(VectorLevel level) {
    switch (level) {
    case VectorLevel::kPortable:
        return true;
    case VectorLevel::kSsse3:
#if defined(__x86_64__) || defined(__i386__)
        return __builtin_cpu_supports("ssse3");
#else
        return false;
#endif
    }
    return false;
}

VectorLevel BestVectorLevel() {
    static const VectorLevel best = ProcessorRuns(VectorLevel::kSsse3) ? VectorLevel::kSsse3 : VectorLevel::kPortable;
    return best;
}
