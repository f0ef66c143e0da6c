/*
 * Tells whether the AVX2 loops may run: one cached processor check, or false without them.
 */
#include "files/avx2_loops.h"

namespace reriduru::avx2 {

bool usable() {
#if defined(RERIDURU_AVX2_LOOPS)
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
#else
    return false;
#endif
}

}  // namespace reriduru::avx2
