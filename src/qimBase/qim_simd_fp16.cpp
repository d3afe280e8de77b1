/*
 * Reads the kernel's capability bits once per process and reports whether scalar and vector
 * half-precision arithmetic are both present.
 */
#include "qimBase/qim_simd_fp16.h"

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace qim {

bool cpuHasHalfArithmetic() {
#if defined(__aarch64__)
    static const bool has = [] {
        const unsigned long caps = getauxval(AT_HWCAP);
        return (caps & HWCAP_FPHP) && (caps & HWCAP_ASIMDHP);
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace qim
